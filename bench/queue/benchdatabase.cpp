/*
 * Builds a throwaway benchmark database, either a SQLite file in a temporary home or a new
 * database in a given PostgreSQL cluster, and tells how durable its commits are. Creation follows
 * a fixed order: the home is activated first, then settings are written into it, and only then
 * does the schema script run, because it finds the PostgreSQL database through those settings.
 * Statements on the cluster itself go over a separate, short-lived admin connection. Errors from
 * the data layer are turned into BenchFailure, so callers have one type to catch.
 */
#include "benchdatabase.h"

#include "benchfailure.h"
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/settings/reglib.h"
#include "platform/com/comerror.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/data/schemascript.h"
#include "platform/data/sqldataaccess.h"
#include "platform/home/installhome.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

namespace tessel::bench {

namespace {

const QString kDatabaseKey = QStringLiteral("Software\\Quillon\\TesselServer\\Database");

// Runs one statement on the cluster's maintenance database and gives the
// first value of its first row, if any. Throws BenchFailure on failure.
QVariant adminExec(const ConnectionTarget& admin, const QString& sql)
{
    const QString name = QStringLiteral("bench_queue_admin");
    // Stays a null QVariant for statements that give no row, such as CREATE DATABASE.
    QVariant first;
    QString error;
    {
        // The inner block destroys the query and the connection handle before removeDatabase,
        // which Qt requires. An error is only noted here and thrown after the removal, so the
        // connection name is free for the next call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(admin.host);
        db.setPort(admin.port);
        db.setUserName(admin.user);
        db.setPassword(admin.password);
        db.setDatabaseName(admin.database);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(admin.connectTimeout));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(sql))
                error = q.lastError().text();
            else if (q.next())
                first = q.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        throw BenchFailure(QStringLiteral("%1 failed on %2: %3").arg(sql, admin.describe(), error));
    return first;
}

QString creationFailure(const ComError& e)
{
    return QStringLiteral("cannot create the benchmark database: ") + QString::fromUtf8(e.what());
}

} // namespace

BenchDatabase::BenchDatabase(ConnectionTarget::Kind kind) : kind_(kind)
{
    if (!home_.isValid())
        throw BenchFailure(QStringLiteral("cannot make a temporary installation home: ") + home_.errorString());
}

BenchDatabase::~BenchDatabase()
{
    // Empty for SQLite, and also when CREATE DATABASE failed; in both cases there is nothing to
    // drop.
    if (pgDatabase_.isEmpty())
        return;
    // Our own cached connections go first; FORCE then ends sessions that still hold the database.
    SqlDataAccess::CloseCachedConnections();
    try {
        adminExec(admin_, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase_));
    } catch (const BenchFailure& e) {
        // Reported and not rethrown, since an exception leaving a destructor would end the
        // program.
        std::fprintf(stderr, "bench-queue: cannot drop the benchmark database %s: %s\n", qPrintable(pgDatabase_),
                     e.what());
    }
}

std::unique_ptr<BenchDatabase> BenchDatabase::sqlite()
{
    // The constructor is private, so make_unique cannot be used.
    std::unique_ptr<BenchDatabase> db(new BenchDatabase(ConnectionTarget::Kind::SQLite));
    db->activate();
    // No settings: ConMethod "0" and the home's default file.
    try {
        createSQLiteDatabase(home::databasePath(), creationScript(ConnectionTarget::Kind::SQLite));
    } catch (const ComError& e) {
        throw BenchFailure(creationFailure(e));
    }
    return db;
}

std::unique_ptr<BenchDatabase> BenchDatabase::postgresql(const QString& adminUri)
{
    // The object exists before the database does: if a later step throws, its destructor drops
    // what was already created.
    std::unique_ptr<BenchDatabase> db(new BenchDatabase(ConnectionTarget::Kind::PostgreSQL));
    db->createPostgreSQL(adminUri);
    return db;
}

