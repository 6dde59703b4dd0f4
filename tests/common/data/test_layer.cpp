// The data-access layer's pure parts: SQL text handling, value conversion,
// connection texts and the record set.
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/dbconnection/configuredconnection.h"
#include "common/settings/reglib.h"
#include "platform/data/adotypes.h"
#include "platform/data/connectionhold.h"
#include "platform/data/connectiontarget.h"
#include "platform/data/dataerrors.h"
#include "platform/data/recordset.h"
#include "platform/data/sqldataaccess.h"
#include "platform/data/sqltext.h"
#include "platform/data/valueconversion.h"
#include "platform/home/installhome.h"
#include "platform/settings/settingsstore.h"
#include "support/testenv.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

qint32 failureNumber(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ComError& e) {
        return e.number();
    }
    return 0;
}

// ---- SQL text ---------------------------------------------------------------

TEST(SqlText, ProcedureStatementsEndAtASemicolonThatClosesALine)
{
    const QString text = QStringLiteral(
        "-- comment; not an end\n"
        "UPDATE T SET a = 'x;\n" // a ';' inside a literal at a line's end still ends it: the format's rule
        "y';\n"
        "INSERT INTO T (a) VALUES (1); -- trailing comment\n"
        "SELECT a, b\n  FROM T\n WHERE a = :A;  \n"
        "SELECT 'last' -- no semicolon\n");
    const QStringList got = sqltext::splitProcedureStatements(text);
    ASSERT_EQ(got.size(), 5);
    EXPECT_TRUE(got[1].startsWith(QLatin1String("y';")));
    EXPECT_TRUE(got[2].startsWith(QLatin1String("INSERT INTO T")));
    EXPECT_TRUE(got[3].contains(QLatin1String("WHERE a = :A;")));
    EXPECT_EQ(got[4], QStringLiteral("SELECT 'last' -- no semicolon"));
}

TEST(SqlText, ScriptBatchesSplitAtGoLines)
{
    const QString script = QStringLiteral("CREATE TABLE A (x INT);\nGO\n  go  \r\nINSERT INTO A VALUES (1);\r\nGO\nGOOD\n-- only a comment\nGO\n");
    const QStringList got = sqltext::splitScriptBatches(script);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].trimmed(), QStringLiteral("CREATE TABLE A (x INT);"));
    EXPECT_EQ(got[1].trimmed(), QStringLiteral("INSERT INTO A VALUES (1);"));
    EXPECT_EQ(got[2].trimmed(), QStringLiteral("GOOD\n-- only a comment"));
}

TEST(SqlText, NamedParametersBecomePositional)
{
    const struct {
        const char* in;
        const char* sql;
        QStringList names;
    } cases[] = {
        {"SELECT * FROM T WHERE a = :A AND b = :B_2", "SELECT * FROM T WHERE a = ? AND b = ?", {"A", "B_2"}},
        {"SELECT :A, :A", "SELECT ?, ?", {"A", "A"}},
        {"SELECT CAST(:X AS INT), y::text FROM T", "SELECT CAST(? AS INT), y::text FROM T", {"X"}},
        {"SELECT ':NotMe', \":Nor\" -- :Comment\n, :Yes", "SELECT ':NotMe', \":Nor\" -- :Comment\n, ?", {"Yes"}},
        {"SELECT $$ :dollar $$, $q$ :quoted $q$, :P", "SELECT $$ :dollar $$, $q$ :quoted $q$, ?", {"P"}},
        {"SELECT 'it''s :x', :y /* :z */", "SELECT 'it''s :x', ? /* :z */", {"y"}},
        {"SELECT datetime('now', 'localtime')", "SELECT datetime('now', 'localtime')", {}},
    };
    for (const auto& c : cases) {
        const auto got = sqltext::toPositional(QString::fromUtf8(c.in));
        EXPECT_EQ(got.sql, QString::fromUtf8(c.sql)) << c.in;
        EXPECT_EQ(got.names, c.names) << c.in;
    }
}

