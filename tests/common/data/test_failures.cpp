// Bad input and unusable databases on SQLite and PostgreSQL: each gives the
// failure callers expect, never a crash, and leaves the stored data as it was.
#include "common/data/dbfixture.h"
#include "common/data/framehandler.h"
#include "common/settings/reglib.h"
#include "platform/data/adotypes.h"
#include "platform/data/connectionpool.h"
#include "platform/data/dataerrors.h"
#include "platform/data/gatewaylock.h"
#include "platform/data/schemascript.h"
#include "platform/data/sqldataaccess.h"
#include "platform/data/sqlitefileplace.h"
#include "platform/home/installhome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

namespace tessel::test {
namespace {

class Failures : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        exec(QStringLiteral("INSERT INTO Configuration (ConfCat, ConfName, ConfValue) VALUES ('Test', 'Kept', 'v1')"));
    }

    // The row every test starts with, and the number of rows, unchanged.
    void expectDataUnchanged()
    {
        EXPECT_EQ(rowCount(QStringLiteral("Configuration")), 1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT ConfValue FROM Configuration WHERE ConfName = 'Kept'")).toString(),
                  QStringLiteral("v1"));
    }

    static SPParameter sql(const QString& text)
    {
        return SPParameter{QStringLiteral("SQLString"), ado::VarChar, 4095, text};
    }

    // Runs SMS_EvaluateSQL on the configured database and gives the failure.
    static std::optional<ComError> evaluate(SPParameters params, const QString& connection = QString(),
                                            int busyTimeoutMs = 5000)
    {
        SqlDataAccess access(SqlDataAccessOptions{busyTimeoutMs});
        qint32 commandType = ado::CmdStoredProc;
        try {
            access.ExecuteSPRecordset(QStringLiteral("SMS_EvaluateSQL"), connection, commandType, params);
        } catch (const ComError& e) {
            return e;
        }
        return std::nullopt;
    }
};