void BenchDatabase::createPostgreSQL(const QString& adminUri)
{
    try {
        admin_ = parseConnectionText(adminUri);
    } catch (const ComError& e) {
        throw BenchFailure(QString::fromUtf8(e.what()));
    }
    // The admin connection uses the QPSQL driver, so a target of another kind is refused before
    // anything is created.
    if (admin_.kind != ConnectionTarget::Kind::PostgreSQL)
        throw BenchFailure(QStringLiteral("the PostgreSQL URI must start with postgresql://"));

    // Our own name, never outside text: it goes into SQL as an identifier.
    const QString name = QStringLiteral("tessel_bench_queue_%1").arg(QCoreApplication::applicationPid());
    // Process 4321 gets tessel_bench_queue_4321. A process can therefore hold only one such
    // database in a cluster at a time.
    adminExec(admin_, QStringLiteral("CREATE DATABASE %1").arg(name));
    // Set only once the database exists, so that the destructor drops nothing this object did not
    // create.
    pgDatabase_ = name;

    activate();
    writeDatabaseSetting(QStringLiteral("ConMethod"), QStringLiteral("1"));
    // Host and port share one value, joined by a comma: "localhost,5432".
    writeDatabaseSetting(QStringLiteral("ODBSQLServer"), QStringLiteral("%1,%2").arg(admin_.host).arg(admin_.port));
    writeDatabaseSetting(QStringLiteral("ODBSQLDB"), pgDatabase_);
    writeDatabaseSetting(QStringLiteral("ODBSQLUser"), admin_.user);
    // Stored as an installation stores it: encrypted under its storage key.
    QString storedPassword;
    // An empty password is stored as empty text. For any other, an empty result counts as a failed
    // encryption.
    if (!admin_.password.isEmpty()) {
        storedPassword = modCryptoFunctions::EncryptString(admin_.password, cryptosettings::StorageKey());
        if (storedPassword.isEmpty())
            throw BenchFailure(QStringLiteral("cannot encrypt the PostgreSQL password for the settings"));
    }
    writeDatabaseSetting(QStringLiteral("ODBSQLPwd"), storedPassword);

    try {
        // The empty connection text leads through the settings just written, so all of them must
        // be in place by now.
        runSchemaScript(QString(), creationScript(ConnectionTarget::Kind::PostgreSQL));
    } catch (const ComError& e) {
        throw BenchFailure(creationFailure(e));
    }
}

// The environment belongs to the whole process, so the database activated last is the one in use;
// a caller switching between two must activate again.
void BenchDatabase::activate() const { qputenv("TESSEL_HOME", home_.path().toUtf8()); }

QString BenchDatabase::durability() const
{
    if (kind_ == ConnectionTarget::Kind::PostgreSQL)
        return QStringLiteral("fsync=") + adminExec(admin_, QStringLiteral("SHOW fsync")).toString();

    // The data layer leaves synchronous at the library's default, which a
    // connection of our own shows too.
    const QString name = QStringLiteral("bench_queue_sqlite");
    QString result;
    QString error;
    {
        // Opens the file by its path in this home, so the answer does not depend on which database
        // is active. Read-only mode keeps a missing file from being created.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(home_.filePath(QStringLiteral("TesselServer.db")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA synchronous")) || !q.next()) {
                error = q.lastError().text();
            } else {
                static const char* const levels[] = {"OFF", "NORMAL", "FULL", "EXTRA"};
                const int level = q.value(0).toInt();
                // Level 2 gives "synchronous=FULL"; a level outside 0 to 3 is shown as its number.
                result = QStringLiteral("synchronous=")
                         + (level >= 0 && level <= 3 ? QString::fromLatin1(levels[level]) : QString::number(level));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        throw BenchFailure(QStringLiteral("cannot read the SQLite synchronous setting: ") + error);
    return result;
}

void BenchDatabase::writeDatabaseSetting(const QString& name, const QString& value) const
{
    // A failed write throws at once, so the run does not go on with half of its settings.
    const qint32 status = RegLib().WriteRegValue(RegHive::LocalMachine, kDatabaseKey, name, RegValueType::String, value);
    if (status != 0)
        throw BenchFailure(QStringLiteral("cannot write the setting %1 (status %2)").arg(name).arg(status));
}

} // namespace tessel::bench
