// The DataHandler frame over a recording double: parameter lists, the date
// and body rules, the method shapes and the failure report.
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "platform/data/dataerrors.h"
#include "common/data/dbfixture.h"
#include "common/data/framehandler.h"
#include "common/data/recordedhandler.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using Harness = RecordedHandler<FrameHandler>;

// The two failures that the tests below inject. Their numbers appear in the report texts further
// down, -2147467259 for this one and -2147217873 for kIntegrity, and the handler logs them under
// different message types, 7 and 4.
const ComError kBusy(error::GenericFailure, QStringLiteral("SQLite"), QStringLiteral("database is locked"));
const ComError kIntegrity(error::IntegrityViolation, QStringLiteral("PostgreSQL"),
                          QStringLiteral("The statement conflicted with a constraint of table 'Prefixes'."));

TEST(DataHandlerCreation, MapsAMissingComponentToTheInstallationFailure)
{
    // Both numbers must end in the same report. A fatal check leaves the whole test, so a failure
    // on the first number means that the second is not tried.
    for (const qint32 number : {error::CannotCreateObject, qint32(0x8007007Eu)}) {
        try {
            // The handler is given a factory, not an object. The factory throws while the
            // constructor runs it, so the error has to come out of the constructor itself.
            DataHandler dh([number]() -> std::unique_ptr<DataAccess> {
                throw ComError(number, QStringLiteral("loader"), QStringLiteral("missing"));
            });
            FAIL() << "creation succeeded";
        } catch (const ComError& e) {
            // The loader's own number, source and text are all replaced. This line and the next
            // check one 32-bit value in two notations: 2^32 - 20042304 = 4274924992 = 0xFECE2DC0.
            EXPECT_EQ(e.number(), -20042304);
            EXPECT_EQ(e.number(), qint32(0xFECE2DC0u));
            EXPECT_EQ(e.source(), QStringLiteral("Data Handler"));
            EXPECT_EQ(e.description(), QStringLiteral("Cannot instantiate object 'Ledgerly.dll'\r\n\r\n Please "
                                                      "repair this installation or re-install the application."));
        }
    }
}

// The counterpart of the mapping above: number 5 is neither of the two mapped ones, so all three
// fields of the error must reach the caller as they were thrown.
TEST(DataHandlerCreation, PassesOtherFailuresOnUnchanged)
{
    try {
        DataHandler dh([]() -> std::unique_ptr<DataAccess> {
            throw ComError(5, QStringLiteral("loader"), QStringLiteral("Access denied"));
        });
        FAIL() << "creation succeeded";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), 5);
        EXPECT_EQ(e.source(), QStringLiteral("loader"));
        EXPECT_EQ(e.description(), QStringLiteral("Access denied"));
    }
}