TEST_P(Failures, IntegrityViolationNamesTheTable)
{
    const struct {
        const char* statement;
        const char* table;
    } cases[] = {
        {"INSERT INTO Configuration (ConfCat, ConfName, ConfValue) VALUES (NULL, 'x', 'y')", "Configuration"},
        {"INSERT INTO Prefixes (Prefix, NetworkID) VALUES ('+64', 999)", "Networks"},
        {"DELETE FROM Networks WHERE NetworkID = 5", "Prefixes"},
    };
    exec(QStringLiteral("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (5, 'Five', 'NZ')"));
    exec(QStringLiteral("INSERT INTO Prefixes (Prefix, NetworkID) VALUES ('+6421', 5)"));
    for (const auto& c : cases) {
        const auto failure = evaluate({sql(QString::fromLatin1(c.statement))});
        ASSERT_TRUE(failure) << c.statement;
        EXPECT_EQ(failure->number(), error::IntegrityViolation) << c.statement;
        EXPECT_TRUE(failure->description().contains(QLatin1String(c.table)))
            << c.statement << ": " << failure->description().toStdString();
    }
    EXPECT_EQ(rowCount(QStringLiteral("Prefixes")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Networks WHERE NetworkID = 5")).toInt(), 1);
    expectDataUnchanged();
}

TEST_P(Failures, TrappedWriterReportsAndReturnsFalse)
{
    FrameHandler dh;
    EventRecorder log(dh);
    EXPECT_FALSE(dh.RunWriter(QStringLiteral("SMS_EvaluateSQL"),
                              {sql(QStringLiteral("INSERT INTO Configuration (ConfCat, ConfName) VALUES (NULL, 'x')"))},
                              QStringLiteral("Unable to add SMS item due to a database error")));
    ASSERT_EQ(log.events.size(), 1);
    EXPECT_EQ(log.events[0].messageType, 4);
    EXPECT_TRUE(log.events[0].message.startsWith(
        QStringLiteral("Unable to add SMS item due to a database error: [%1: -2147217873. ")
            .arg(isSQLite() ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"))))
        << log.events[0].message.toStdString();
    expectDataUnchanged();
}

TEST_P(Failures, ValueOfTheWrongTypeFailsBeforeTheDatabaseIsTouched)
{
    const auto failure = evaluate({sql(QStringLiteral("DELETE FROM Configuration")),
                                   SPParameter{QStringLiteral("ItemID"), ado::Integer, 4, QStringLiteral("abc")}});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number(), dataerror::ConversionFailed);
    EXPECT_TRUE(failure->description().contains(QLatin1String("ItemID")));
    expectDataUnchanged();
}

TEST_P(Failures, OnlyOneStatementRunsThroughEvaluateSQL)
{
    for (const char* text : {"UPDATE Configuration SET ConfValue = 'v2'; DELETE FROM Configuration",
                             "SELECT 1;\nDROP TABLE Configuration;", ""}) {
        const auto failure = evaluate({sql(QString::fromLatin1(text))});
        ASSERT_TRUE(failure) << text;
        EXPECT_EQ(failure->number(), dataerror::CommandError) << text;
    }
    expectDataUnchanged();
}

TEST_P(Failures, UnknownProcedureMissingParameterAndBadSql)
{
    SqlDataAccess access;
    qint32 commandType = ado::CmdStoredProc;
    SPParameters none;
    try {
        access.ExecuteSP(QStringLiteral("SMS_NoSuchProcedure"), QString(), commandType, none);
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), dataerror::CommandError);
        EXPECT_EQ(e.description(), QStringLiteral("Could not find stored procedure 'SMS_NoSuchProcedure'."));
    }
    for (const char* bad : {"../SMS_EvaluateSQL", "SMS_EvaluateSQL.sql", ""}) {
        try {
            access.ExecuteSP(QString::fromLatin1(bad), QString(), commandType, none);
            FAIL() << bad;
        } catch (const ComError& e) {
            EXPECT_EQ(e.number(), dataerror::CommandError) << bad;
        }
    }
    const auto missing = evaluate({});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->number(), dataerror::ParameterMissing);
    EXPECT_TRUE(missing->description().contains(QLatin1String("SQLString")));

    const auto syntax = evaluate({sql(QStringLiteral("SELEKT * FROM Configuration"))});
    ASSERT_TRUE(syntax);
    EXPECT_EQ(syntax->number(), dataerror::CommandError);
    expectDataUnchanged();
}

TEST_P(Failures, ValuesAreBoundNeverPastedIntoTheSql)
{
    // A text that would end the statement if it were pasted in travels as data.
    FrameHandler dh;
    const QString hostile = QStringLiteral("x'); DELETE FROM Configuration; --");
    const RecordSetPtr rs = dh.Query(QStringLiteral("SMS_EvaluateSQL"),
                                     {sql(QStringLiteral("SELECT ConfValue FROM Configuration WHERE ConfName = 'Kept'")),
                                      SPParameter{QStringLiteral("Unused"), ado::VarChar, 255, hostile}});
    ASSERT_TRUE(rs && rs->IsOpen());
    EXPECT_EQ(rs->RecordCount(), 1);
    expectDataUnchanged();
}

TEST_P(Failures, LockedDatabaseIsTheGenericFailureAndLosesNothing)
{
    // Another connection holds the write lock for the whole call.
    QSqlDatabase other = direct();
    QSqlQuery lock(other);
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN")));
    ASSERT_TRUE(lock.exec(isSQLite() ? QStringLiteral("UPDATE Configuration SET ConfValue = 'v1'")
                                     : QStringLiteral("LOCK TABLE Configuration IN ACCESS EXCLUSIVE MODE")))
        << lock.lastError().text().toStdString();

    const auto failure = evaluate(
        {sql(QStringLiteral("INSERT INTO Configuration (ConfCat, ConfName, ConfValue) VALUES ('Test', 'New', 'n')"))},
        QString(), 200);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number(), error::GenericFailure) << failure->description().toStdString();

    FrameHandler dh([] { return std::make_unique<SqlDataAccess>(SqlDataAccessOptions{200}); });
    EventRecorder log(dh);
    EXPECT_FALSE(dh.RunWriter(QStringLiteral("SMS_EvaluateSQL"),
                              {sql(QStringLiteral("UPDATE Configuration SET ConfValue = 'v2'"))}, QString()));
    ASSERT_EQ(log.events.size(), 1);
    EXPECT_EQ(log.events[0].messageType, 7);
    EXPECT_TRUE(log.events[0].message.startsWith(QLatin1String("[")));

    ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    expectDataUnchanged();
    // The same call goes through once the lock is gone.
    EXPECT_TRUE(dh.RunWriter(QStringLiteral("SMS_EvaluateSQL"),
                             {sql(QStringLiteral("UPDATE Configuration SET ConfValue = 'v2'"))}, QString()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT ConfValue FROM Configuration")).toString(), QStringLiteral("v2"));
}

TEST_P(Failures, ProcedureRunsInOneTransaction)
{
    // The failing statement takes the earlier one of the same call with it.
    const auto failure = evaluate({sql(QStringLiteral(
        "UPDATE Configuration SET ConfValue = CASE WHEN ConfName = 'Kept' THEN NULL ELSE ConfValue END"))});
    EXPECT_FALSE(failure); // a single statement that is valid runs
    exec(QStringLiteral("UPDATE Configuration SET ConfValue = 'v1'"));
    const auto bad = evaluate({sql(QStringLiteral(
        "INSERT INTO Configuration (ConfCat, ConfName, ConfValue) SELECT 'Test', ConfName, 'copy' FROM Configuration "
        "UNION ALL SELECT NULL, 'x', 'y'"))});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->number(), error::IntegrityViolation);
    expectDataUnchanged();
}

TEST_P(Failures, AFailingSecondStatementUndoesTheFirst)
{
    // SMS_DeleteGroup removes the memberships, then the group; the group's
    // deletion is refused here, so the memberships must come back.
    exec(QStringLiteral("INSERT INTO Users (UserID, UserName) VALUES ('U1', 'Ann')"));
    exec(QStringLiteral("INSERT INTO Groups (RecID, GroupID, GroupName) VALUES (7, 'G1', 'Staff')"));
    exec(QStringLiteral("INSERT INTO UsersGroups (UserID, GroupID) VALUES ('U1', 'G1')"));
    if (backend() == Backend::PostgreSQL) {
        exec(QStringLiteral("CREATE FUNCTION keep_groups() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'kept'; END $$ "
                            "LANGUAGE plpgsql"));
        exec(QStringLiteral("CREATE TRIGGER keep_groups BEFORE DELETE ON Groups FOR EACH ROW "
                            "EXECUTE FUNCTION keep_groups()"));
    } else {
        exec(QStringLiteral("CREATE TRIGGER keep_groups BEFORE DELETE ON Groups BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    }
    SqlDataAccess access;
    qint32 commandType = ado::CmdStoredProc;
    SPParameters params{SPParameter{QStringLiteral("RecID"), ado::Integer, 4, 7}};
    EXPECT_THROW(access.ExecuteSPRecordset(QStringLiteral("SMS_DeleteGroup"), QString(), commandType, params),
                 ComError);
    EXPECT_EQ(rowCount(QStringLiteral("Groups")), 1);
    EXPECT_EQ(rowCount(QStringLiteral("UsersGroups")), 1) << "the first statement was not undone";
}

// A procedure whose table is missing fails with the database's message; once
// the table is back, the same procedure runs (nothing half-made was kept).
TEST_P(Failures, AProcedureRunsOnceTheTableItNeedsIsBack)
{
    SqlDataAccess access;
    qint32 commandType = ado::CmdStoredProc;
    SPParameters params{{QStringLiteral("ConfCat"), ado::VarChar, 255, QStringLiteral("Test")},
                        {QStringLiteral("ConfName"), ado::VarChar, 255, QStringLiteral("Kept")}};
    exec(QStringLiteral("ALTER TABLE Configuration RENAME TO ConfigurationAway"));
    try {
        access.ExecuteSPRecordset(QStringLiteral("SMS_ReadConfItem"), QString(), commandType, params);
        ADD_FAILURE() << "read a table that is not there";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), dataerror::CommandError) << e.what();
        EXPECT_TRUE(e.description().contains(QLatin1String("configuration"), Qt::CaseInsensitive)) << e.what();
    }
    exec(QStringLiteral("ALTER TABLE ConfigurationAway RENAME TO Configuration"));
    const RecordSetPtr rs = access.ExecuteSPRecordset(QStringLiteral("SMS_ReadConfItem"), QString(), commandType, params);
    ASSERT_TRUE(rs && rs->IsOpen());
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Field(QStringLiteral("ConfValue")).toString(), QStringLiteral("v1"));
}

// The log writes a message on one line, without its line breaks: the parts
// of the server's message stay apart.
TEST_P(Failures, AMessageOfSeveralLinesKeepsItsPartsApart)
{
    const auto failure = evaluate({sql(QStringLiteral("SELECT ConfValue\nFROM NoSuchTable"))});
    ASSERT_TRUE(failure);
    const QString text = failure->description();
    EXPECT_FALSE(text.contains(QLatin1Char('\n'))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("nosuchtable"), Qt::CaseInsensitive)) << text.toStdString();
    if (!isSQLite()) {
        EXPECT_TRUE(text.contains(QLatin1String("does not exist; LINE 2: FROM NoSuchTable"))) << text.toStdString();
    }
}