TEST(SqlText, SingleStatementCheck)
{
    const struct {
        const char* sql;
        bool single;
    } cases[] = {
        {"SELECT 1", true},
        {"SELECT 1;", true},
        {"SELECT 1;  -- done\n", true},
        {"SELECT ';' AS semi", true},
        {"SELECT 1; DELETE FROM Configuration", false},
        {"SELECT 1;\nDROP TABLE Version;", false},
        {"SELECT 1 /* ; */", true},
        // PostgreSQL escape strings: the backslash hides the quote.
        {"SELECT E'\\''; DELETE FROM Configuration; --'", false},
        {"SELECT x FROM t WHERE y = e'\\''; DROP TABLE Version; --'", false},
        {"SELECT E'it\\'s; fine'", true},
        {"SELECT E'\\\\'; DROP TABLE Version", false},
        // Read with standard_conforming_strings off, any string escapes.
        {"SELECT 'a\\'; DELETE FROM Configuration; --'", false},
        {"SELECT type'x'; DELETE FROM Configuration", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sqltext::isSingleStatement(QString::fromUtf8(c.sql)), c.single) << c.sql;
}

TEST(SqlText, KeywordAndTargetTable)
{
    const struct {
        const char* sql;
        const char* keyword;
        const char* table;
    } cases[] = {
        {"  -- lead\n select * from T", "SELECT", ""},
        {"INSERT INTO Configuration (a) VALUES (1)", "INSERT", "Configuration"},
        {"insert or replace into \"Mixed Case\" values (1)", "INSERT", "Mixed Case"},
        {"UPDATE SMSQueue SET Status = 1", "UPDATE", "SMSQueue"},
        {"DELETE FROM public.Networks WHERE NetworkID = 3", "DELETE", "Networks"},
        {"(SELECT 1)", "SELECT", ""},
        {"WITH x AS (SELECT 1) DELETE FROM T", "WITH", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sqltext::leadingKeyword(QString::fromUtf8(c.sql)), QString::fromUtf8(c.keyword)) << c.sql;
        EXPECT_EQ(sqltext::targetTable(QString::fromUtf8(c.sql)), QString::fromUtf8(c.table)) << c.sql;
    }
}

TEST(SqlText, DynamicStatementDirective)
{
    EXPECT_EQ(sqltext::dynamicStatementParameter(QStringLiteral("EXECUTE IMMEDIATE :SQLString;")), QStringLiteral("SQLString"));
    EXPECT_EQ(sqltext::dynamicStatementParameter(QStringLiteral("-- why\n  execute immediate :Q")), QStringLiteral("Q"));
    EXPECT_FALSE(sqltext::dynamicStatementParameter(QStringLiteral("EXECUTE IMMEDIATE :Q; SELECT 1")));
    EXPECT_FALSE(sqltext::dynamicStatementParameter(QStringLiteral("SELECT 'EXECUTE IMMEDIATE :Q'")));
}

// ---- Value conversion ----------------------------------------------------------

TEST(ValueConversion, ConvertsToTheDeclaredType)
{
    const struct {
        qint32 type;
        QVariant in;
        QVariant out;
    } cases[] = {
        {ado::Integer, QStringLiteral("42"), QVariant(qlonglong(42))},
        {ado::Integer, QStringLiteral(" -7 "), QVariant(qlonglong(-7))},
        {ado::Integer, 2147483647, QVariant(qlonglong(2147483647))},
        {ado::SmallInt, QStringLiteral("-32768"), QVariant(qlonglong(-32768))},
        {ado::Integer, QStringLiteral("+5"), QVariant(qlonglong(5))},
        {ado::Integer, QStringLiteral("007"), QVariant(qlonglong(7))},
        {ado::SmallInt, QStringLiteral("-0"), QVariant(qlonglong(0))},
        {ado::SmallInt, true, QVariant(qlonglong(-1))},
        {ado::SmallInt, false, QVariant(qlonglong(0))},
        {ado::Integer, 12.0, QVariant(qlonglong(12))},
        {ado::Date, QStringLiteral("2024-02-29 13:05:09"), QStringLiteral("2024-02-29 13:05:09")},
        {ado::Date, QStringLiteral("2024-03-31"), QStringLiteral("2024-03-31 00:00:00")},
        {ado::Date, QStringLiteral("2024-03-31 02:30"), QStringLiteral("2024-03-31 02:30:00")},
        {ado::Date, QStringLiteral(" 2024-03-31 02:30:00 "), QStringLiteral("2024-03-31 02:30:00")},
        {ado::Date, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)), QStringLiteral("2020-01-02 03:04:05")},
        {ado::Currency, QStringLiteral("1.5"), QStringLiteral("1.5000")},
        {ado::Currency, QStringLiteral("-0.25"), QStringLiteral("-0.2500")},
        {ado::Currency, QStringLiteral("0.00005"), QStringLiteral("0.0000")}, // half to even
        {ado::Currency, QStringLiteral("0.00015"), QStringLiteral("0.0002")},
        {ado::Currency, QStringLiteral("922337203685477.5807"), QStringLiteral("922337203685477.5807")},
        {ado::Currency, QStringLiteral("12"), QStringLiteral("12.0000")},
        {ado::Currency, 0.1, QStringLiteral("0.1000")},
        {ado::VarChar, QStringLiteral("text"), QStringLiteral("text")},
        {ado::Char, QStringLiteral(""), QString("")},
        {ado::LongVarWChar, 17, QStringLiteral("17")},
    };
    for (const auto& c : cases) {
        const QVariant got = toBindValue(SPParameter{QStringLiteral("P"), c.type, 4, c.in}, QStringLiteral("test"));
        EXPECT_EQ(got, c.out) << c.type << " " << c.in.toString().toStdString();
        EXPECT_EQ(got.metaType(), c.out.metaType()) << c.type << " " << c.in.toString().toStdString();
    }
}

