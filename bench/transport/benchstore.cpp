/*
 * Prepares the SQLite database for the transport benchmark and supplies its measurements. The
 * database is created first; settings, prefixes and queued messages are then written through one
 * shared data handler, while counting opens a short-lived connection of its own. A failed set-up
 * step ends the program, so callers have no results to check, but a failed count is returned as
 * -1.
 */
#include "benchstore.h"

#include "common/data/datahandler.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/data/schemascript.h"
#include "platform/data/sqldataaccess.h"
#include "platform/home/installhome.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>
#include <ctime>

namespace benchstore {

using namespace tessel;

void Die(const QString& why)
{
    // Leaves by std::exit, which does not unwind the stack: destructors of the callers' local
    // objects do not run.
    std::fprintf(stderr, "bench-transport: %s\n", qPrintable(why));
    std::exit(1);
}

namespace {

// Built on first use and shared by all the writers. The signal is connected once, and its receiver
// looks only at the message, so any event log entry raised during set-up ends the run.
DataHandler& Handler()
{
    static DataHandler handler;
    static bool watched = false;
    if (!watched) {
        QObject::connect(&handler, &DataHandler::EventLog, [](QString, int, QString, QString message) {
            Die(QStringLiteral("setting up: ") + message);
        });
        watched = true;
    }
    return handler;
}

} // namespace

void CreateDatabase()
{
    try {
        createSQLiteDatabase(home::databasePath(), creationScript(ConnectionTarget::Kind::SQLite));
    } catch (const ComError& e) {
        Die(QString::fromUtf8(e.what()));
    }
}

void WriteConf(const QString& name, const QString& value)
{
    if (!Handler().WriteConfItem(QStringLiteral("Linkwell"), name, value, false))
        Die(QStringLiteral("cannot write ") + name);
}

void AddPrefix(const QString& prefix, int network)
{
    if (!Handler().WritePrefix(QStringLiteral("0"), prefix, QString::number(network), QStringLiteral("0")))
        Die(QStringLiteral("cannot write a prefix"));
}

// All the rows go into one batch, committed only after the last has been written. Each message
// gets a queue item and a log entry under the same id.
void QueueItems(int count, const QString& prefix, int first)
{
    try {
        DataBatch batch;
        for (int i = first; i < first + count; ++i) {
            // The number is padded to 28 digits and the last 32 characters are kept, so at most
            // four characters of the prefix survive. Ids stay distinct while the number or those
            // four characters differ.
            const QString id = QStringLiteral("%1%2").arg(prefix).arg(i, 28, 10, QLatin1Char('0')).right(32);
            const QString to = prefix + QStringLiteral("%1").arg(i, 7, 10, QLatin1Char('0'));
            const QString body = QStringLiteral("Message %1: the meeting moves to 3 pm in room 12.").arg(i);
            if (!Handler().WriteSMSItem(QString(), QStringLiteral("frontdesk@example.org"), id,
                                        QStringLiteral("Windows-1252"), QStringLiteral("frontdesk@example.org"),
                                        QStringLiteral("Front Desk"), to, QStringLiteral("Meeting"), body,
                                        QStringLiteral("O")))
                Die(QStringLiteral("cannot queue"));
            QString cost;
            if (!Handler().WriteTransLog(QString(), id, QStringLiteral("Windows-1252"),
                                         QStringLiteral("frontdesk@example.org"), QStringLiteral("Front Desk"), to,
                                         QString(), QStringLiteral("Meeting"), body, QStringLiteral("O"), QString(),
                                         cost, QStringLiteral("0"), QStringLiteral("0")))
                Die(QStringLiteral("cannot log"));
        }
        batch.Commit();
    } catch (const ComError& e) {
        Die(QString::fromUtf8(e.what()));
    }
}

// Gives the first column of the first row, or -1 when the database does not open, the query fails
// or there is no row.
qint64 Count(const QString& sql)
{
    const QString name = QStringLiteral("bench_count");
    qint64 result = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(home::databasePath());
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                result = q.value(0).toLongLong();
        }
        db.close();
    }
    // Qt wants no connection or query object alive at this point, hence the inner block above.
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Covers all threads of this process: 2 s and 500,000,000 ns give 2500.
double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Covers the calling thread alone, so both readings of a difference must be taken on the same
// thread.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

} // namespace benchstore