TESSEL_ON_BOTH_DATABASES(Failures);

// ---- Connections that cannot be opened -------------------------------------------

TEST(ConnectionFailures, MissingSQLiteFileIsNeverCreated)
{
    TempHome home;
    const QString configured = home::databasePath();
    const QString explicitPath = home.filePath(QStringLiteral("elsewhere.db"));
    DataHandler dh;
    EventRecorder log(dh);
    for (const QString& connection : {QString(), QStringLiteral("sqlite:") + explicitPath}) {
        try {
            dh.TestConnection(connection);
            FAIL() << "connected to a missing file";
        } catch (const ComError& e) {
            EXPECT_EQ(e.number(), error::GenericFailure);
            EXPECT_EQ(e.source(), QStringLiteral("SQLite"));
        }
        EXPECT_THROW(dh.GetDatabaseVersion(connection), ComError);
    }
    EXPECT_FALSE(QFile::exists(configured));
    EXPECT_FALSE(QFile::exists(explicitPath));
    EXPECT_TRUE(QDir(home.path()).entryList(QStringList{QStringLiteral("*.db*")}, QDir::Files).isEmpty());
    EXPECT_TRUE(log.events.isEmpty()); // untrapped: the caller learns of it, no event
}

// Another copy of this code in the process (a plug-in's) names its
// connections in the same Qt SQL registry: opening one here never replaces
// one of theirs.
TEST(ConnectionFailures, OpeningNeverTakesTheNameOfAnotherCodesConnection)
{
    TempHome home;
    const QString path = home::databasePath();
    ASSERT_NO_THROW(createSQLiteDatabase(path, QStringLiteral("CREATE TABLE T (A TEXT);\n")));
    QStringList theirs;
    for (int i = 0; i < 200; ++i) {
        theirs << QStringLiteral("tessel-data-%1").arg(i);
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), theirs.last());
        other.setDatabaseName(path);
    }
    ASSERT_TRUE(QSqlDatabase::database(theirs.first()).open());
    connectionpool::closeAll();
    bool reused = true;
    const PooledConnection& mine = connectionpool::acquire(resolveConnection(QString()), 5000, reused);
    EXPECT_FALSE(reused);
    EXPECT_FALSE(theirs.contains(mine.name)) << mine.name.toStdString();
    EXPECT_TRUE(QSqlDatabase::database(theirs.first(), false).isOpen());
    for (const QString& name : theirs)
        EXPECT_TRUE(QSqlDatabase::contains(name)) << name.toStdString();
    connectionpool::closeAll();
    for (const QString& name : theirs)
        QSqlDatabase::removeDatabase(name);
}

TEST(ConnectionFailures, RemovedOrReplacedSQLiteFileIsNotWrittenBehindItsBack)
{
    TempHome home;
    const QString path = home::databasePath();
    const QString script = QStringLiteral("CREATE TABLE Configuration (ConfCat TEXT, ConfName TEXT, ConfValue TEXT);\n");
    ASSERT_NO_THROW(createSQLiteDatabase(path, script));
    FrameHandler dh;
    const SPParameters insert{SPParameter{QStringLiteral("SQLString"), ado::VarChar, 4095,
                                          QStringLiteral("INSERT INTO Configuration VALUES ('C', 'N', 'V')")}};
    ASSERT_NO_THROW(dh.Query(QStringLiteral("SMS_EvaluateSQL"), insert));

    // Removed: the write fails instead of going into the unlinked file.
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".moved")));
    try {
        dh.Query(QStringLiteral("SMS_EvaluateSQL"), insert);
        FAIL() << "wrote into a file that is gone";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), error::GenericFailure);
    }
    EXPECT_FALSE(QFile::exists(path));

    // Replaced by a new database: the write goes into the new file.
    ASSERT_NO_THROW(createSQLiteDatabase(path, script));
    ASSERT_NO_THROW(dh.Query(QStringLiteral("SMS_EvaluateSQL"), insert));
    const RecordSetPtr rs = dh.Query(QStringLiteral("SMS_EvaluateSQL"),
                                     {SPParameter{QStringLiteral("SQLString"), ado::VarChar, 4095,
                                                  QStringLiteral("SELECT COUNT(*) AS N FROM Configuration")}});
    EXPECT_EQ(rs->Field(QStringLiteral("N")).toInt(), 1);
    SqlDataAccess::CloseCachedConnections();
}