TEST(ValueConversion, EmptyNonTextValuesAreNullAndEmptyTextStaysText)
{
    for (const qint32 type : {ado::Integer, ado::SmallInt, ado::Date, ado::Currency}) {
        EXPECT_TRUE(toBindValue(SPParameter{QStringLiteral("P"), type, 4, QString("")}, QString()).isNull()) << type;
        EXPECT_TRUE(toBindValue(SPParameter{QStringLiteral("P"), type, 4, QVariant()}, QString()).isNull()) << type;
    }
    // A null QString (an omitted argument) is empty text too, never NULL.
    for (const QString& empty : {QString(""), QString()}) {
        const QVariant text = toBindValue(SPParameter{QStringLiteral("P"), ado::VarChar, 1, empty}, QString());
        EXPECT_FALSE(text.isNull());
        EXPECT_FALSE(text.toString().isNull());
        EXPECT_EQ(text.toString(), QString(""));
    }
    // An explicit Null value stays Null.
    EXPECT_TRUE(toBindValue(SPParameter{QStringLiteral("P"), ado::VarChar, 1, QVariant()}, QString()).isNull());
}

TEST(ValueConversion, RefusesValuesThatDoNotConvert)
{
    const struct {
        qint32 type;
        QVariant in;
    } cases[] = {
        {ado::Integer, QStringLiteral("abc")},
        {ado::Integer, QStringLiteral("1.5")},
        {ado::Integer, QStringLiteral("12abc")},
        {ado::Integer, QStringLiteral("2147483648")},
        {ado::Integer, 1.5},
        {ado::SmallInt, QStringLiteral("32768")},
        {ado::SmallInt, QStringLiteral("0x10")},
        {ado::Date, QStringLiteral("yesterday")},
        {ado::Date, QStringLiteral("2024-02-30 10:00:00")},
        {ado::Date, QStringLiteral("2024-01-01T10:00:00")},
        {ado::Date, QStringLiteral("2024-01-01 25:00:00")},
        {ado::Date, QStringLiteral("2024-01-01 10:60:00")},
        {ado::Date, QStringLiteral("2023-02-29 10:00:00")},
        {ado::Date, QStringLiteral("2024-1a-01 10:00:00")},
        {ado::Date, QStringLiteral("2024-01-01 10:00:0\u0663")},
        {ado::Currency, QStringLiteral("abc")},
        {ado::Currency, QStringLiteral("1,5")},
        {ado::Currency, QStringLiteral("1.2.3")},
        {ado::Currency, QStringLiteral("99999999999999999999")},
        {ado::Currency, QStringLiteral("-")},
        {999, QStringLiteral("x")},
    };
    for (const auto& c : cases) {
        const qint32 number = failureNumber([&] {
            toBindValue(SPParameter{QStringLiteral("P"), c.type, 4, c.in}, QStringLiteral("test"));
        });
        EXPECT_EQ(number, dataerror::ConversionFailed) << c.type << " " << c.in.toString().toStdString();
    }
}

// ---- Connection texts -------------------------------------------------------------

