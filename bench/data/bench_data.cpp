// Writes and reads back queue-sized rows through DataHandler and through the
// same statements on the sqlite3 library directly, one transaction per row
// in both, on SQLite files made the same way. Prints the rates and, last,
// how many times faster the direct calls are.
#include "common/data/datahandler.h"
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

struct Rates {
    double write = 0;
    double read = 0;
    double both = 0;
};

Rates throughDataHandler(int rows)
{
    BenchHandler dh;
    QObject::connect(&dh, &DataHandler::EventLog, [](QString, int, QString, QString message) {
        die(QStringLiteral("DataHandler failed: ") + message);
    });
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= rows; ++i) {
        if (!dh.RunWriter(QStringLiteral("SMS_WriteSMSItem"), itemParams(i), QStringLiteral("write")))
            die(QStringLiteral("write failed"));
    }
    const qint64 writeNs = timer.nsecsElapsed();
    timer.restart();
    for (int i = 1; i <= rows; ++i) {
        const RecordSetPtr rs = dh.RunReader(
            QStringLiteral("SMS_GetSMSItem"),
            {BenchHandler::Param(QStringLiteral("SMSQID"), ado::Integer, 4, QString::number(i))}, QStringLiteral("read"));
        if (!rs->IsOpen() || rs->RecordCount() != 1 || rs->Field(QStringLiteral("Body")).toString().isEmpty())
            die(QStringLiteral("row %1 did not come back").arg(i));
    }
    const qint64 readNs = timer.nsecsElapsed();
    return {rate(rows, writeNs), rate(rows, readNs), rate(2 * rows, writeNs + readNs)};
}

// The procedure's text for SQLite, prepared once; values bound by name as
// the layer converts them.
class DirectStatement {
public:
    DirectStatement(sqlite3* db, const QString& procedure) : db_(db)
    {
        const auto statements = procedureStatements(procedure, ConnectionTarget::Kind::SQLite);
        if (!statements || statements->size() != 1)
            die(QStringLiteral("procedure %1 is missing or has more than one statement").arg(procedure));
        if (sqlite3_prepare_v2(db, statements->first().toUtf8().constData(), -1, &stmt_, nullptr) != SQLITE_OK)
            die(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    ~DirectStatement() { sqlite3_finalize(stmt_); }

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
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void execOrDie(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        die(QString::fromUtf8(sqlite3_errmsg(db)));
}

Rates throughSqlite3(const QString& path, int rows)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die(QStringLiteral("cannot open ") + path);
    // The same settings as the layer's connections.
    sqlite3_busy_timeout(db, 5000);
    execOrDie(db, "PRAGMA foreign_keys = ON");
    execOrDie(db, "PRAGMA journal_mode = WAL");
    Rates rates;
    {
        DirectStatement write(db, QStringLiteral("SMS_WriteSMSItem"));
        DirectStatement read(db, QStringLiteral("SMS_GetSMSItem"));
        QElapsedTimer timer;
        timer.start();
        for (int i = 1; i <= rows; ++i) {
            execOrDie(db, "BEGIN IMMEDIATE");
            write.bind(itemParams(i));
            if (sqlite3_step(write.get()) != SQLITE_DONE)
                die(QString::fromUtf8(sqlite3_errmsg(db)));
            execOrDie(db, "COMMIT");
        }
        const qint64 writeNs = timer.nsecsElapsed();
        timer.restart();
        for (int i = 1; i <= rows; ++i) {
            execOrDie(db, "BEGIN");
            read.bind({SPParameter{QStringLiteral("SMSQID"), ado::Integer, 4, QString::number(i)}});
            int found = 0;
            while (sqlite3_step(read.get()) == SQLITE_ROW) {
                // Take every column out, as the record set does.
                for (int c = 0; c < sqlite3_column_count(read.get()); ++c)
                    (void)sqlite3_column_text(read.get(), c);
                ++found;
            }
            execOrDie(db, "COMMIT");
            if (found != 1)
                die(QStringLiteral("row %1 did not come back directly").arg(i));
        }
        const qint64 readNs = timer.nsecsElapsed();
        rates = {rate(rows, writeNs), rate(rows, readNs), rate(2 * rows, writeNs + readNs)};
    }
    sqlite3_close(db);
    return rates;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rows = kDefaultRows;
    if (argc > 1)
        rows = qMax(1, QString::fromLocal8Bit(argv[1]).toInt());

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

    Rates layer;
    try {
        layer = throughDataHandler(rows);
    } catch (const ComError& e) {
        die(QString::fromUtf8(e.what()));
    }
    SqlDataAccess::CloseCachedConnections();
    const Rates direct = throughSqlite3(directFile, rows);

    QTextStream out(stdout);
    out << "rows: " << rows << '\n';
    out << "datahandler_write_rows_per_s: " << qRound(layer.write) << '\n';
    out << "datahandler_read_rows_per_s: " << qRound(layer.read) << '\n';
    out << "sqlite3_write_rows_per_s: " << qRound(direct.write) << '\n';
    out << "sqlite3_read_rows_per_s: " << qRound(direct.read) << '\n';
    out << "datahandler_rows_per_s: " << qRound(layer.both) << '\n';
    out << "sqlite3_rows_per_s: " << qRound(direct.both) << '\n';
    out << "sqlite3_to_datahandler_ratio: " << QString::number(direct.both / layer.both, 'f', 2) << '\n';
    return 0;
}
