/*
 * Gives each test a database of its own and removes it afterwards. SetUp either runs the creation
 * script into a SQLite file or copies a PostgreSQL template, which schemaTemplate builds when the
 * cluster has none. Administrative statements run on short-lived sessions opened by adminRun,
 * while exec, scalar and rowCount share the one connection that direct opens on first use.
 * TearDown closes the connections before it drops the database, and releases the home last.
 */
#include "common/data/dbfixture.h"

#include "common/settings/reglib.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/data/schemascript.h"
#include "platform/data/sqldataaccess.h"
#include "platform/home/installhome.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <functional>

namespace tessel::test {

namespace {

// Relaxed increments are enough, since the numbers only have to differ and order nothing else.
QAtomicInteger<quint64> counter;

// In process 4242 with the counter at 3, the prefix tessel_test gives tessel_test_4242_3. The
// process id keeps apart test programs that use the same cluster at once.
QString uniqueName(const char* prefix)
{
    return QStringLiteral("%1_%2_%3")
        .arg(QLatin1String(prefix))
        .arg(QCoreApplication::applicationPid())
        .arg(counter.fetchAndAddRelaxed(1));
}

// Runs one statement of an admin session; its answer, a number, goes to
// `answer` when one is given (0 when it has no row). False when it failed.
using AdminExec = std::function<bool(const QString& sql, qint64* answer)>;

// Runs `steps` on one session of the cluster's maintenance database; the
// error is that of the statement that failed.
bool adminRun(const QString& adminUri, const std::function<bool(const AdminExec&)>& steps, QString& error)
{
    const QUrl url(adminUri);
    const QString name = uniqueName("tessel_admin");
    bool ok = false;
    {
        // The inner block ends the life of db before removeDatabase, because Qt wants no copy of a
        // connection left when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        // The path of the URL starts with a slash, so "/postgres" becomes "postgres".
        db.setDatabaseName(url.path().mid(1));
        if (db.open()) {
            ok = steps([&](const QString& sql, qint64* answer) {
                // The query lives for one statement only, so none is left when the connection
                // closes.
                QSqlQuery q(db);
                if (!q.exec(sql)) {
                    error = q.lastError().text();
                    return false;
                }
                if (answer)
                    *answer = q.next() ? q.value(0).toLongLong() : 0;
                return true;
            });
        } else {
            error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The statement runs on its own, outside a transaction block, as PostgreSQL demands for CREATE
// DATABASE and DROP DATABASE.
bool adminExec(const QString& adminUri, const QString& sql, QString& error)
{
    return adminRun(adminUri, [&](const AdminExec& exec) { return exec(sql, nullptr); }, error);
}

// A database with the schema, made once per cluster and copied for each
// test: copying takes a fraction of the time of running the creation script.
// Its name follows the script, so a changed script gets a template of its
// own. Test programs that start at the same time make it one at a time.
QString schemaTemplate(const QString& adminUri, QString& error)
{
    // Stays empty after a failure, so the next test tries again instead of using a template that
    // is not there.
    static QString made;
    if (!made.isEmpty())
        return made;
    const QString script = creationScript(ConnectionTarget::Kind::PostgreSQL);
    // The prefix has 14 characters and the hash part 16, so the name has 30, or 37 with "_making",
    // well within PostgreSQL's limit of 63 bytes. It is all lower case, so the unquoted name in
    // CREATE DATABASE matches the datname compared below.
    const QString name =
        QStringLiteral("tessel_schema_")
        + QString::fromLatin1(QCryptographicHash::hash(script.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QString making = name + QStringLiteral("_making");
    const bool ok = adminRun(
        adminUri,
        [&](const AdminExec& exec) {
            qint64 exists = 0;
            // The lock belongs to the session and is held until adminRun closes it. The look-up
            // must come after it: a program that waited here then finds the finished template and
            // makes none.
            if (!exec(QStringLiteral("SELECT pg_advisory_lock(7270013)"), nullptr)
                || !exec(QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = '%1'").arg(name), &exists))
                return false;
            if (exists)
                return true;
            // A program that ended while making it left this behind.
            if (!exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(making), nullptr)
                || !exec(QStringLiteral("CREATE DATABASE %1").arg(making), nullptr))
                return false;
            const QUrl admin(adminUri);
            try {
                // The script runs on a separate connection to the new database, while this session
                // keeps the lock.
                runSchemaScript(QStringLiteral("postgresql://%1@%2:%3/%4")
                                    .arg(admin.userName(), admin.host())
                                    .arg(admin.port(5432))
                                    .arg(making),
                                script);
            } catch (const ComError& e) {
                // No statement of this session failed, so adminRun has no error text to give and
                // it is set here.
                error = QStringLiteral("creation script: ") + QString::fromUtf8(e.what());
                return false;
            }
            // Renamed only once whole; no session may open it after, or a copy would fail.
            return exec(QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(making, name), nullptr)
                   && exec(QStringLiteral("ALTER DATABASE %1 WITH IS_TEMPLATE true ALLOW_CONNECTIONS false").arg(name),
                           nullptr);
        },
        error);
    if (ok)
        made = name;
    return ok ? name : QString();
}

} // namespace

// Google Test takes this as part of the test's name, so it may hold only letters, digits and
// underscores.
std::string backendName(Backend backend)
{
    return backend == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

// The connection lasts as long as the handler, its context object, and the lambda holds a pointer
// to this recorder. The recorder must therefore stay where it is and outlive the last event
// raised.
EventRecorder::EventRecorder(DataHandler& handler)
{
    QObject::connect(&handler, &DataHandler::EventLog, &handler,
                     [this](QString dateTime, int type, QString source, QString message) {
                         events.append({dateTime, type, source, message});
                     });
}

void DatabaseTest::SetUp()
{
    home_ = std::make_unique<TempHome>();
    if (isSQLite()) {
        const QString path = home::databasePath();
        ASSERT_NO_THROW(createSQLiteDatabase(path, creationScript(ConnectionTarget::Kind::SQLite)));
        connectionText_ = QStringLiteral("sqlite:") + path;
        return;
    }
    pgAdminUri_ = postgresUri();
    ASSERT_FALSE(pgAdminUri_.isEmpty());
    const QUrl admin(pgAdminUri_);
    QString error;
    const QString schema = schemaTemplate(pgAdminUri_, error);
    ASSERT_FALSE(schema.isEmpty()) << error.toStdString();
    // The name is stored before the database exists, so TearDown also tries the drop after a
    // failed creation; IF EXISTS makes that harmless.
    pgDatabase_ = uniqueName("tessel_test");
    ASSERT_TRUE(adminExec(pgAdminUri_, QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 STRATEGY FILE_COPY").arg(pgDatabase_, schema), error))
        << error.toStdString();
    connectionText_ = QStringLiteral("postgresql://%1@%2:%3/%4")
                          .arg(admin.userName(), admin.host())
                          .arg(admin.port(5432))
                          .arg(pgDatabase_);
    writeDatabaseSetting(QStringLiteral("ConMethod"), QStringLiteral("1"));
    writeDatabaseSetting(QStringLiteral("ODBSQLServer"), QStringLiteral("%1:%2").arg(admin.host()).arg(admin.port(5432)));
    writeDatabaseSetting(QStringLiteral("ODBSQLDB"), pgDatabase_);
    writeDatabaseSetting(QStringLiteral("ODBSQLUser"), admin.userName());
    writeDatabaseSetting(QStringLiteral("ODBSQLPwd"), QString());
}

// Google Test calls this even when an assertion ended SetUp early, so each step must cope with
// members that were never filled.
void DatabaseTest::TearDown()
{
    SqlDataAccess::CloseCachedConnections();
    if (!directName_.isEmpty()) {
        // The false keeps Qt from opening a closed connection merely to close it. The temporary
        // object is gone before removeDatabase runs; a test must not keep its own copy of what
        // direct returned.
        QSqlDatabase::database(directName_, false).close();
        QSqlDatabase::removeDatabase(directName_);
        directName_.clear();
    }
    if (!pgDatabase_.isEmpty()) {
        QString error;
        // An expectation, not an assertion, so that a failed drop still lets the home be released.
        EXPECT_TRUE(adminExec(pgAdminUri_, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase_),
                              error))
            << error.toStdString();
        pgDatabase_.clear();
    }
    home_.reset();
}

// The handler receives a factory, not an access object. The time-out is captured by value because
// the factory can run after this method has returned.
std::unique_ptr<DataHandler> DatabaseTest::makeHandler(int busyTimeoutMs) const
{
    return std::make_unique<DataHandler>([busyTimeoutMs] {
        return std::make_unique<SqlDataAccess>(SqlDataAccessOptions{busyTimeoutMs});
    });
}

// Later calls find the open connection by its name. A failed opening marks the test as failed, but
// the connection is returned all the same.
QSqlDatabase DatabaseTest::direct()
{
    if (directName_.isEmpty()) {
        directName_ = uniqueName("tessel_direct");
        if (isSQLite()) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), directName_);
            db.setDatabaseName(home::databasePath());
            // Lets a direct statement wait up to five seconds for a lock held by another
            // connection.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        } else {
            const QUrl admin(pgAdminUri_);
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), directName_);
            db.setHostName(admin.host());
            db.setPort(admin.port(5432));
            db.setUserName(admin.userName());
            db.setDatabaseName(pgDatabase_);
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        }
    }
    return QSqlDatabase::database(directName_);
}

void DatabaseTest::exec(const QString& sql)
{
    QSqlQuery q(direct());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

QVariant DatabaseTest::scalar(const QString& sql)
{
    QSqlQuery q(direct());
    // A query without a row counts as a failure, whereas a Null in the first row is returned as it
    // is.
    if (!q.exec(sql) || !q.next()) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return {};
    }
    return q.value(0);
}

// The table name becomes part of the SQL text, since identifiers cannot be bound as parameters.
// After a failed query the invalid variant turns into 0.
qint64 DatabaseTest::rowCount(const QString& table)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toLongLong();
}

void DatabaseTest::writeDatabaseSetting(const QString& name, const QString& value)
{
    const qint32 status = RegLib().WriteRegValue(RegHive::LocalMachine,
                                                 QStringLiteral("Software\\Quillon\\TesselServer\\Database"), name,
                                                 RegValueType::String, value);
    // The assertion returns from this helper only, so the caller goes on after a failed write.
    ASSERT_EQ(status, 0) << "writing setting " << name.toStdString();
}

// Null is told from empty text by the variant being invalid; an empty string stays empty.
QString DatabaseTest::text(const RecordSetPtr& rs, const char* field)
{
    const QVariant v = rs->Field(QString::fromLatin1(field));
    return v.isValid() ? v.toString() : QStringLiteral("<null>");
}

QStringList DatabaseTest::column(const RecordSetPtr& rs, const char* name)
{
    QStringList values;
    // ASSERT macros need a void function, hence the expectation here and the separate null check
    // after it.
    EXPECT_TRUE(rs && rs->IsOpen());
    if (!rs)
        return values;
    // Moves the current row of the set, so a caller that wants text of the first row afterwards
    // must call MoveFirst again.
    for (rs->MoveFirst(); rs->RecordCount() > 0 && !rs->Eof(); rs->MoveNext())
        values << rs->Field(QString::fromLatin1(name)).toString();
    return values;
}

} // namespace tessel::test