TEST(DataHandlerParams, DateRuleAndBodyRule)
{
    struct Case {
        SPParameter got;
        SPParameter want;
    };
    // An empty date goes out as type 200 with size 1, or with the size given as third argument (50
    // here). A filled one goes out as type 7 with size 8, which does not follow its 19 characters.
    // A body is type 203 in either case and its size is the text's length plus one: 0 + 1 = 1,
    // "Hello" 5 + 1 = 6, and the last case 2 + 1 + 1 = 4.
    const Case cases[] = {
        {FrameHandler::DateParam(QStringLiteral("DTReceived"), QString()), quad("DTReceived", 200, 1, QString(""))},
        {FrameHandler::DateParam(QStringLiteral("TransDT"), QString(), 50), quad("TransDT", 200, 50, QString(""))},
        {FrameHandler::DateParam(QStringLiteral("SendDT"), QStringLiteral("2024-02-29 23:59:59")),
         quad("SendDT", 7, 8, QStringLiteral("2024-02-29 23:59:59"))},
        {FrameHandler::BodyParam(QStringLiteral("Body"), QString()), quad("Body", 203, 1, QString())},
        {FrameHandler::BodyParam(QStringLiteral("Body"), QStringLiteral("Hello")), quad("Body", 203, 6, QStringLiteral("Hello"))},
        // Characters as the text counts them: a character beyond the BMP is two.
        {FrameHandler::BodyParam(QStringLiteral("Body"), QString::fromUtf8("\xF0\x9F\x98\x80!")),
         quad("Body", 203, 4, QString::fromUtf8("\xF0\x9F\x98\x80!"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.name, c.want.name);
        EXPECT_EQ(c.got.type, c.want.type) << c.want.name.toStdString();
        EXPECT_EQ(c.got.size, c.want.size) << c.want.name.toStdString();
        // An invalid QVariant also converts to empty text, and Qt takes a null and an empty
        // QString as equal, so this comparison alone would accept a missing value. The type check
        // after it does not, and it also shows that a filled date travels as text although its
        // type is 7.
        EXPECT_EQ(c.got.value.toString(), c.want.value.toString());
        EXPECT_EQ(c.got.value.metaType(), QMetaType::fromType<QString>());
    }
    // The empty date is empty text, never Null.
    EXPECT_FALSE(FrameHandler::DateParam(QStringLiteral("X"), QString()).value.isNull());
}

// A writer hands procedure, parameters and connection text to the data access in one call and asks
// for no record set. The list comparison covers the order of the parameters too.
TEST(DataHandlerShapes, WriterPassesTheListUnchangedOnTheConnectionText)
{
    Harness h;
    h.handler->SetConnectionString(QStringLiteral("sqlite:/somewhere/else.db"));
    EXPECT_EQ(h.handler->ConnectionString(), QStringLiteral("sqlite:/somewhere/else.db"));
    const SPParameters params{quad("ItemID", 3, 4, QStringLiteral("17")), quad("Direction", 129, 1, QStringLiteral("O"))};
    EXPECT_TRUE(h.handler->RunWriter(QStringLiteral("SMS_RemoveSMSItem"), params, QStringLiteral("msg")));
    // Fatal on purpose: the next line takes the first recorded call, which must exist.
    ASSERT_EQ(h.access->calls.size(), 1);
    const auto& call = h.access->calls[0];
    EXPECT_EQ(call.procedure, QStringLiteral("SMS_RemoveSMSItem"));
    EXPECT_EQ(call.connection, QStringLiteral("sqlite:/somewhere/else.db"));
    EXPECT_EQ(call.commandType, 4);
    EXPECT_FALSE(call.recordset);
    EXPECT_EQ(call.params, params);
    // The message "msg" is for the failure report alone, so a call that succeeds logs nothing.
    EXPECT_TRUE(h.log->events.isEmpty());
}

// An empty list must not keep the call from being made.
TEST(DataHandlerShapes, ProcedureWithoutParametersGetsAnEmptyList)
{
    Harness h;
    EXPECT_TRUE(h.handler->RunWriter(QStringLiteral("SMS_ClearEventLog"), {}, QString()));
    ASSERT_EQ(h.access->calls.size(), 1);
    EXPECT_TRUE(h.access->calls[0].params.isEmpty());
}

TEST(DataHandlerShapes, FailureReportTextTypeAndSource)
{
    struct Case {
        ComError failure;
        QString message;
        QString text;
        int type;
    };
    // The report is the caller's message, a colon and the failure in brackets as source, number
    // and description. With an empty message the colon goes as well, and the text starts at the
    // bracket. The busy database is logged as type 7; the constraint failure and the unrelated
    // number 462 are both logged as type 4.
    const Case cases[] = {
        {kBusy, QStringLiteral("Unable to remove SMS item due to a database error"),
         QStringLiteral("Unable to remove SMS item due to a database error: [SQLite: -2147467259. database is locked]"), 7},
        {kBusy, QString(), QStringLiteral("[SQLite: -2147467259. database is locked]"), 7},
        {kIntegrity, QStringLiteral("Unable to add SMS item due to a database error"),
         QStringLiteral("Unable to add SMS item due to a database error: [PostgreSQL: -2147217873. The statement "
                        "conflicted with a constraint of table 'Prefixes'.]"),
         4},
        {ComError(462, QStringLiteral("Remote"), QStringLiteral("gone")), QString(), QStringLiteral("[Remote: 462. gone]"), 4},
    };
    // Checks the shape of the time stamp, not its value, since the clock decides that.
    static const QRegularExpression dateTime(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)"));
    for (const Case& c : cases) {
        // A new harness for each case, so that its log holds this case's event alone.
        Harness h;
        h.access->failure = c.failure;
        EXPECT_FALSE(h.handler->RunWriter(QStringLiteral("SMS_X"), {}, c.message));
        ASSERT_EQ(h.log->events.size(), 1);
        const LoggedEvent& e = h.log->events[0];
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(e.messageType, c.type);
        EXPECT_EQ(e.source, QStringLiteral("Data Handler"));
        EXPECT_TRUE(dateTime.match(e.dateTime).hasMatch()) << e.dateTime.toStdString();
    }
}

// A trapped failure reaches the caller as a result that depends on the method's shape, so callers
// must test for the right one: an empty variant, an unopened set, a null pointer, or false with an
// unopened set.
TEST(DataHandlerShapes, TrappedFailureResults)
{
    Harness h;
    // Set once, the failure stays in force for the four handler calls below.
    h.access->failure = kBusy;

    // The result is an invalid variant, not a variant holding false.
    EXPECT_EQ(h.handler->RunVariantWriter(QStringLiteral("SMS_DeleteConfItem"), {}, QString()), QVariant());

    // The pointer is not null even after a failure, so a caller may ask IsOpen at once. Asking the
    // unopened set for its rows throws ObjectClosed instead of giving zero.
    const RecordSetPtr reader = h.handler->RunReader(QStringLiteral("SMS_GetSMSItem"), {}, QStringLiteral("m"));
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->IsOpen());
    try {
        reader->RecordCount();
        FAIL() << "an unopened record set gave a row count";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), error::ObjectClosed);
    }

    EXPECT_EQ(h.handler->RunReaderOrNothing(QStringLiteral("SMS_ReadConfItem"), {}, QString()), nullptr);

    RecordSetPtr scanned = h.access->rows; // a caller's earlier set is replaced
    EXPECT_FALSE(h.handler->RunQueueScan(scanned, QStringLiteral("SMS_QuerySMSQueue"), {}, QStringLiteral("m")));
    ASSERT_NE(scanned, nullptr);
    // Were the earlier set left in place, a caller that ignores the false result would read old
    // rows as the scan's answer.
    EXPECT_NE(scanned, h.access->rows);
    EXPECT_FALSE(scanned->IsOpen());

    // One event for each of the four handler calls, with or without a message. The ObjectClosed
    // error thrown by the record set itself is not logged.
    EXPECT_EQ(h.log->events.size(), 4);
}

