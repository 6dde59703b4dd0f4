/*
 * Compares reading the outbound queue through the data layer with reading it straight through the
 * sqlite3 library. Both scans fetch every field of every row, in the same process and over the
 * same freshly queued rows. After one untimed scan each, they take turns for the given number of
 * rounds, and the medians give the rates and the ratio. A scan with an unexpected row count ends
 * the program, so times for unequal work are never compared.
 */
#include "readratio.h"

#include "benchstore.h"
#include "common/data/datahandler.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/home/installhome.h"

#include <QElapsedTimer>
#include <algorithm>
#include <sqlite3.h>
#include <vector>

using namespace tessel;

namespace {

// One scan through the data layer; the rows it gave.
qint64 LayerScan(DataHandler& data)
{
    RecordSetPtr rows;
    QString direction = QStringLiteral("O");
    if (!data.QuerySMSQueue(rows, direction))
        benchstore::Die(QStringLiteral("the queue scan failed"));
    qint64 n = 0;
    // Every field is read, as the poll reads its items.
    for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext()) {
        for (int c = 0; c < rows->FieldCount(); ++c)
            (void)rows->Field(c);
        ++n;
    }
    return n;
}

// Keeps one read-only connection and one prepared statement for its whole life, so run() pays for
// neither opening nor preparing.
class DirectScan {
public:
    DirectScan()
    {
        if (sqlite3_open_v2(home::databasePath().toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK)
            benchstore::Die(QStringLiteral("cannot open the database directly"));
        const auto statements = procedureStatements(QStringLiteral("SMS_QuerySMSQueue"),
                                                    ConnectionTarget::Kind::SQLite);
        // sqlite3_prepare_v2 compiles only the first statement of its text, so a procedure with
        // more than one could not be run this way.
        if (!statements || statements->size() != 1)
            benchstore::Die(QStringLiteral("SMS_QuerySMSQueue is not one statement"));
        if (sqlite3_prepare_v2(db_, statements->first().toUtf8().constData(), -1, &stmt_, nullptr) != SQLITE_OK)
            benchstore::Die(QString::fromUtf8(sqlite3_errmsg(db_)));
    }
    ~DirectScan()
    {
        // The statement goes first: sqlite3_close refuses to close a connection that still has
        // one.
        sqlite3_finalize(stmt_);
        sqlite3_close(db_);
    }
    DirectScan(const DirectScan&) = delete;
    DirectScan& operator=(const DirectScan&) = delete;

    qint64 run()
    {
        // A statement that has been stepped must be reset before it can be bound and run again.
        sqlite3_reset(stmt_);
        sqlite3_bind_text(stmt_, sqlite3_bind_parameter_index(stmt_, ":Direction"), "O", -1, SQLITE_STATIC);
        qint64 n = 0;
        // An error ends the loop just as the last row does; the caller's row count check catches
        // the shortfall.
        while (sqlite3_step(stmt_) == SQLITE_ROW) {
            // Every column taken out as text, as a record set holds it.
            for (int c = 0; c < sqlite3_column_count(stmt_); ++c)
                (void)sqlite3_column_text(stmt_, c);
            ++n;
        }
        return n;
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// Sorts its own copy. Seven values give index 3, the fourth smallest; an even number gives the
// upper of the middle two. The list must not be empty, so at least one round is needed.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

ReadRatio MeasureReadRatio(int rows, int rounds)
{
    // The scans cover the whole outbound queue, so it must hold no other outbound items or the row
    // check below fails.
    benchstore::QueueItems(rows, QStringLiteral("6499"));
    DataHandler data;
    DirectScan direct;
    std::vector<double> layerMs;
    std::vector<double> directMs;
    QElapsedTimer timer;
    // Untimed, so that costs of first use, such as filling caches, fall on neither side's rounds.
    LayerScan(data);
    direct.run();
    for (int round = 0; round < rounds; ++round) {
        timer.start();
        const qint64 a = LayerScan(data);
        layerMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.start();
        const qint64 b = direct.run();
        directMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (a != rows || b != rows)
            benchstore::Die(QStringLiteral("the scans gave %1 and %2 rows, not %3").arg(a).arg(b).arg(rows));
    }
    ReadRatio result;
    result.rows = rows;
    const double layer = Median(layerMs);
    const double directTime = Median(directMs);
    result.layerRowsPerS = rows / (layer / 1000.0);
    result.directRowsPerS = rows / (directTime / 1000.0);
    // Times are divided, not rates: 20 ms against 8 ms gives 2.5, so a value above 1 means the
    // layer is slower.
    result.ratio = layer / directTime;
    return result;
}