TEST(ConnectionText, ParsesTheTwoForms)
{
    const ConnectionTarget lite = parseConnectionText(QStringLiteral("sqlite:/var/lib/t s/Tessel.db"));
    EXPECT_EQ(lite.kind, ConnectionTarget::Kind::SQLite);
    EXPECT_EQ(lite.path, QStringLiteral("/var/lib/t s/Tessel.db"));

    const ConnectionTarget pg = parseConnectionText(QStringLiteral("postgresql://tessel@db.example:6543/TesselServer"));
    EXPECT_EQ(pg.kind, ConnectionTarget::Kind::PostgreSQL);
    EXPECT_EQ(pg.host, QStringLiteral("db.example"));
    EXPECT_EQ(pg.port, 6543);
    EXPECT_EQ(pg.user, QStringLiteral("tessel"));
    EXPECT_EQ(pg.database, QStringLiteral("TesselServer"));

    const ConnectionTarget withPw = parseConnectionText(QStringLiteral("postgresql://u:s%40cret@127.0.0.1/d"));
    EXPECT_EQ(withPw.port, 5432);
    EXPECT_EQ(withPw.password, QStringLiteral("s@cret"));
    EXPECT_FALSE(withPw.describe().contains(QLatin1String("s@cret")));
    EXPECT_FALSE(withPw.cacheKey().contains(QLatin1String("s@cret")));
}

TEST(ConnectionText, MalformedTextsFailWithoutRepeatingThemselves)
{
    for (const char* text : {"", "sqlite:", "mysql://u@h/d", "postgresql://h/d", "postgresql://u@/d", "postgresql://u@h:99999/d",
                             "postgresql://u:Pw1234@h", "postgresql://u@h/d?sslmode=off", "Provider=SQLOLEDB.1;Password=Pw1234",
                             "C:\\TesselServer.mdb"}) {
        try {
            parseConnectionText(QString::fromUtf8(text));
            ADD_FAILURE() << "accepted " << text;
        } catch (const ComError& e) {
            EXPECT_EQ(e.number(), error::GenericFailure) << text;
            EXPECT_FALSE(e.description().contains(QLatin1String("Pw1234"))) << text;
        }
    }
}

class ConfiguredConnection : public ::testing::Test {
protected:
    void set(const char* name, const QString& value)
    {
        ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Database"),
                                         QString::fromLatin1(name), RegValueType::String, value),
                  0);
    }
    // An empty file, which SQLite opens as an empty database.
    QString emptyDatabase(const char* name)
    {
        const QString path = home.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
        return path;
    }
    // Opens a connection to the configured database, as a service's first call does.
    static void reach()
    {
        try {
            DataBatch batch;
            batch.Commit();
        } catch (const ComError& e) {
            FAIL() << qPrintable(e.description());
        }
    }
    TempHome home;
};

TEST_F(ConfiguredConnection, DefaultsToTheSQLiteFileOfTheHome)
{
    const ConnectionTarget t = resolveConnection(QString());
    EXPECT_EQ(t.kind, ConnectionTarget::Kind::SQLite);
    EXPECT_EQ(t.path, home::databasePath());
    set("ConMethod", QStringLiteral("7")); // read as the file method, as the settings dialog does
    set("ODBJETFile", QStringLiteral("/data/other.db"));
    EXPECT_EQ(resolveConnection(QString()).path, QStringLiteral("/data/other.db"));
}

// A service keeps the database it started on, once reached, while the
// settings change under it; a program without a hold (the Router, the
// Manager) follows them.
TEST_F(ConfiguredConnection, AHeldDatabaseStaysUntilTheLastHoldEnds)
{
    const auto path = [] { return resolveConnection(QString()).path; };
    const QString first = emptyDatabase("first.db");
    const QString other = emptyDatabase("other.db");
    set("ODBJETFile", first);
    {
        const ConnectionHold service;
        ASSERT_NO_FATAL_FAILURE(reach());
        set("ODBJETFile", other);
        EXPECT_EQ(path(), first);
        {
            const ConnectionHold another;
            EXPECT_EQ(path(), first);
        }
        EXPECT_EQ(path(), first) << "let go with the other hold";
        EXPECT_EQ(configuredConnection().path, other) << "the settings are read as they are";
    }
    EXPECT_EQ(path(), other);
}

// A connection opened before the hold was taken (a program that read the
// database before its service started) reaches the held database too.
TEST_F(ConfiguredConnection, AConnectionOpenBeforeTheHoldReachesItsDatabase)
{
    const auto path = [] { return resolveConnection(QString()).path; };
    const QString first = emptyDatabase("first.db");
    const QString other = emptyDatabase("other.db");
    set("ODBJETFile", first);
    ASSERT_NO_FATAL_FAILURE(reach());
    const ConnectionHold service;
    ASSERT_NO_FATAL_FAILURE(reach());
    set("ODBJETFile", other);
    EXPECT_EQ(path(), first);
}