TEST(DataHandlerShapes, SuccessfulResults)
{
    Harness h;
    h.access->rows = std::make_shared<RecordSet>(QStringList{QStringLiteral("A")}, QList<QVariantList>{{1}, {2}});
    EXPECT_EQ(h.handler->RunVariantWriter(QStringLiteral("SMS_DeleteConfItem"), {}, QString()), QVariant(true));
    // Record set pointers are compared here, so the set must be handed on itself, not as a copy of
    // its rows.
    EXPECT_EQ(h.handler->RunReader(QStringLiteral("SMS_GetSMSItem"), {}, QString()), h.access->rows);
    RecordSetPtr scanned;
    EXPECT_TRUE(h.handler->RunQueueScan(scanned, QStringLiteral("SMS_QuerySMSQueue"), {}, QString()));
    EXPECT_EQ(scanned, h.access->rows);
    // Index 1 is the RunReader call, as the variant writer came first. Unlike a plain writer, it
    // asks for a record set.
    EXPECT_TRUE(h.access->calls[1].recordset);
    EXPECT_TRUE(h.log->events.isEmpty());
}

TEST(DataHandlerFreeSql, TestConnectionUsesItsArgumentAndTrapsNothing)
{
    Harness h;
    // A different text from the argument below, so that the check can tell which of the two was
    // used.
    h.handler->SetConnectionString(QStringLiteral("sqlite:/not/this.db"));
    h.handler->TestConnection(QStringLiteral("postgresql://u@h:1/d"));
    ASSERT_EQ(h.access->calls.size(), 1);
    EXPECT_EQ(h.access->calls[0].procedure, QStringLiteral("SMS_EvaluateSQL"));
    EXPECT_EQ(h.access->calls[0].connection, QStringLiteral("postgresql://u@h:1/d"));
    EXPECT_EQ(h.access->calls[0].commandType, 4);
    // The statement travels as the single parameter of a procedure call. The size is fixed at 4096
    // here, while EvaluateSQL sends 4095.
    EXPECT_EQ(h.access->calls[0].params,
              SPParameters{quad("SQLString", 200, 4096, QStringLiteral("SELECT * FROM Configuration"))});

    h.access->failure = kBusy;
    // Unlike the writers and readers above, this throws to the caller and logs nothing, so whoever
    // calls it has to handle the error.
    EXPECT_THROW(h.handler->TestConnection(QString()), ComError);
    EXPECT_TRUE(h.log->events.isEmpty());
}

TEST(DataHandlerFreeSql, EvaluateSQLRunsTheTextOnConnectionStringAndTrapsNothing)
{
    Harness h;
    h.handler->SetConnectionString(QStringLiteral("sqlite:/x.db"));
    EXPECT_EQ(h.handler->EvaluateSQL(QStringLiteral("SELECT 1")), h.access->rows);
    EXPECT_EQ(h.access->calls[0].connection, QStringLiteral("sqlite:/x.db"));
    EXPECT_EQ(h.access->calls[0].params, SPParameters{quad("SQLString", 200, 4095, QStringLiteral("SELECT 1"))});

    h.access->failure = kIntegrity;
    EXPECT_THROW(h.handler->EvaluateSQL(QStringLiteral("SELECT 1")), ComError);
    EXPECT_TRUE(h.log->events.isEmpty());
}

