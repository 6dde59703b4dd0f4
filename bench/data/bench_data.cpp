// Writes and reads back queue-sized rows through DataHandler and through the
// same statements on the sqlite3 library directly, one transaction per row
// in both, on SQLite files made the same way. Prints the rates, how many
// times faster the direct calls are, and the read ratio (layer time over
// library time for the reads alone), in wall time and in processor time.
//
//   bench-data [ROWS [READ_ROUNDS]]    (10000 rows, each read once)
#include "common/data/datahandler.h"
#include "platform/cli/programhelp.h"
#include "platform/data/adotypes.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/data/schemascript.h"
#include "platform/data/sqldataaccess.h"
#include "platform/data/valueconversion.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>

namespace {

using namespace tessel;

constexpr int kDefaultRows = 10000;

// The shapes the queue methods use, opened for the benchmark.
class BenchHandler : public DataHandler {
public:
    using DataHandler::DataHandler;
    using DataHandler::BodyParam;
    using DataHandler::DateParam;
    using DataHandler::Param;
    using DataHandler::RunReader;
    using DataHandler::RunWriter;
};

// One outbound SMS item as the queue writer passes it.
SPParameters itemParams(int i)
{
    const QString body = QStringLiteral("Message %1: the meeting moves to 3 pm in room 12; please confirm by "
                                        "replying YES or NO before noon tomorrow. Thanks, the front desk.")
                             .arg(i);
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return {
        BenchHandler::DateParam(QStringLiteral("DTReceived"), now),
        BenchHandler::Param(QStringLiteral("Source"), ado::VarChar, 255, QStringLiteral("Bench")),
        BenchHandler::Param(QStringLiteral("MessageID"), ado::VarChar, 255,
                            QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toUpper()),
        BenchHandler::Param(QStringLiteral("DataCoding"), ado::VarChar, 255, QStringLiteral("0")),
        BenchHandler::Param(QStringLiteral("Content"), ado::VarChar, 255, QStringLiteral("Windows-1252")),
        BenchHandler::Param(QStringLiteral("FromAddress"), ado::VarChar, 255, QStringLiteral("frontdesk@example.org")),
        BenchHandler::Param(QStringLiteral("FromName"), ado::VarChar, 255, QStringLiteral("Front Desk")),
        BenchHandler::Param(QStringLiteral("ToAddress"), ado::VarChar, 4096, QStringLiteral("+64211234567")),
        BenchHandler::Param(QStringLiteral("Subject"), ado::VarChar, 255, QStringLiteral("Meeting")),
        BenchHandler::BodyParam(QStringLiteral("Body"), body),
        BenchHandler::Param(QStringLiteral("RawData"), ado::VarChar, 255, QStringLiteral("")),
        BenchHandler::Param(QStringLiteral("Direction"), ado::Char, 1, QStringLiteral("O")),
        BenchHandler::Param(QStringLiteral("Connector"), ado::SmallInt, 2, QStringLiteral("1")),
        BenchHandler::DateParam(QStringLiteral("SendDT"), QString()),
    };
}

[[noreturn]] void die(const QString& why)
{
    std::fprintf(stderr, "bench-data: %s\n", qPrintable(why));
    std::exit(1);
}

double rate(int rows, qint64 nanoseconds) { return rows / (double(nanoseconds) / 1e9); }

void execOrDie(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        die(QString::fromUtf8(sqlite3_errmsg(db)));
}

// Through DataHandler and the layer, on the installation's configured file.
class LayerRunner {
public:
    LayerRunner()
    {
        QObject::connect(&dh_, &DataHandler::EventLog, [](QString, int, QString, QString message) {
            die(QStringLiteral("DataHandler failed: ") + message);
        });
    }
    void write(int i)
    {
        if (!dh_.RunWriter(QStringLiteral("SMS_WriteSMSItem"), itemParams(i), QStringLiteral("write")))
            die(QStringLiteral("write failed"));
    }
    void read(int i)
    {
        const RecordSetPtr rs = dh_.RunReader(
            QStringLiteral("SMS_GetSMSItem"),
            {BenchHandler::Param(QStringLiteral("SMSQID"), ado::Integer, 4, QString::number(i))}, QStringLiteral("read"));
        if (!rs->IsOpen() || rs->RecordCount() != 1 || rs->Field(QStringLiteral("Body")).toString().isEmpty())
            die(QStringLiteral("row %1 did not come back").arg(i));
    }

private:
    BenchHandler dh_;
};

// The procedure's text for SQLite, prepared once; values bound by name as
// the layer converts them.
class DirectStatement {
public:
    DirectStatement(sqlite3* db, const QString& procedure)
    {
        const auto statements = procedureStatements(procedure, ConnectionTarget::Kind::SQLite);
        if (!statements || statements->size() != 1)
            die(QStringLiteral("procedure %1 is missing or has more than one statement").arg(procedure));
        if (sqlite3_prepare_v2(db, statements->first().toUtf8().constData(), -1, &stmt_, nullptr) != SQLITE_OK)
            die(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    ~DirectStatement() { sqlite3_finalize(stmt_); }
    DirectStatement(const DirectStatement&) = delete;
    DirectStatement& operator=(const DirectStatement&) = delete;

    void bind(const SPParameters& params)
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        for (const SPParameter& p : params) {
            const int index = sqlite3_bind_parameter_index(stmt_, (QStringLiteral(":") + p.name).toUtf8().constData());
            if (index == 0)
                continue;
            const QVariant v = toBindValue(p, QStringLiteral("bench"));
            if (v.isNull())
                sqlite3_bind_null(stmt_, index);
            else if (v.metaType().id() == QMetaType::LongLong)
                sqlite3_bind_int64(stmt_, index, v.toLongLong());
            else
                sqlite3_bind_text(stmt_, index, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
        }
    }
    sqlite3_stmt* get() { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The same statements on the sqlite3 library, with the layer's settings.
class DirectRunner {
public:
    explicit DirectRunner(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            die(QStringLiteral("cannot open ") + path);
        sqlite3_busy_timeout(db_, 5000);
        execOrDie(db_, "PRAGMA foreign_keys = ON");
        execOrDie(db_, "PRAGMA journal_mode = WAL");
        write_ = std::make_unique<DirectStatement>(db_, QStringLiteral("SMS_WriteSMSItem"));
        read_ = std::make_unique<DirectStatement>(db_, QStringLiteral("SMS_GetSMSItem"));
    }
    ~DirectRunner()
    {
        write_.reset();
        read_.reset();
        sqlite3_close(db_);
    }
    void write(int i)
    {
        execOrDie(db_, "BEGIN IMMEDIATE");
        write_->bind(itemParams(i));
        if (sqlite3_step(write_->get()) != SQLITE_DONE)
            die(QString::fromUtf8(sqlite3_errmsg(db_)));
        execOrDie(db_, "COMMIT");
    }
    void read(int i)
    {
        execOrDie(db_, "BEGIN");
        read_->bind({SPParameter{QStringLiteral("SMSQID"), ado::Integer, 4, QString::number(i)}});
        int found = 0;
        while (sqlite3_step(read_->get()) == SQLITE_ROW) {
            // Take every column out, as the record set does.
            for (int c = 0; c < sqlite3_column_count(read_->get()); ++c)
                (void)sqlite3_column_text(read_->get(), c);
            ++found;
        }
        execOrDie(db_, "COMMIT");
        if (found != 1)
            die(QStringLiteral("row %1 did not come back directly").arg(i));
    }

private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<DirectStatement> write_;
    std::unique_ptr<DirectStatement> read_;
};

struct Times {
    qint64 write = 0;
    qint64 read = 0;
    qint64 readCpu = 0; // the process's processor time (user and system) in the reads
};

// The process's processor time so far, user and system, in nanoseconds: it
// does not grow while other programs have the processor.
qint64 processCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Both sides take turns in slices, so that a slow spell of the disk falls on
// both alike.
void measure(LayerRunner& layer, DirectRunner& direct, int rows, int readRounds, Times& layerTime,
             Times& directTime)
{
    constexpr int kSlices = 20;
    QElapsedTimer timer;
    for (int phase = 0; phase < 1 + readRounds; ++phase) {
        for (int slice = 0; slice < kSlices; ++slice) {
            const int first = 1 + rows * slice / kSlices;
            const int last = rows * (slice + 1) / kSlices;
            qint64 cpu = processCpuNs();
            timer.start();
            for (int i = first; i <= last; ++i)
                phase == 0 ? layer.write(i) : layer.read(i);
            (phase == 0 ? layerTime.write : layerTime.read) += timer.nsecsElapsed();
            if (phase > 0)
                layerTime.readCpu += processCpuNs() - cpu;
            cpu = processCpuNs();
            timer.start();
            for (int i = first; i <= last; ++i)
                phase == 0 ? direct.write(i) : direct.read(i);
            (phase == 0 ? directTime.write : directTime.read) += timer.nsecsElapsed();
            if (phase > 0)
                directTime.readCpu += processCpuNs() - cpu;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before anything is made or started: a benchmark would take
    // "--help" for a count and run.
    const int answered = tessel::cli::AnswerHelpOrVersion(
        argc, argv,
        {"bench-data", "[ROWS [READ_ROUNDS]]",
         "Writes and reads back ROWS queue-sized rows (default 10000) through the data layer and through the sqlite3\n"
         "library directly, in a throwaway SQLite installation, reading each row READ_ROUNDS times (default 1), and\n"
         "prints the rates."});
    if (answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    int rows = kDefaultRows;
    if (argc > 1)
        rows = qMax(1, QString::fromLocal8Bit(argv[1]).toInt());
    // Reading every row more than once times the reads more closely (and
    // gives a profile of the reads alone enough samples).
    int readRounds = 1;
    if (argc > 2)
        readRounds = qMax(1, QString::fromLocal8Bit(argv[2]).toInt());

    QTemporaryDir home;
    if (!home.isValid())
        die(QStringLiteral("cannot make a temporary folder"));
    qputenv("TESSEL_HOME", home.path().toUtf8());
    const QString layerFile = home.filePath(QStringLiteral("TesselServer.db"));
    const QString directFile = home.filePath(QStringLiteral("direct.db"));
    try {
        const QString script = creationScript(ConnectionTarget::Kind::SQLite);
        createSQLiteDatabase(layerFile, script);
        createSQLiteDatabase(directFile, script);
    } catch (const ComError& e) {
        die(QString::fromUtf8(e.what()));
    }

    Times layerTime, directTime;
    try {
        LayerRunner layer;
        DirectRunner direct(directFile);
        measure(layer, direct, rows, readRounds, layerTime, directTime);
    } catch (const ComError& e) {
        die(QString::fromUtf8(e.what()));
    }
    SqlDataAccess::CloseCachedConnections();

    QTextStream out(stdout);
    out << "rows: " << rows << '\n';
    const double layerBoth = rate(rows + rows * readRounds, layerTime.write + layerTime.read);
    const double directBoth = rate(rows + rows * readRounds, directTime.write + directTime.read);
    out << "datahandler_write_rows_per_s: " << qRound(rate(rows, layerTime.write)) << '\n';
    out << "datahandler_read_rows_per_s: " << qRound(rate(rows * readRounds, layerTime.read)) << '\n';
    out << "sqlite3_write_rows_per_s: " << qRound(rate(rows, directTime.write)) << '\n';
    out << "sqlite3_read_rows_per_s: " << qRound(rate(rows * readRounds, directTime.read)) << '\n';
    out << "datahandler_rows_per_s: " << qRound(layerBoth) << '\n';
    out << "sqlite3_rows_per_s: " << qRound(directBoth) << '\n';
    out << "sqlite3_to_datahandler_ratio: " << QString::number(directBoth / layerBoth, 'f', 2) << '\n';
    // Reads alone, one row a call: how many times the layer's time the library's.
    out << "read_ratio: " << QString::number(double(layerTime.read) / double(directTime.read), 'f', 2) << '\n';
    // The same by processor time, which other programs' load moves less.
    const auto cpuPerRead = [&](const Times& t) { return double(t.readCpu) / 1000.0 / (rows * readRounds); };
    out << "datahandler_read_cpu_us_per_row: " << QString::number(cpuPerRead(layerTime), 'f', 2) << '\n';
    out << "sqlite3_read_cpu_us_per_row: " << QString::number(cpuPerRead(directTime), 'f', 2) << '\n';
    out << "read_cpu_ratio: " << QString::number(double(layerTime.readCpu) / double(directTime.readCpu), 'f', 2)
        << '\n';
    return 0;
}
