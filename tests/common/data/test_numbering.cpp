// Reply numbering: the counter forms, the reply table, and numbers handed
// out once even when several connections ask at the same moment.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/data/recordedhandler.h"
#include "platform/data/sqldataaccess.h"

#include <QSet>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>

namespace tessel::test {
namespace {

// Every call answers with one Counter row.
struct CounterHandler : RecordedHandler<> {
    // Hides the base version, so a test gives just the counter value and the column name is filled
    // in. An answer without a row has to be set through access->rows instead.
    void answer(const QVariant& value) { RecordedHandler::answer({QStringLiteral("Counter")}, {{value}}); }
};

// Padding only adds zeros and does not cut: 7 becomes "007", 1234 stays "1234". A null counter
// gives empty text.
TEST(NumberingParams, CounterIsPaddedToThreeDigitsOnly)
{
    CounterHandler h;
    const struct {
        QVariant stored;
        QString shown;
    } cases[] = {{7, "007"}, {42, "042"}, {999, "999"}, {1234, "1234"}, {QVariant(), ""}};
    for (const auto& c : cases) {
        h.answer(c.stored);
        EXPECT_EQ(h.handler->GetNMQCounter("6421"), c.shown) << c.stored.toString().toStdString();
    }
    // The handler is shared by the cases, so this is the call of the first one.
    const auto& call = h.access->calls.at(0);
    EXPECT_EQ(call.procedure, QStringLiteral("SMS_GetNMQCounter"));
    ASSERT_EQ(call.params.size(), 1);
    EXPECT_EQ(call.params[0], (SPParameter{"TargetAddress", 200, 255, QStringLiteral("6421")}));

    h.access->rows = std::make_shared<RecordSet>(QStringList{QStringLiteral("Counter")}, QList<QVariantList>{});
    EXPECT_EQ(h.handler->GetNMQCounter("6421"), QString()) << "no row gives the empty text, never 000";
}

// Both writers turn the counter text into a decimal number before sending it: "010" is sent as 10,
// not read as octal 8, and "000" as 0.
TEST(NumberingParams, CounterTextBecomesAPlainNumber)
{
    CounterHandler h;
    const struct {
        const char* given;
        const char* sent;
    } cases[] = {{"000", "0"}, {"010", "10"}, {"007", "7"}, {"5", "5"}, {"123", "123"}};
    for (const auto& c : cases) {
        // Recorded calls add up on the shared handler, so they are cleared to keep the indexes 0
        // and 1 for this case.
        h.access->calls.clear();
        EXPECT_EQ(h.handler->WriteNMQMsgID("6421", c.given, "ABC"), QVariant(true));
        EXPECT_EQ(h.handler->UpdateNMQMsgID("6421", c.given, "00000000000000000000000000000000"), QVariant(true));
        ASSERT_EQ(h.access->calls.size(), 2);
        for (const auto& call : h.access->calls) {
            ASSERT_EQ(call.params.size(), 3);
            EXPECT_EQ(call.params[0], (SPParameter{"TargetAddress", 200, 255, QStringLiteral("6421")}));
            EXPECT_EQ(call.params[1].name, QStringLiteral("Counter"));
            EXPECT_EQ(call.params[1].type, 3);
            EXPECT_EQ(call.params[1].size, 4);
            EXPECT_EQ(call.params[1].value.toString(), QLatin1String(c.sent)) << c.given;
            EXPECT_EQ(call.params[2].type, 129);
            EXPECT_EQ(call.params[2].size, 32);
        }
        EXPECT_EQ(h.access->calls[0].procedure, QStringLiteral("SMS_WriteNMQMsgID"));
        EXPECT_EQ(h.access->calls[1].procedure, QStringLiteral("SMS_UpdateNMQMsgID"));
    }

    h.access->calls.clear();
    // The reader sends "007" unchanged and leaves the comparison to the database, where "007" and
    // "7" find the same record.
    h.handler->GetNMQMsgID("6421", "007");
    const auto& lookup = h.access->calls.at(0);
    EXPECT_EQ(lookup.procedure, QStringLiteral("SMS_GetNMQMsgID"));
    EXPECT_EQ(lookup.params.at(1), (SPParameter{"Counter", 3, 4, QStringLiteral("007")}))
        << "the digits go as they stand in the reply";
}

// A failed read looks the same as nothing found: empty text and no event. A failed write returns
// an invalid QVariant, which differs from a stored false, and logs the error.
TEST(NumberingParams, ReadersIgnoreFailuresWritersReportThem)
{
    CounterHandler h;
    h.access->failure = ComError(error::GenericFailure, QStringLiteral("PostgreSQL"), QStringLiteral("no route"));
    EXPECT_EQ(h.handler->GetNMQCounter("6421"), QString());
    EXPECT_EQ(h.handler->GetNMQMsgID("6421", "001"), QString());
    EXPECT_TRUE(h.log->events.isEmpty());

    EXPECT_FALSE(h.handler->WriteNMQMsgID("6421", "001", "ABC").isValid());
    EXPECT_FALSE(h.handler->UpdateNMQMsgID("6421", "001", "ABC").isValid());
    ASSERT_EQ(h.log->events.size(), 2);
    EXPECT_EQ(h.log->events[0].message, QStringLiteral("[PostgreSQL: -2147467259. no route]"));
}

// ---- On the databases ---------------------------------------------------------

class NumberingTest : public DatabaseTest {};

// Each address has its own counter starting at 001, and one leading "+" is ignored, so "+6421"
// continues the count of "6421". After 999 the next number is 001, which means numbers do come
// round again.
TEST_P(NumberingTest, CountersAdvancePerAddressAndWrap)
{
    auto dh = makeHandler();
    EXPECT_EQ(dh->GetNMQCounter("6421"), QStringLiteral("001"));
    EXPECT_EQ(dh->GetNMQCounter("6421"), QStringLiteral("002"));
    EXPECT_EQ(dh->GetNMQCounter("6499"), QStringLiteral("001"));
    EXPECT_EQ(dh->GetNMQCounter("+6421"), QStringLiteral("003")) << "a leading + is the same number";

    // Setting 998 directly reaches the wrap in two calls: 998 + 1 = 999, then 001.
    exec(QStringLiteral("UPDATE NMQCounter SET Counter = 998 WHERE TargetAddress = '6499'"));
    EXPECT_EQ(dh->GetNMQCounter("6499"), QStringLiteral("999"));
    EXPECT_EQ(dh->GetNMQCounter("6499"), QStringLiteral("001")) << "the counter stays within three digits";
}

// Address and counter together identify a record, so a wrong value for either finds nothing.
// Writing the same pair again replaces the message ID and adds no row, which a counter that wraps
// depends on.
TEST_P(NumberingTest, ReplyFindsTheMessageSentUnderItsNumber)
{
    auto dh = makeHandler();
    EventRecorder log(*dh);
    const QString id = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    const QString other = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
    ASSERT_EQ(dh->WriteNMQMsgID("+6421", "007", id), QVariant(true));
    EXPECT_EQ(dh->GetNMQMsgID("6421", "007"), id) << "replies arrive without the +";
    EXPECT_EQ(dh->GetNMQMsgID("6421", "7"), id);
    EXPECT_EQ(dh->GetNMQMsgID("6421", "008"), QString());
    EXPECT_EQ(dh->GetNMQMsgID("6499", "007"), QString());

    ASSERT_EQ(dh->WriteNMQMsgID("6421", "007", other), QVariant(true)) << "a pair written again is replaced";
    EXPECT_EQ(dh->GetNMQMsgID("6421", "007"), other);
    EXPECT_EQ(rowCount("NMQ"), 1);

    ASSERT_EQ(dh->UpdateNMQMsgID("6421", "007", "00000000000000000000000000000000"), QVariant(true));
    EXPECT_EQ(dh->GetNMQMsgID("6421", "007"), QString()) << "a cleared record answers nothing";

    // Counter 0 is stored as a real value, not treated as missing.
    ASSERT_EQ(dh->WriteNMQMsgID("6421", "000", id), QVariant(true));
    EXPECT_EQ(scalar("SELECT MessageID FROM NMQ WHERE Counter = 0").toString(), id);
    EXPECT_EQ(dh->GetNMQMsgID("6421", "abc"), QString()) << "a number that is no number finds nothing";
    EXPECT_TRUE(log.events.isEmpty());

    // The same kind of bad number gave the reader empty text and no event; the writer returns an
    // invalid value and logs one.
    EXPECT_FALSE(dh->WriteNMQMsgID("6421", "12x", id).isValid());
    EXPECT_EQ(log.events.size(), 1);
}

// Four threads ask 40 times each for the same address, so they compete for one counter. The 160
// numbers stay below 999, so a repeat could not be explained by the wrap.
TEST_P(NumberingTest, ConcurrentCallersNeverShareANumber)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 40;
    const QString connection = connectionText();
    // Guards handedOut, which every thread appends to.
    std::mutex guard;
    QStringList handedOut;
    QList<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads << QThread::create([&] {
            QStringList mine;
            {
                // Each thread makes its own handler and data access, so the callers meet only in
                // the database. The inner block ends the handler before the thread's cached
                // connections are closed.
                DataHandler dh([] { return std::make_unique<SqlDataAccess>(SqlDataAccessOptions{20000}); });
                dh.SetConnectionString(connection);
                for (int i = 0; i < kEach; ++i)
                    mine << dh.GetNMQCounter("6421");
            }
            SqlDataAccess::CloseCachedConnections();
            // Each thread gathers its numbers without the lock and takes it only to append them.
            // Locking around the calls would line the threads up and take away the competition
            // under test.
            std::lock_guard lock(guard);
            handedOut << mine;
        });
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        // The threads use local variables by reference, so they have to finish before the test
        // reads the list or returns.
        ASSERT_TRUE(thread->wait(120000));
        delete thread;
    }
    // This size counts empty answers as well, so failed calls are checked separately below.
    ASSERT_EQ(handedOut.size(), kThreads * kEach);
    EXPECT_FALSE(handedOut.contains(QString())) << "every caller got a number";
    const QSet<QString> distinct(handedOut.begin(), handedOut.end());
    EXPECT_EQ(distinct.size(), kThreads * kEach) << "no number was handed out twice";
    EXPECT_TRUE(distinct.contains(QStringLiteral("001")));
    // 4 * 40 = 160, the last number when none has been skipped.
    EXPECT_TRUE(distinct.contains(QStringLiteral("160")));
}

TESSEL_ON_BOTH_DATABASES(NumberingTest);

} // namespace
} // namespace tessel::test
