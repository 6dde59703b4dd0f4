// The frame and the layer on real databases: SQLite and PostgreSQL.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/data/framehandler.h"
#include "platform/data/adotypes.h"
#include "platform/data/connectionpool.h"
#include "platform/data/dataerrors.h"
#include "platform/data/sqldataaccess.h"
#include "platform/home/installhome.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace tessel::test {
namespace {

// The process's local zone for the scope's life; the one before comes back after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : previous_(qgetenv("TZ")), hadZone_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (hadZone_)
            qputenv("TZ", previous_);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    QByteArray previous_;
    bool hadZone_;
};

class DatabaseFrame : public DatabaseTest {};

TEST_P(DatabaseFrame, GetDatabaseVersionGivesTheSeededVersion)
{
    DataHandler dh;
    EXPECT_EQ(dh.GetDatabaseVersion(), 100);
    EXPECT_EQ(dh.GetDatabaseVersion(connectionText()), 100);
    exec(QStringLiteral("UPDATE Version SET Release = 1, Version = 2, Revision = 5"));
    EXPECT_EQ(dh.GetDatabaseVersion(), 125);
    exec(QStringLiteral("DELETE FROM Version"));
    EXPECT_EQ(dh.GetDatabaseVersion(), 0);
}

// Every program's commits fill the one log; a connection that copied it back
// at SQLite's own 1,000 pages would have all the others read their pages
// anew every few dozen messages. A commit of some 1,100 pages stays in the log.
TEST_P(DatabaseFrame, AConnectionLeavesTheLogUncopiedUpToTheMark)
{
    if (!isSQLite())
        GTEST_SKIP() << "SQLite's write-ahead log only";
    bool reused = false;
    PooledConnection& conn = connectionpool::acquire(resolveConnection(QString()), 5000, reused);
    QSqlQuery query(conn.db);
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE Bulk (Data BLOB)"))) << query.lastError().text().toStdString();
    const QString file = resolveConnection(QString()).path;
    const qint64 before = QFileInfo(file).size();
    ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO Bulk SELECT zeroblob(4000) FROM (WITH RECURSIVE n(i) AS "
                                          "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100) SELECT i FROM n)")))
        << query.lastError().text().toStdString();
    ASSERT_GE(QFileInfo(file + QStringLiteral("-wal")).size(), qint64(1000) * 4096);
    EXPECT_LT(QFileInfo(file).size(), before + 1024 * 1024) << "the log was copied into the database file";
}

TEST_P(DatabaseFrame, EvaluateSQLGivesRowsWithNullApartFromEmptyText)
{
    exec(QStringLiteral("INSERT INTO Configuration (ConfCat, ConfName, ConfValue) VALUES ('C', 'empty', '')"));
    exec(QStringLiteral("INSERT INTO Configuration (ConfCat, ConfName, ConfValue) VALUES ('C', 'null', NULL)"));
    DataHandler dh;
    const RecordSetPtr rs =
        dh.EvaluateSQL(QStringLiteral("SELECT ConfName, ConfValue FROM Configuration WHERE ConfCat = 'C' ORDER BY ConfName"));
    ASSERT_TRUE(rs && rs->IsOpen());
    ASSERT_EQ(rs->RecordCount(), 2);
    // Field names as the schema spells them, on both back-ends.
    EXPECT_EQ(rs->FieldName(0), QStringLiteral("ConfName"));
    EXPECT_EQ(rs->FieldName(1), QStringLiteral("ConfValue"));
    EXPECT_EQ(rs->Field(QStringLiteral("CONFNAME")).toString(), QStringLiteral("empty"));
    EXPECT_TRUE(rs->Field(QStringLiteral("confvalue")).isValid());
    EXPECT_EQ(rs->Field(QStringLiteral("ConfValue")).toString(), QString(""));
    rs->MoveNext();
    EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("null"));
    EXPECT_FALSE(rs->Field(1).isValid());
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
}

TEST_P(DatabaseFrame, TestConnectionReachesTheDatabase)
{
    DataHandler dh;
    EXPECT_NO_THROW(dh.TestConnection(QString()));
    EXPECT_NO_THROW(dh.TestConnection(connectionText()));
}