TEST(ConnectionFailures, ASymbolicLinkAtADatabaseFileOfTheHomeIsRefused)
{
    // A link at the database path, or where SQLite puts its companion files,
    // would have the writes land wherever it points.
    for (const char* linked : {"", "-wal", "-shm", "-journal"}) {
        TempHome home;
        QTemporaryDir elsewhere;
        const QString path = home::databasePath();
        const QString real = elsewhere.filePath(QStringLiteral("real.db"));
        const QString script = QStringLiteral("CREATE TABLE Configuration (ConfCat TEXT, ConfName TEXT, ConfValue TEXT);\n");
        ASSERT_NO_THROW(createSQLiteDatabase(QString::fromLatin1(linked).isEmpty() ? real : path, script));
        const QString link = path + QLatin1String(linked);
        ASSERT_TRUE(QFile::link(QString::fromLatin1(linked).isEmpty() ? real : elsewhere.filePath(QStringLiteral("x")), link));
        const QByteArray before = [&] {
            QFile f(real);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        FrameHandler dh;
        try {
            dh.Query(QStringLiteral("SMS_EvaluateSQL"),
                     {SPParameter{QStringLiteral("SQLString"), ado::VarChar, 4095,
                                  QStringLiteral("INSERT INTO Configuration VALUES ('C', 'N', 'V')")}});
            ADD_FAILURE() << "opened the database with a link at " << link.toStdString();
        } catch (const ComError& e) {
            EXPECT_EQ(e.number(), error::GenericFailure) << linked;
            EXPECT_TRUE(e.description().contains(QStringLiteral("%1 is a symbolic link").arg(link)))
                << e.description().toStdString();
        }
        EXPECT_THROW(runSchemaScript(QStringLiteral("sqlite:") + path, QStringLiteral("CREATE TABLE Other (x TEXT);\n")),
                     ComError)
            << linked;
        EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("x")))) << linked;
        EXPECT_FALSE(QFile::exists(real + QStringLiteral("-wal"))) << linked;
        QFile after(real);
        if (after.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(after.readAll(), before) << linked;
        }
        SqlDataAccess::CloseCachedConnections();
    }
}

// SQLite keeps its write-ahead log by the name it was given: two names of
// one file (a hard link) would each get a log of their own. Such a file is
// refused, named, before anything is written; a symbolic link to it or a
// path through ".." is one name and stays fine.
TEST(ConnectionFailures, ADatabaseFileWithTwoNamesIsRefusedBeforeAnythingIsWritten)
{
    TempHome home;
    QTemporaryDir elsewhere;
    const QString path = home::databasePath();
    const QString script = QStringLiteral("CREATE TABLE Configuration (ConfCat TEXT, ConfName TEXT, ConfValue TEXT);\n");
    ASSERT_NO_THROW(createSQLiteDatabase(path, script));
    SqlDataAccess::CloseCachedConnections();
    const QString second = elsewhere.filePath(QStringLiteral("second.db"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
    const auto content = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = content();
    const SPParameters insert{SPParameter{QStringLiteral("SQLString"), ado::VarChar, 4095,
                                          QStringLiteral("INSERT INTO Configuration VALUES ('C', 'N', 'V')")}};
    for (const QString& name : {path, second}) {
        SCOPED_TRACE(name.toStdString());
        try {
            runSchemaScript(QStringLiteral("sqlite:") + name, QStringLiteral("CREATE TABLE Other (x TEXT);\n"));
            ADD_FAILURE() << "the script ran on a file with two names";
        } catch (const ComError& e) {
            EXPECT_TRUE(e.description().contains(name) && e.description().contains(QStringLiteral("hard links")))
                << e.description().toStdString();
        }
    }
    FrameHandler dh;
    try {
        dh.Query(QStringLiteral("SMS_EvaluateSQL"), insert);
        ADD_FAILURE() << "opened the database with a second name";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), error::GenericFailure);
        EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
    }
    SqlDataAccess::CloseCachedConnections();
    EXPECT_EQ(content(), before);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(second + QStringLiteral("-wal")));

    // One name again: through a symbolic link from elsewhere, or "..".
    ASSERT_TRUE(QFile::remove(second));
    ASSERT_TRUE(QFile::link(path, second));
    const QString roundabout = QFileInfo(path).path() + QStringLiteral("/../") + QFileInfo(path).dir().dirName()
                               + QLatin1Char('/') + QFileInfo(path).fileName();
    const std::pair<QString, QString> fine[] = {{second, QStringLiteral("A")}, {roundabout, QStringLiteral("B")}};
    for (const auto& [name, table] : fine)
        EXPECT_NO_THROW(runSchemaScript(QStringLiteral("sqlite:") + name,
                                        QStringLiteral("CREATE TABLE %1 (x TEXT);\n").arg(table)))
            << name.toStdString();
    EXPECT_NO_THROW(dh.Query(QStringLiteral("SMS_EvaluateSQL"), insert));
    SqlDataAccess::CloseCachedConnections();
}