// A service that never reached its database (a wrong file, a wrong port)
// takes the corrected settings on its next try, and keeps those once reached.
TEST_F(ConfiguredConnection, AHoldThatNeverReachedItsDatabaseTakesTheCorrectedSettings)
{
    const auto path = [] { return resolveConnection(QString()).path; };
    const QString missing = home.filePath(QStringLiteral("missing.db"));
    const QString corrected = emptyDatabase("corrected.db");
    set("ODBJETFile", missing);
    const ConnectionHold service;
    EXPECT_NE(failureNumber([] { DataBatch batch; }), 0) << "the missing file is not reached";
    EXPECT_EQ(path(), missing);
    set("ODBJETFile", corrected);
    EXPECT_EQ(path(), corrected);
    ASSERT_NO_FATAL_FAILURE(reach());
    set("ODBJETFile", missing);
    EXPECT_EQ(path(), corrected) << "the database reached is held";
}

// A failure to reach the configured database names the setting to change
// and the command that changes it.
TEST_F(ConfiguredConnection, AFailureIsToldWhichSettingToChange)
{
    const struct Case {
        const char* method;
        const char* failure;
        const char* names;
    } cases[] = {
        {"0", "the file does not exist.", "tessel-setting set Database ODBJETFile FILE"},
        {"1", "FATAL: password authentication failed for user \"gw\"", "tessel-setting set Database ODBSQLPwd < FILE"},
        {"1", "connection to server at \"db.local\", port 6000 failed: Connection refused",
         "ODBSQLServer (host:port, now db.local:6000)"},
        {"2", "", "tessel-setting set Database NAME VALUE"},
    };
    set("ODBSQLServer", QStringLiteral("db.local:6000"));
    set("ODBSQLUser", QStringLiteral("gw"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        set("ConMethod", QString::fromLatin1(c.method));
        const QString advice = databaseSettingsAdvice(QString::fromUtf8(c.failure));
        EXPECT_TRUE(advice.contains(QLatin1String(c.names))) << advice.toStdString();
    }
}

TEST_F(ConfiguredConnection, PostgreSQLSettingsWithTheStoredPasswordDecrypted)
{
    set("ConMethod", QStringLiteral("1"));
    set("ODBSQLServer", QStringLiteral("db.local,6000"));
    set("ODBSQLPwd", modCryptoFunctions::EncryptString(QStringLiteral("pg secret"), cryptosettings::StorageKey()));
    ConnectionTarget t = configuredConnection();
    EXPECT_EQ(t.kind, ConnectionTarget::Kind::PostgreSQL);
    EXPECT_EQ(t.host, QStringLiteral("db.local"));
    EXPECT_EQ(t.port, 6000);
    EXPECT_EQ(t.database, QStringLiteral("TesselServer"));
    EXPECT_EQ(t.user, QStringLiteral("TesselServer"));
    EXPECT_EQ(t.connectTimeout, 10);
    EXPECT_EQ(t.password, QStringLiteral("pg secret"));

    set("ODBSQLServer", QString());
    set("ODBSQLConTimeout", QStringLiteral("3"));
    t = configuredConnection();
    EXPECT_EQ(t.host, QStringLiteral("localhost"));
    EXPECT_EQ(t.port, 5432);
    EXPECT_EQ(t.connectTimeout, 3);

    set("ODBSQLServer", QStringLiteral("db.local:notaport"));
    EXPECT_EQ(failureNumber([] { configuredConnection(); }), error::GenericFailure);
}

TEST_F(ConfiguredConnection, AChangedSettingsFileTakesEffectOnTheNextCall)
{
    // The settings are kept between calls once their file has aged; every
    // way the file can change is seen on the very next call.
    const QString hive = settings::hiveFilePath(settings::Hive::LocalMachine);
    auto settle = [] { QThread::msleep(1200); };
    auto path = [] { return resolveConnection(QString()).path; };
    set("ODBJETFile", QStringLiteral("/data/first.db"));
    settle();
    EXPECT_EQ(path(), QStringLiteral("/data/first.db"));
    EXPECT_EQ(path(), QStringLiteral("/data/first.db"));

    // Written through the store (the file is replaced).
    set("ODBJETFile", QStringLiteral("/data/other.db"));
    EXPECT_EQ(path(), QStringLiteral("/data/other.db"));
    settle();
    EXPECT_EQ(path(), QStringLiteral("/data/other.db"));

    // Edited in place to the same size, as an editor may.
    {
        QFile file(hive);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        ASSERT_TRUE(bytes.contains("/data/other.db"));
        bytes.replace("/data/other.db", "/data/third.db");
        ASSERT_TRUE(file.seek(0));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    EXPECT_EQ(path(), QStringLiteral("/data/third.db"));
    settle();
    EXPECT_EQ(path(), QStringLiteral("/data/third.db"));

    // Another method.
    set("ConMethod", QStringLiteral("1"));
    set("ODBSQLServer", QStringLiteral("db.local"));
    EXPECT_EQ(resolveConnection(QString()).kind, ConnectionTarget::Kind::PostgreSQL);
    settle();
    EXPECT_EQ(resolveConnection(QString()).host, QStringLiteral("db.local"));

    // Removed: the defaults.
    ASSERT_TRUE(QFile::remove(hive));
    EXPECT_EQ(path(), home::databasePath());

    // Another installation home in the same process.
    {
        TempHome other;
        EXPECT_EQ(path(), home::databasePath());
        EXPECT_TRUE(home::databasePath().startsWith(other.path()));
    }
    EXPECT_EQ(path(), home::databasePath());
}

TEST_F(ConfiguredConnection, OdbcIsRefused)
{
    set("ConMethod", QStringLiteral("2"));
    EXPECT_EQ(failureNumber([] { configuredConnection(); }), error::GenericFailure);
}

// ---- Record set -------------------------------------------------------------------

RecordSet people()
{
    return RecordSet({QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("ConfValue")},
                     {{3, QStringLiteral("carol"), QStringLiteral("2|b")},
                      {1, QStringLiteral("Alice"), QStringLiteral("10|a")},
                      {2, QStringLiteral("bob"), QVariant()},
                      {4, QStringLiteral("O'Neil"), QString("")}});
}

QStringList column(RecordSet& rs, const char* name)
{
    QStringList out;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
        out.append(rs.Field(QString::fromLatin1(name)).isValid() ? rs.Field(QString::fromLatin1(name)).toString()
                                                                  : QStringLiteral("<null>"));
    return out;
}

TEST(RecordSetTest, UnopenedSetFailsWithTheClosedObjectError)
{
    RecordSet rs;
    EXPECT_FALSE(rs.IsOpen());
    EXPECT_EQ(rs.State(), 0);
    const std::function<void()> uses[] = {
        [&] { rs.RecordCount(); }, [&] { rs.Eof(); },       [&] { rs.Bof(); },
        [&] { rs.MoveFirst(); },   [&] { rs.MoveNext(); },  [&] { rs.Field(QStringLiteral("x")); },
        [&] { rs.Field(0); },      [&] { rs.SetSort(QString()); }, [&] { rs.SetFilter(QString()); },
        [&] { rs.FieldCount(); },  [&] { rs.Close(); },
    };
    for (const auto& use : uses)
        EXPECT_EQ(failureNumber(use), error::ObjectClosed);
}

TEST(RecordSetTest, NavigationAndFieldsByNameOrIndex)
{
    RecordSet rs = people();
    EXPECT_EQ(rs.RecordCount(), 4);
    EXPECT_EQ(rs.FieldCount(), 3);
    EXPECT_FALSE(rs.Bof());
    EXPECT_EQ(rs.Field(QStringLiteral("name")).toString(), QStringLiteral("carol"));
    EXPECT_EQ(rs.Field(QStringLiteral("NAME")), rs.Field(1));
    rs.MoveNext();
    rs.MoveNext();
    EXPECT_FALSE(rs.Field(QStringLiteral("ConfValue")).isValid()); // Null
    rs.MoveNext();
    EXPECT_TRUE(rs.Field(QStringLiteral("ConfValue")).isValid()); // empty text is not Null
    EXPECT_EQ(rs.Field(QStringLiteral("ConfValue")).toString(), QString(""));
    rs.MoveNext();
    EXPECT_TRUE(rs.Eof());
    EXPECT_EQ(failureNumber([&] { rs.Field(0); }), dataerror::NoCurrentRecord);
    EXPECT_EQ(failureNumber([&] { rs.MoveNext(); }), dataerror::NoCurrentRecord);
    rs.MovePrevious();
    EXPECT_EQ(rs.Field(QStringLiteral("ID")).toInt(), 4);
    rs.MoveFirst();
    rs.MovePrevious();
    EXPECT_TRUE(rs.Bof());
    EXPECT_EQ(failureNumber([&] { rs.MovePrevious(); }), dataerror::NoCurrentRecord);
    rs.MoveLast();
    EXPECT_EQ(rs.Field(0).toInt(), 4);
    EXPECT_EQ(failureNumber([&] { rs.Field(QStringLiteral("Nope")); }), dataerror::ItemNotFound);
    EXPECT_EQ(failureNumber([&] { rs.Field(3); }), dataerror::ItemNotFound);
    rs.SetField(QStringLiteral("name"), QStringLiteral("Dan"));
    EXPECT_EQ(rs.Field(1).toString(), QStringLiteral("Dan"));
}

// Names that differ only in case find the first of them, however they are
// spelled, in a narrow set and in a wide one.
TEST(RecordSetTest, NamesThatDifferInCaseFindTheFirst)
{
    for (const int extra : {0, 30}) {
        QStringList columns{QStringLiteral("Name"), QStringLiteral("NAME"), QStringLiteral("Code")};
        QVariantList row{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("c")};
        for (int i = 0; i < extra; ++i) {
            columns.append(QStringLiteral("Extra%1").arg(i));
            row.append(i);
        }
        RecordSet rs(columns, {row});
        for (const char* spelling : {"Name", "NAME", "name", "nAmE"})
            EXPECT_EQ(rs.Field(QString::fromLatin1(spelling)).toString(), QStringLiteral("first")) << spelling << extra;
        EXPECT_EQ(rs.Field(QStringLiteral("code")).toString(), QStringLiteral("c")) << extra;
        EXPECT_EQ(failureNumber([&] { rs.Field(QStringLiteral("Nam")); }), dataerror::ItemNotFound) << extra;
    }
}

TEST(RecordSetTest, EmptySetIsAtBothEnds)
{
    RecordSet rs({QStringLiteral("A")}, {});
    EXPECT_EQ(rs.RecordCount(), 0);
    EXPECT_TRUE(rs.Bof());
    EXPECT_TRUE(rs.Eof());
    rs.MoveFirst();
    EXPECT_TRUE(rs.Eof());
    EXPECT_EQ(failureNumber([&] { rs.Field(0); }), dataerror::NoCurrentRecord);
    rs.Close();
    EXPECT_FALSE(rs.IsOpen());
}

TEST(RecordSetTest, AnEndedSetLendsItsValueBlockToTheNextAndLiveSetsKeepTheirRows)
{
    auto make = [](int first, int rows) {
        QVariantList values = RecordSet::ReusableValues();
        EXPECT_TRUE(values.isEmpty());
        for (int i = first; i < first + rows; ++i)
            values << i << QString::number(i);
        return RecordSet(RecordSet::RowMajor{}, {QStringLiteral("N"), QStringLiteral("T")}, std::move(values));
    };
    RecordSet kept = make(0, 3);
    RecordSet copy = kept;
    { RecordSet ended = make(100, 500); }
    EXPECT_GE(RecordSet::ReusableValues().capacity(), 1000);
    { RecordSet ended = make(100, 500); }
    RecordSet next = make(7, 2);
    kept.Close(); // shares its block with the copy: nothing is lent
    EXPECT_EQ(column(copy, "T"), (QStringList{"0", "1", "2"}));
    EXPECT_EQ(column(next, "N"), (QStringList{"7", "8"}));
    EXPECT_EQ(RecordSet::ReusableValues().capacity(), 0);
}

TEST(RecordSetTest, SortOrders)
{
    const struct {
        const char* sort;
        const char* field;
        QStringList want;
    } cases[] = {
        {"Name ASC", "Name", {"Alice", "bob", "carol", "O'Neil"}},
        {"name desc", "Name", {"O'Neil", "carol", "bob", "Alice"}},
        {"ID", "ID", {"1", "2", "3", "4"}},
        // Text order of the stored text: "10|a" before "2|b"; Null first.
        {"ConfValue ASC", "ConfValue", {"<null>", "", "10|a", "2|b"}},
        {"[ConfValue] DESC, ID", "ID", {"3", "1", "4", "2"}},
        {"", "ID", {"3", "1", "2", "4"}},
    };
    for (const auto& c : cases) {
        RecordSet rs = people();
        rs.SetSort(QString::fromLatin1(c.sort));
        EXPECT_EQ(column(rs, c.field), c.want) << c.sort;
    }
    RecordSet rs = people();
    EXPECT_EQ(failureNumber([&] { rs.SetSort(QStringLiteral("Missing ASC")); }), dataerror::ItemNotFound);
}

TEST(RecordSetTest, FilterSelectsRowsAndCountsThem)
{
    const struct {
        const char* filter;
        QStringList ids;
    } cases[] = {
        {"ID = 2", {"2"}},
        {"ID = '2'", {"2"}},
        {"Name = 'ALICE'", {"1"}},
        {"Name = 'O''Neil'", {"4"}},
        {"ConfValue = NULL", {"2"}},
        {"ConfValue <> NULL", {"3", "1", "4"}},
        {"ConfValue = ''", {"4"}},
        {"ID > 1 AND ID < 4", {"3", "2"}},
        {"ID = 1 OR Name = 'bob'", {"1", "2"}},
        {"ID >= 3", {"3", "4"}},
        {"ID <= 1", {"1"}},
        {"", {"3", "1", "2", "4"}},
    };
    for (const auto& c : cases) {
        RecordSet rs = people();
        rs.SetFilter(QString::fromLatin1(c.filter));
        EXPECT_EQ(rs.RecordCount(), c.ids.size()) << c.filter;
        EXPECT_EQ(column(rs, "ID"), c.ids) << c.filter;
    }
    RecordSet rs = people();
    rs.SetFilter(QStringLiteral("ID = 99"));
    EXPECT_EQ(rs.RecordCount(), 0);
    EXPECT_TRUE(rs.Eof());
    rs.SetFilter(QString());
    EXPECT_EQ(rs.RecordCount(), 4);
    for (const char* bad : {"ID", "ID ~ 3", "ID = 'open", "ID = 1 XOR ID = 2", "= 3", "ID = abc"})
        EXPECT_EQ(failureNumber([&] { rs.SetFilter(QString::fromLatin1(bad)); }), dataerror::InvalidArgument) << bad;
    EXPECT_EQ(failureNumber([&] { rs.SetFilter(QStringLiteral("Nope = 1")); }), dataerror::ItemNotFound);
    EXPECT_EQ(rs.RecordCount(), 4); // a refused filter leaves the set as it was
}

TEST(RecordSetTest, FilterAndSortTogether)
{
    RecordSet rs = people();
    rs.SetSort(QStringLiteral("Name DESC"));
    rs.SetFilter(QStringLiteral("ID <> 4"));
    EXPECT_EQ(column(rs, "Name"), (QStringList{"carol", "bob", "Alice"}));
}

// Random texts from the characters that matter to the parsers: each call
// gives a result or the parser's own failure, never a crash.
TEST(ParsersOnRandomInput, GiveAResultOrTheirFailure)
{
    const QString alphabet = QStringLiteral("IDName ='\"#$:;-/*()<>!,.0123456789ANDORNULLascdesc[]\n\t");
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = int(next() % 40);
        for (int k = 0; k < length; ++k)
            text += alphabet[qsizetype(next() % alphabet.size())];

        EXPECT_EQ(sqltext::maskNonCode(text, true).size(), text.size());
        const auto positional = sqltext::toPositional(text);
        EXPECT_LE(positional.sql.size(), text.size());
        sqltext::splitProcedureStatements(text);
        sqltext::isSingleStatement(text);
        sqltext::targetTable(text);

        RecordSet rs = people();
        try {
            rs.SetFilter(text);
            EXPECT_LE(rs.RecordCount(), 4);
        } catch (const ComError& e) {
            EXPECT_TRUE(e.number() == dataerror::InvalidArgument || e.number() == dataerror::ItemNotFound)
                << e.number();
        }
        const qint32 before = rs.RecordCount();
        try {
            rs.SetSort(text); // sorting never changes which rows are seen
            EXPECT_EQ(rs.RecordCount(), before);
        } catch (const ComError& e) {
            EXPECT_TRUE(e.number() == dataerror::InvalidArgument || e.number() == dataerror::ItemNotFound)
                << e.number();
        }
    }
}

} // namespace
} // namespace tessel::test