TEST_P(DatabaseFrame, ValuesTravelBoundAndComeBackAsWritten)
{
    // Texts that would change a statement if they were pasted in, a long
    // body, a date, and texts beyond Latin-1 go through a queue procedure.
    const QString subject = QStringLiteral("it's \\ \"quoted\" '); DELETE FROM SMSQueue; -- :Body ?");
    const QString body = QString::fromUtf8("\xE2\x82\xAC 5 \xE2\x80\x94 \xF0\x9F\x98\x80 ").repeated(1500);
    FrameHandler dh;
    EventRecorder log(dh);
    const SPParameters params{
        FrameHandler::DateParam(QStringLiteral("DTReceived"), QStringLiteral("2024-02-29 23:59:58")),
        FrameHandler::Param(QStringLiteral("Source"), ado::VarChar, 255, QStringLiteral("Test")),
        FrameHandler::Param(QStringLiteral("MessageID"), ado::VarChar, 255, QStringLiteral("ID1")),
        FrameHandler::Param(QStringLiteral("DataCoding"), ado::VarChar, 255, QString()),
        FrameHandler::Param(QStringLiteral("Content"), ado::VarChar, 255, QStringLiteral("Unicode")),
        FrameHandler::Param(QStringLiteral("FromAddress"), ado::VarChar, 255, QStringLiteral("+6421000")),
        FrameHandler::Param(QStringLiteral("FromName"), ado::VarChar, 255, QString()),
        FrameHandler::Param(QStringLiteral("ToAddress"), ado::VarChar, 4096, QStringLiteral("a@b.example")),
        FrameHandler::Param(QStringLiteral("Subject"), ado::VarChar, 255, subject),
        FrameHandler::BodyParam(QStringLiteral("Body"), body),
        FrameHandler::Param(QStringLiteral("RawData"), ado::VarChar, 255, QString()),
        FrameHandler::Param(QStringLiteral("Direction"), ado::Char, 1, QStringLiteral("I")),
        FrameHandler::Param(QStringLiteral("Connector"), ado::SmallInt, 2, QStringLiteral("16")),
        FrameHandler::DateParam(QStringLiteral("SendDT"), QString()),
    };
    ASSERT_TRUE(dh.RunWriter(QStringLiteral("SMS_WriteSMSItem"), params, QStringLiteral("write")))
        << (log.events.isEmpty() ? std::string() : log.events[0].message.toStdString());
    const QString id = scalar(QStringLiteral("SELECT MAX(SMSQID) FROM SMSQueue")).toString();
    const RecordSetPtr rs = dh.RunReader(
        QStringLiteral("SMS_GetSMSItem"), {FrameHandler::Param(QStringLiteral("SMSQID"), ado::Integer, 4, id)}, QString());
    ASSERT_TRUE(rs->IsOpen());
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Field(QStringLiteral("Subject")).toString(), subject);
    EXPECT_EQ(rs->Field(QStringLiteral("Body")).toString(), body);
    EXPECT_EQ(rs->Field(QStringLiteral("DTReceived")).toString(), QStringLiteral("2024-02-29 23:59:58"));
    EXPECT_EQ(rs->Field(QStringLiteral("Connector")).toInt(), 16);
    EXPECT_EQ(rs->Field(QStringLiteral("RawData")).toString(), QString(""));
    EXPECT_FALSE(rs->Field(QStringLiteral("SendDT")).isValid());
    EXPECT_TRUE(log.events.isEmpty());
}