// A second name of the file that is a mount of its own, however the kernel
// shows it; anything else is one name.
TEST(ConnectionFailures, AFileMountedOnItsOwnIsRefusedWhateverShowsIt)
{
    struct Case {
        const char* what;
        SQLiteFilePlace place;
        bool refused;
    };
    const QString path = QStringLiteral("/srv/b/tessel.db");
    const auto at = [&](bool root, bool idsKnown, quint64 file, quint64 folder, bool listed) {
        SQLiteFilePlace place;
        place.path = path;
        place.mountRoot = root;
        place.mountIdsKnown = idsKnown;
        place.fileMount = file;
        place.folderMount = folder;
        place.listedAsMountPoint = listed;
        return place;
    };
    const Case cases[] = {
        {"a file in its folder's mount", at(false, true, 41, 41, false), false},
        {"no mount ids, nothing listed", at(false, false, 0, 0, false), false},
        {"the root of a mount", at(true, true, 41, 41, false), true},
        {"in another mount than its folder", at(false, true, 57, 41, false), true},
        {"listed as a mount point", at(false, false, 0, 0, true), true},
        {"the kernel knows no mount ids, the table names it", at(false, false, 0, 0, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString why = sqliteMountRefusal(c.place, QStringLiteral("/etc/tessel/link.db"));
        EXPECT_EQ(!why.isEmpty(), c.refused) << why.toStdString();
        if (c.refused) {
            EXPECT_TRUE(why.contains(QStringLiteral("/etc/tessel/link.db")) && why.contains(path)
                        && why.contains(QStringLiteral("mounted on its own")))
                << why.toStdString();
        }
    }
}

// A file on a union file system that writes a file of a lower layer to a
// copy of it, or in a folder on one (the log beside it, a file made there),
// is refused naming the union; FUSE only when its mount is such a union.
TEST(ConnectionFailures, AFileOnAUnionThatCopiesItIsRefused)
{
    constexpr quint64 ext4 = 0xef53, overlay = 0x794c7630, aufs = 0x61756673, fuse = 0x65735546, tmpfs = 0x01021994;
    struct Case {
        const char* what;
        SQLiteFilePlace place;
        const char* refusedAs; // null: not refused
    };
    // PATH empty: the file is not there yet.
    const auto at = [](quint64 file, quint64 folder, const char* fileType = "", const char* folderType = "",
                       const QString& path = QStringLiteral("/srv/b/ovl/tessel.db")) {
        SQLiteFilePlace place;
        place.path = path;
        place.mountIdsKnown = !path.isEmpty();
        place.fileMount = place.folderMount = 41;
        place.fileSystem = file;
        place.folderSystem = folder;
        place.fileMountType = QString::fromLatin1(fileType);
        place.folderMountType = QString::fromLatin1(folderType);
        return place;
    };
    const Case cases[] = {
        {"ext4", at(ext4, ext4, "ext4", "ext4"), nullptr},
        {"tmpfs", at(tmpfs, tmpfs, "tmpfs", "tmpfs"), nullptr},
        {"nothing known", at(0, 0), nullptr},
        {"an overlay", at(overlay, overlay, "overlay", "overlay"), "on an overlay file system"},
        {"an overlay, its type unknown to the mount table", at(overlay, overlay), "on an overlay file system"},
        {"an overlay the mount table alone names", at(0, 0, "overlay", "overlay"), "on an overlay file system"},
        {"the folder alone on an overlay", at(ext4, overlay, "ext4", "overlay"),
         "in a folder on an overlay file system"},
        {"a file not there yet, its folder on an overlay", at(0, overlay, "", "overlay", QString()),
         "in a folder on an overlay file system"},
        {"a file not there yet, its folder on ext4", at(0, ext4, "", "ext4", QString()), nullptr},
        {"aufs", at(aufs, aufs, "aufs", "aufs"), "on an aufs union"},
        {"fuse-overlayfs", at(fuse, fuse, "fuse.fuse-overlayfs", "fuse.fuse-overlayfs"), "on a fuse-overlayfs union"},
        {"unionfs", at(fuse, fuse, "fuse.unionfs", "fuse.unionfs"), "on a unionfs union"},
        {"another FUSE file system", at(fuse, fuse, "fuse.sshfs", "fuse.sshfs"), nullptr},
        {"FUSE of no known type", at(fuse, fuse), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString why = sqliteMountRefusal(c.place, QStringLiteral("/etc/tessel/link.db"));
        EXPECT_EQ(!why.isEmpty(), c.refusedAs != nullptr) << why.toStdString();
        if (c.refusedAs) {
            EXPECT_TRUE(why.contains(QStringLiteral("/etc/tessel/link.db")) && why.contains(QLatin1String(c.refusedAs))
                        && why.contains(QStringLiteral("copy")))
                << why.toStdString();
        }
    }
}

// Runs WORK on a thread with a mount namespace of its own, in which MOUNT
// (WHAT it mounts) has been done; gives why it could not mount (then WORK
// did not run).
QString WithMounted(const char* what, const std::function<int()>& mount, const std::function<void()>& work)
{
    QString failed;
    bool allowed = true;
    std::thread worker([&] {
        const auto fail = [&](const char* step) {
            allowed = errno != EPERM && errno != EACCES;
            failed = QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
        };
        if (::unshare(CLONE_NEWNS) != 0)
            return fail("unshare(CLONE_NEWNS)");
        // Before the mount: nothing of it may reach the machine's own mounts.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return fail("making the mounts private");
        if (mount() != 0)
            return fail(what);
        work();
    });
    worker.join();
    if (!failed.isEmpty() && allowed)
        ADD_FAILURE() << failed.toStdString();
    return failed;
}

// SOURCE mounted at TARGET: a bind mount.
QString WithFileMounted(const QString& source, const QString& target, const std::function<void()>& work)
{
    return WithMounted(
        "mount --bind",
        [&] {
            return ::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(), nullptr,
                           MS_BIND, nullptr);
        },
        work);
}

// A container volume of one file: the database file bound at a second name,
// same inode, one link. Through that name nothing is opened, locked or
// written, and the refusal names the file and why; the first name works.
TEST(ConnectionFailures, ADatabaseFileMountedAtASecondNameIsRefusedBeforeAnythingIsWritten)
{
    TempHome home;
    QTemporaryDir elsewhere;
    const QString original = elsewhere.filePath(QStringLiteral("shared.db"));
    ASSERT_NO_THROW(createSQLiteDatabase(
        original, QStringLiteral("CREATE TABLE Configuration (ConfCat TEXT, ConfName TEXT, ConfValue TEXT);\n")));
    SqlDataAccess::CloseCachedConnections();
    const QString second = home::databasePath();
    {
        QFile mountPoint(second);
        ASSERT_TRUE(mountPoint.open(QIODevice::WriteOnly));
    }
    const auto content = [&] {
        QFile f(original);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = content();
    const auto failure = [](const std::function<void()>& open) -> QString {
        try {
            open();
        } catch (const ComError& e) {
            return e.description();
        }
        return QString();
    };
    const auto insert = [](const QString& connection) {
        SqlDataAccess access(SqlDataAccessOptions{5000});
        qint32 commandType = ado::CmdStoredProc;
        SPParameters params{SPParameter{QStringLiteral("SQLString"), ado::VarChar, 4095,
                                        QStringLiteral("INSERT INTO Configuration VALUES ('C', 'N', 'V')")}};
        access.ExecuteSPRecordset(QStringLiteral("SMS_EvaluateSQL"), connection, commandType, params);
    };
    const QString failed = WithFileMounted(original, second, [&] {
        const auto refusedNamingIt = [&](const QString& why) {
            return why.contains(second) && why.contains(QStringLiteral("mounted on its own"));
        };
        for (const QString& connection : {QString(), QStringLiteral("sqlite:") + second}) {
            SCOPED_TRACE(connection.toStdString());
            const QString why = failure([&] { insert(connection); });
            EXPECT_TRUE(refusedNamingIt(why)) << why.toStdString();
        }
        const QString scriptWhy = failure([&] {
            runSchemaScript(QStringLiteral("sqlite:") + second, QStringLiteral("CREATE TABLE Other (x TEXT);\n"));
        });
        EXPECT_TRUE(refusedNamingIt(scriptWhy)) << scriptWhy.toStdString();
        GatewayLock lock(GatewayLock::Service::Transport, QStringLiteral("sqlite:") + second, QStringLiteral("gw-b:/b"));
        EXPECT_EQ(lock.Hold(), GatewayLock::State::Unavailable);
        EXPECT_TRUE(refusedNamingIt(lock.Why())) << lock.Why().toStdString();
        SqlDataAccess::CloseCachedConnections();
        EXPECT_EQ(content(), before);
        EXPECT_FALSE(QFile::exists(second + QStringLiteral("-wal")));
        EXPECT_FALSE(QFile::exists(original + QStringLiteral("-wal")));

        // The file's own name, in the same namespace, is one name.
        EXPECT_NO_THROW(insert(QStringLiteral("sqlite:") + original));
        GatewayLock own(GatewayLock::Service::Transport, QStringLiteral("sqlite:") + original, QStringLiteral("gw-a:/a"));
        EXPECT_EQ(own.Hold(), GatewayLock::State::Held) << own.Why().toStdString();
        SqlDataAccess::CloseCachedConnections();
    });
    if (!failed.isEmpty())
        GTEST_SKIP() << "this test needs to mount a file in a mount namespace of its own, which is not allowed here ("
                     << failed.toStdString() << ")";
}

// A second installation that reaches the database through an overlay of its
// folder (a container's layered folder over the host's), where its first
// write would copy the file into the upper layer: every way in refuses it,
// naming the file and the overlay, and nothing is made or written in either
// layer. A file copied up already is refused all the same.
TEST(ConnectionFailures, ADatabaseReachedThroughAnOverlayIsRefusedBeforeAnythingIsWritten)
{
    TempHome home;
    QTemporaryDir layers;
    for (const char* folder : {"lower", "upper", "work", "merged"})
        ASSERT_TRUE(QDir(layers.path()).mkdir(QLatin1String(folder)));
    const QString lower = layers.filePath(QStringLiteral("lower"));
    const QString upper = layers.filePath(QStringLiteral("upper"));
    const QString merged = layers.filePath(QStringLiteral("merged"));
    const QString original = lower + QStringLiteral("/shared.db");
    ASSERT_NO_THROW(createSQLiteDatabase(
        original, QStringLiteral("CREATE TABLE Configuration (ConfCat TEXT, ConfName TEXT, ConfValue TEXT);\n")));
    SqlDataAccess::CloseCachedConnections();
    const QString reached = merged + QStringLiteral("/shared.db");
    // The installation's own database, as its settings name it.
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Database"),
                                     QStringLiteral("ODBJETFile"), RegValueType::String, reached),
              0);
    const auto content = [&] {
        QFile f(original);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = content();
    const auto upperEntries = [&] {
        return QDir(upper).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    const auto failure = [](const std::function<void()>& open) -> QString {
        try {
            open();
        } catch (const ComError& e) {
            return e.description();
        }
        return QString();
    };
    const auto insert = [](const QString& connection) {
        SqlDataAccess access(SqlDataAccessOptions{5000});
        qint32 commandType = ado::CmdStoredProc;
        SPParameters params{SPParameter{QStringLiteral("SQLString"), ado::VarChar, 4095,
                                        QStringLiteral("INSERT INTO Configuration VALUES ('C', 'N', 'V')")}};
        access.ExecuteSPRecordset(QStringLiteral("SMS_EvaluateSQL"), connection, commandType, params);
    };
    const QByteArray options =
        QFile::encodeName(QStringLiteral("lowerdir=%1,upperdir=%2,workdir=%3")
                              .arg(lower, upper, layers.filePath(QStringLiteral("work"))));
    const QString failed = WithMounted(
        "mount -t overlay",
        [&] {
            return ::mount("overlay", QFile::encodeName(merged).constData(), "overlay", 0, options.constData());
        },
        [&] {
            const auto everyWayIn = [&](const char* when) {
                SCOPED_TRACE(when);
                const auto refusedNamingIt = [&](const QString& why, const QString& file) {
                    return why.contains(file) && why.contains(QStringLiteral("overlay file system"));
                };
                for (const QString& connection : {QString(), QStringLiteral("sqlite:") + reached}) {
                    SCOPED_TRACE(connection.toStdString());
                    const QString why = failure([&] { insert(connection); });
                    EXPECT_TRUE(refusedNamingIt(why, reached)) << why.toStdString();
                    GatewayLock lock(GatewayLock::Service::Transport, connection, QStringLiteral("gw-b:/b"));
                    EXPECT_EQ(lock.Hold(), GatewayLock::State::Unavailable);
                    EXPECT_TRUE(refusedNamingIt(lock.Why(), reached)) << lock.Why().toStdString();
                }
                const QString scriptWhy = failure([&] {
                    runSchemaScript(QStringLiteral("sqlite:") + reached,
                                    QStringLiteral("CREATE TABLE Other (x TEXT);\n"));
                });
                EXPECT_TRUE(refusedNamingIt(scriptWhy, reached)) << scriptWhy.toStdString();
                // A new database in the overlaid folder: made in the upper layer alone.
                const QString fresh = merged + QStringLiteral("/fresh.db");
                const QString createWhy = failure([&] {
                    createSQLiteDatabase(fresh, QStringLiteral("CREATE TABLE Other (x TEXT);\n"));
                });
                // Refused before the file is made: as one that is not there yet.
                EXPECT_TRUE(refusedNamingIt(createWhy, fresh)
                            && createWhy.contains(QStringLiteral("in a folder on an overlay")))
                    << createWhy.toStdString();
                EXPECT_FALSE(QFile::exists(fresh));
                SqlDataAccess::CloseCachedConnections();
            };
            everyWayIn("the file in the lower layer");
            EXPECT_EQ(upperEntries(), QStringList()) << "made or written in the upper layer";
            EXPECT_EQ(content(), before);
            EXPECT_FALSE(QFile::exists(original + QStringLiteral("-wal")));

            // Opened for writing, the file is copied up.
            {
                QFile copiedUp(reached);
                ASSERT_TRUE(copiedUp.open(QIODevice::ReadWrite));
            }
            ASSERT_TRUE(upperEntries().contains(QStringLiteral("shared.db"))) << "no copy-up";
            everyWayIn("the file copied up");
            EXPECT_EQ(upperEntries(), QStringList{QStringLiteral("shared.db")});
        });
    if (!failed.isEmpty())
        GTEST_SKIP() << "this test needs to mount an overlay in a mount namespace of its own, which is not allowed "
                        "here ("
                     << failed.toStdString() << ")";
}

// What the refusal advises: the folder that holds the database mounted at a
// second place, and the file reached there through a symbolic link from a
// folder of another mount. The file lies in the mount of the folder it lies
// in, not of the link's folder: one name, opened and written.
TEST(ConnectionFailures, ADatabaseInAMountedFolderReachedThroughASymbolicLinkIsOpened)
{
    TempHome home;
    QTemporaryDir folder;
    QTemporaryDir mountPoint;
    const QString original = folder.filePath(QStringLiteral("shared.db"));
    ASSERT_NO_THROW(createSQLiteDatabase(
        original, QStringLiteral("CREATE TABLE Configuration (ConfCat TEXT, ConfName TEXT, ConfValue TEXT);\n")));
    SqlDataAccess::CloseCachedConnections();
    // Outside the home, whose database file must be a real file.
    QTemporaryDir linkFolder;
    const QString link = linkFolder.filePath(QStringLiteral("link.db"));
    ASSERT_TRUE(QFile::link(mountPoint.filePath(QStringLiteral("shared.db")), link));
    const auto insert = [](const QString& connection) {
        SqlDataAccess access(SqlDataAccessOptions{5000});
        qint32 commandType = ado::CmdStoredProc;
        SPParameters params{SPParameter{QStringLiteral("SQLString"), ado::VarChar, 4095,
                                        QStringLiteral("INSERT INTO Configuration VALUES ('C', 'N', 'V')")}};
        access.ExecuteSPRecordset(QStringLiteral("SMS_EvaluateSQL"), connection, commandType, params);
    };
    const QString failed = WithFileMounted(folder.path(), mountPoint.path(), [&] {
        const SQLiteFilePlace place = sqliteFilePlace(link);
        EXPECT_EQ(place.path, QFileInfo(mountPoint.filePath(QStringLiteral("shared.db"))).canonicalFilePath());
        EXPECT_EQ(place.fileMount, place.folderMount);
        EXPECT_EQ(sqliteMountRefusal(place, link), QString());
        try {
            insert(QStringLiteral("sqlite:") + link);
        } catch (const ComError& e) {
            ADD_FAILURE() << e.description().toStdString();
        }
        SqlDataAccess::CloseCachedConnections();
    });
    if (!failed.isEmpty())
        GTEST_SKIP() << "this test needs to mount a folder in a mount namespace of its own, which is not allowed here ("
                     << failed.toStdString() << ")";
    {
        QSqlDatabase direct = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mounted-folder"));
        direct.setDatabaseName(original);
        ASSERT_TRUE(direct.open()) << direct.lastError().text().toStdString();
        QSqlQuery rows(direct);
        ASSERT_TRUE(rows.exec(QStringLiteral("SELECT count(*) FROM Configuration WHERE ConfName = 'N'")));
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.value(0).toInt(), 1) << "what went through the link is not in the file";
    }
    QSqlDatabase::removeDatabase(QStringLiteral("mounted-folder"));
}

// PostgreSQL text cannot hold U+0000: a value with one is refused whole, with
// an error that says why, and nothing cut short is stored. SQLite keeps it.
TEST_P(Failures, ATextHoldingNulIsRefusedWholeOnPostgreSQL)
{
    const QString withNul = QStringLiteral("before") + QChar(0) + QStringLiteral("after");
    const std::unique_ptr<DataHandler> dh = makeHandler();
    EventRecorder log(*dh);
    const struct {
        const char* what;
        std::function<bool()> write;
        const char* table;
        const char* stored;
    } cases[] = {
        {"a setting", [&] { return dh->WriteConfItem(QStringLiteral("Test"), QStringLiteral("Nul"), withNul); },
         "Configuration", "SELECT ConfValue FROM Configuration WHERE ConfName = 'Nul'"},
        {"an outbound text",
         [&] {
             return dh->WriteSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("Test"),
                                     QStringLiteral("NUL0NUL0NUL0NUL0NUL0NUL0NUL0NUL0"),
                                     QStringLiteral("Windows-1252"), QStringLiteral("me"), QString(),
                                     QStringLiteral("6421000"), QString(), withNul, QStringLiteral("O"));
         },
         "SMSQueue", "SELECT Body FROM SMSQueue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 rowsBefore = rowCount(QString::fromLatin1(c.table));
        log.events.clear();
        if (isSQLite()) {
            EXPECT_TRUE(c.write());
            EXPECT_EQ(scalar(QString::fromLatin1(c.stored)).toString(), withNul);
            continue;
        }
        EXPECT_FALSE(c.write());
        ASSERT_EQ(log.events.size(), 1);
        EXPECT_TRUE(log.events[0].message.contains(QLatin1String("NUL character"))) << log.events[0].message.toStdString();
        EXPECT_EQ(rowCount(QString::fromLatin1(c.table)), rowsBefore) << "nothing stored, cut or whole";
    }
}

TEST(ConnectionFailures, MalformedConnectionTextFailsCleanly)
{
    TempHome home;
    FrameHandler dh;
    EventRecorder log(dh);
    for (const char* text : {"not a connection", "sqlite:", "postgresql://nobody/db", "odbc:dsn=x;pwd=Pw1234"}) {
        dh.SetConnectionString(QString::fromLatin1(text));
        try {
            dh.EvaluateSQL(QStringLiteral("SELECT 1"));
            FAIL() << text;
        } catch (const ComError& e) {
            EXPECT_EQ(e.number(), error::GenericFailure) << text;
            EXPECT_FALSE(e.description().contains(QLatin1String("Pw1234")));
        }
        EXPECT_FALSE(dh.RunWriter(QStringLiteral("SMS_EvaluateSQL"),
                                  {SPParameter{QStringLiteral("SQLString"), ado::VarChar, 4095, QStringLiteral("SELECT 1")}},
                                  QStringLiteral("m")));
    }
    EXPECT_EQ(log.events.size(), 4);
}

TEST(ConnectionFailures, UnreachablePostgreSQLHidesThePassword)
{
    TempHome home;
    // Port 1 on loopback: nothing listens there.
    const QString text = QStringLiteral("postgresql://tessel:Pw-Secret-77@127.0.0.1:1/TesselServer");
    DataHandler dh;
    try {
        dh.TestConnection(text);
        FAIL() << "connected";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), error::GenericFailure);
        EXPECT_EQ(e.source(), QStringLiteral("PostgreSQL"));
        EXPECT_FALSE(e.description().contains(QLatin1String("Pw-Secret-77"))) << e.description().toStdString();
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QLatin1String("Pw-Secret-77")));
    }
}