TEST(DataHandlerFreeSql, GetDatabaseVersionJoinsTheFirstRow)
{
    const QStringList columns{QStringLiteral("Release"), QStringLiteral("Version"), QStringLiteral("Revision")};
    struct Case {
        QList<QVariantList> rows;
        qint16 want;
    };
    // The three values are joined as text and then read as a number: 1, 2, 5 give "125". The Null
    // case proves that it is no sum by place value: "1" and "5" give 15, where 100 + 0 + 5 would
    // give 105. Rows after the first are ignored, and no row, or a text that is no number such as
    // "a25", gives 0.
    const Case cases[] = {
        {{{1, 2, 5}}, 125},
        {{{1, 2, 5}, {9, 9, 9}}, 125},
        {{}, 0},
        {{{QStringLiteral("a"), 2, 5}}, 0},
        {{{1, QVariant(), 5}}, 15},
        {{{QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("7")}}, 307},
    };
    for (const Case& c : cases) {
        Harness h;
        h.access->rows = std::make_shared<RecordSet>(columns, c.rows);
        EXPECT_EQ(h.handler->GetDatabaseVersion(QStringLiteral("sqlite:/v.db")), c.want);
        EXPECT_EQ(h.access->calls[0].connection, QStringLiteral("sqlite:/v.db"));
        EXPECT_EQ(h.access->calls[0].params,
                  SPParameters{quad("SQLString", 200, 4095, QStringLiteral("SELECT * FROM Version"))});
    }
}

// The joined text "100200300" is a number but exceeds 32767, the largest qint16. That must be
// error 6, neither a wrapped value nor the 0 that unreadable text gives.
TEST(DataHandlerFreeSql, GetDatabaseVersionThatDoesNotFitIsAnOverflow)
{
    Harness h;
    h.access->rows = std::make_shared<RecordSet>(
        QStringList{QStringLiteral("Release"), QStringLiteral("Version"), QStringLiteral("Revision")},
        QList<QVariantList>{{100, 200, 300}});
    try {
        h.handler->GetDatabaseVersion();
        FAIL() << "no overflow";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), 6);
    }
}

// An unopened set is not the same as an open one without rows: the latter gives version 0, this
// one throws.
TEST(DataHandlerFreeSql, GetDatabaseVersionOnAnUnopenedSetFailsToTheCaller)
{
    Harness h;
    h.access->rows = std::make_shared<RecordSet>();
    EXPECT_THROW(h.handler->GetDatabaseVersion(), ComError);
}

TEST(DataHandlerTransLog, OnlyTheExactTextOneTurnsItOff)
{
    // The stored text is compared as it stands: it is not trimmed ("1 "), not read as a number
    // ("01") and not taken as a truth word ("True"). A missing value counts as not off.
    const struct {
        const char* stored; // nullptr: value missing
        bool off;
    } cases[] = {{"1", true}, {"1 ", false}, {"01", false}, {"True", false}, {"0", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases) {
        // A new home for each case keeps a value written by an earlier one from showing, which the
        // missing-value case depends on.
        TempHome home;
        if (c.stored) {
            ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Database"),
                                             QStringLiteral("TLOff"), RegValueType::String, QString::fromLatin1(c.stored)),
                      0);
        }
        // Made after the value is written, so the test holds whether the object reads it on
        // creation or at the first question.
        Harness h;
        EXPECT_EQ(h.handler->IsTransLogOff(), c.off) << (c.stored ? c.stored : "(missing)");
    }
}

TEST(DataHandlerTransLog, ReadOncePerObject)
{
    TempHome home;
    const QString key = QStringLiteral("Software\\Quillon\\TesselServer\\Database");
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("TLOff"), RegValueType::String,
                                     QStringLiteral("1")),
              0);
    Harness first;
    EXPECT_TRUE(first.handler->IsTransLogOff());
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("TLOff"), RegValueType::String,
                                     QStringLiteral("0")),
              0);
    // The stored value is "0" by now, yet this object keeps the answer it gave before. A changed
    // setting takes effect with the next object, as the second harness shows, so the answer is not
    // shared across the process.
    EXPECT_TRUE(first.handler->IsTransLogOff());
    Harness second;
    EXPECT_FALSE(second.handler->IsTransLogOff());
}

} // namespace
} // namespace tessel::test