// The layer keeps a procedure's statements prepared and binds each call's
// values afresh, found by their names: callers that give the parameters in
// another order, or a text where the last call had none, get their own
// values stored.
TEST_P(DatabaseFrame, AKeptStatementTakesEachCallsValuesByName)
{
    const struct Case {
        QString subject;
        QString fromName;
        QString body;
        bool reversed;
    } cases[] = {
        {QStringLiteral("first"), QStringLiteral("Ann"), QStringLiteral("short"), false},
        {QString(), QStringLiteral(""), QString::fromUtf8("\xC3\xA9t\xC3\xA9 ").repeated(900), true},
        {QString::fromUtf8("\xE2\x82\xAC").repeated(250), QString(), QString(), false},
        {QStringLiteral("last"), QStringLiteral("Bo"), QStringLiteral(""), true},
    };
    FrameHandler dh;
    EventRecorder log(dh);
    for (const Case& c : cases) {
        SPParameters params{
            FrameHandler::DateParam(QStringLiteral("DTReceived"), QStringLiteral("2024-03-01 10:00:00")),
            FrameHandler::Param(QStringLiteral("Source"), ado::VarChar, 255, QStringLiteral("Test")),
            FrameHandler::Param(QStringLiteral("MessageID"), ado::VarChar, 255, QStringLiteral("ID2")),
            FrameHandler::Param(QStringLiteral("DataCoding"), ado::VarChar, 255, QString()),
            FrameHandler::Param(QStringLiteral("Content"), ado::VarChar, 255, QStringLiteral("Text")),
            FrameHandler::Param(QStringLiteral("FromAddress"), ado::VarChar, 255, QStringLiteral("+6421000")),
            FrameHandler::Param(QStringLiteral("FromName"), ado::VarChar, 255, c.fromName),
            FrameHandler::Param(QStringLiteral("ToAddress"), ado::VarChar, 4096, QStringLiteral("a@b.example")),
            FrameHandler::Param(QStringLiteral("Subject"), ado::VarChar, 255, c.subject),
            FrameHandler::BodyParam(QStringLiteral("Body"), c.body),
            FrameHandler::Param(QStringLiteral("RawData"), ado::VarChar, 255, QString()),
            FrameHandler::Param(QStringLiteral("Direction"), ado::Char, 1, QStringLiteral("I")),
            FrameHandler::Param(QStringLiteral("Connector"), ado::SmallInt, 2, QStringLiteral("16")),
            FrameHandler::DateParam(QStringLiteral("SendDT"), QString()),
        };
        if (c.reversed)
            std::reverse(params.begin(), params.end());
        ASSERT_TRUE(dh.RunWriter(QStringLiteral("SMS_WriteSMSItem"), params, QStringLiteral("write")))
            << (log.events.isEmpty() ? std::string() : log.events[0].message.toStdString());
        const QString id = scalar(QStringLiteral("SELECT MAX(SMSQID) FROM SMSQueue")).toString();
        const RecordSetPtr rs = dh.RunReader(QStringLiteral("SMS_GetSMSItem"),
                                             {FrameHandler::Param(QStringLiteral("SMSQID"), ado::Integer, 4, id)},
                                             QString());
        ASSERT_EQ(rs->RecordCount(), 1);
        // An omitted text is stored as the empty text.
        EXPECT_EQ(rs->Field(QStringLiteral("Subject")).toString(), c.subject) << c.subject.left(20).toStdString();
        EXPECT_EQ(rs->Field(QStringLiteral("FromName")).toString(), c.fromName);
        EXPECT_EQ(rs->Field(QStringLiteral("Body")).toString(), c.body);
        EXPECT_EQ(rs->Field(QStringLiteral("MessageID")).toString(), QStringLiteral("ID2"));
        EXPECT_EQ(rs->Field(QStringLiteral("Connector")).toInt(), 16);
    }
    EXPECT_TRUE(log.events.isEmpty());
}

TEST_P(DatabaseFrame, AProcedureIsFoundAgainAfterTheTextOfItsFirstNameIsGone)
{
    // A caller's name may be a plug-in's literal, whose memory goes when the
    // plug-in is unloaded; the layer must not keep it.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    const QString text = QStringLiteral("SMS_GetSMSQStats");
    auto* borrowed = static_cast<QChar*>(memory);
    std::copy(text.cbegin(), text.cend(), borrowed);
    FrameHandler dh;
    const SPParameters params{FrameHandler::Param(QStringLiteral("Direction"), ado::Char, 1, QStringLiteral("O"))};
    {
        const QString name = QString::fromRawData(borrowed, text.size());
        ASSERT_EQ(dh.Query(name, params)->RecordCount(), 1);
    }
    ASSERT_EQ(munmap(memory, page), 0);
    EXPECT_EQ(dh.Query(text, params)->RecordCount(), 1);
}