class PostgresOnly : public DatabaseTest {};

TEST_P(PostgresOnly, DroppedConnectionIsOpenedAnew)
{
    DataHandler dh;
    auto sessionId = [&dh] {
        const RecordSetPtr rows = dh.EvaluateSQL(QStringLiteral("SELECT pg_backend_pid() AS Pid"));
        return rows && rows->RecordCount() == 1 ? rows->Field(QStringLiteral("Pid")).toInt() : -1;
    };
    // A healthy session is kept from call to call.
    const int first = sessionId();
    ASSERT_GT(first, 0);
    ASSERT_EQ(sessionId(), first);
    // The server ends the session that the layer keeps open.
    const QUrl url(postgresUri());
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("terminator"));
        admin.setHostName(url.host());
        admin.setPort(url.port());
        admin.setUserName(url.userName());
        admin.setDatabaseName(url.path().mid(1));
        ASSERT_TRUE(admin.open());
        QSqlQuery q(admin);
        const QString database = connectionText().section(u'/', -1);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1' "
                                          "AND pid <> pg_backend_pid()")
                               .arg(database)));
        // The server ends the sessions after answering; wait until they are gone.
        QDeadlineTimer deadline(10000);
        int left = -1;
        while (left != 0 && !deadline.hasExpired()) {
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' "
                                              "AND pid <> pg_backend_pid()")
                                   .arg(database)));
            ASSERT_TRUE(q.next());
            left = q.value(0).toInt();
            if (left != 0)
                QThread::msleep(10);
        }
        ASSERT_EQ(left, 0) << "the terminated sessions did not end";
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("terminator"));
    try {
        const int replaced = sessionId();
        EXPECT_GT(replaced, 0);
        EXPECT_NE(replaced, first);
    } catch (const ComError& e) {
        ADD_FAILURE() << "the dropped connection was not replaced: " << e.what();
    }
}