// The procedures take "now" from the database: it must be the gateway's
// local time even when the database server runs in another zone.
TEST_P(DatabaseFrame, DatabaseNowIsTheGatewaysLocalTime)
{
    QString dbNow;
    QDateTime localNow;
    {
        // Fourteen hours ahead of UTC, the zone the test cluster was made in.
        const ScopedTimeZone zone("Pacific/Kiritimati");
        DataHandler dh;
        const RecordSetPtr rs = dh.EvaluateSQL(
            isSQLite() ? QStringLiteral("SELECT datetime('now', 'localtime') AS Now")
                       : QStringLiteral("SELECT to_char(LOCALTIMESTAMP, 'YYYY-MM-DD HH24:MI:SS') AS Now"));
        if (rs && rs->IsOpen() && rs->RecordCount() == 1)
            dbNow = rs->Field(QStringLiteral("Now")).toString();
        localNow = QDateTime::currentDateTime();
    }
    const QDateTime parsed = QDateTime::fromString(dbNow, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(parsed.isValid()) << dbNow.toStdString();
    EXPECT_LE(qAbs(parsed.secsTo(QDateTime(localNow.date(), localNow.time()))), 120)
        << "database: " << dbNow.toStdString() << ", gateway: " << localNow.toString(Qt::ISODate).toStdString();
}

TESSEL_ON_BOTH_DATABASES(DatabaseFrame);

class PostgresColumns : public DatabaseTest {};

// Columns come back typed as Qt SQL's driver reads them: whole numbers as
// numbers, exact decimals as their text, dates and times as local-time text,
// Null apart from the empty text. The local zone is fourteen hours ahead of
// UTC, so a time-zoned timestamp shows whether it was turned to local time.
TEST_P(PostgresColumns, ReadAsTheirTypes)
{
    std::optional<ScopedTimeZone> zone(std::in_place, "Pacific/Kiritimati");
    const struct {
        const char* expression;
        QVariant expected;
    } cases[] = {
        {"CAST(2 AS SMALLINT)", 2},
        {"CAST(-2147483647 AS INTEGER)", -2147483647},
        {"CAST(-5 AS BIGINT)", qlonglong(-5)},
        {"COUNT(*)", qulonglong(1)},
        {"CAST(1.5 AS NUMERIC(19,4))", QStringLiteral("1.5000")},
        {"TRUE", true},
        {"CAST(1.25 AS DOUBLE PRECISION)", 1.25},
        {"TIMESTAMP '2024-02-29 23:59:58.5'", QStringLiteral("2024-02-29 23:59:58")},
        {"TIMESTAMP '2024-03-31 02:30:00'", QStringLiteral("2024-03-31 02:30:00")},
        {"TIMESTAMP '0999-01-02 03:04:05'", QStringLiteral("0999-01-02 03:04:05")},
        {"TIMESTAMPTZ '2024-06-01 10:20:30+00'", QStringLiteral("2024-06-02 00:20:30")},
        {"DATE '2024-02-29'", QStringLiteral("2024-02-29")},
        {"TIME '10:20:30.25'", QStringLiteral("10:20:30")},
        {"CAST(NULL AS INTEGER)", QVariant()},
        {"''", QStringLiteral("")},
        {"'Z\xC3\xBCrich \xE2\x82\xAC'", QString::fromUtf8("Z\xC3\xBCrich \xE2\x82\xAC")},
        {"CAST('\\x00ff' AS BYTEA)", QByteArray("\x00\xff", 2)},
    };
    QStringList columns;
    for (const auto& c : cases)
        columns.append(QString::fromUtf8(c.expression) + QStringLiteral(" AS c") + QString::number(columns.size()));
    RecordSetPtr rs;
    {
        DataHandler dh;
        rs = dh.EvaluateSQL(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")));
    }
    zone.reset();
    ASSERT_TRUE(rs && rs->IsOpen());
    ASSERT_EQ(rs->RecordCount(), 1);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QVariant value = rs->Field(qint32(i));
        const QVariant& expected = cases[i].expected;
        EXPECT_EQ(value.isValid(), expected.isValid()) << cases[i].expression;
        EXPECT_EQ(value.metaType(), expected.metaType()) << cases[i].expression << ": " << value.typeName();
        EXPECT_EQ(value, expected) << cases[i].expression << ": " << value.toString().toStdString();
    }
}

// A stored local time that the clock change of the machine's zone skips
// reads back as it was stored, not as nothing.
TEST_P(PostgresColumns, ALocalTimeTheClockSkippedReadsBackAsStored)
{
    RecordSetPtr rs;
    {
        const ScopedTimeZone zone("Europe/Berlin");
        DataHandler dh;
        rs = dh.EvaluateSQL(QStringLiteral("SELECT TIMESTAMP '2024-03-31 02:30:00'"));
    }
    ASSERT_TRUE(rs && rs->IsOpen());
    EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("2024-03-31 02:30:00"));
}

INSTANTIATE_TEST_SUITE_P(Db, PostgresColumns, ::testing::Values(Backend::PostgreSQL),
                         [](const auto& info) { return backendName(info.param); });

} // namespace
} // namespace tessel::test