// A server that vanishes without closing (a cable pulled, a host gone) must
// fail the session in seconds: the kernel's socket carries the keep-alives and
// the user time-out, and the server ends a statement that hangs.
TEST_P(PostgresOnly, ASessionNoticesAServerThatVanished)
{
    bool reused = false;
    PooledConnection& conn = connectionpool::acquire(resolveConnection(QString()), 5000, reused);
    PGconn* session = connectionpool::postgresSession(conn);
    ASSERT_NE(session, nullptr);
    const int socket = PQsocket(session);
    ASSERT_GE(socket, 0);
    struct Option {
        int level, name, expected;
    };
    const Option options[] = {{SOL_SOCKET, SO_KEEPALIVE, 1},
                              {IPPROTO_TCP, TCP_KEEPIDLE, 10},
                              {IPPROTO_TCP, TCP_KEEPINTVL, 5},
                              {IPPROTO_TCP, TCP_KEEPCNT, 3},
                              {IPPROTO_TCP, TCP_USER_TIMEOUT, 15000}};
    for (const Option& option : options) {
        int value = -1;
        socklen_t size = sizeof value;
        ASSERT_EQ(getsockopt(socket, option.level, option.name, &value, &size), 0) << option.name;
        EXPECT_EQ(value, option.expected) << "socket option " << option.name;
    }
    PGresult* shown = PQexec(session, "SHOW statement_timeout");
    ASSERT_EQ(PQresultStatus(shown), PGRES_TUPLES_OK);
    EXPECT_STREQ(PQgetvalue(shown, 0, 0), "1min");
    PQclear(shown);
}

INSTANTIATE_TEST_SUITE_P(Db, PostgresOnly, ::testing::Values(Backend::PostgreSQL),
                         [](const auto& info) { return backendName(info.param); });

} // namespace
} // namespace tessel::test
