// SMSManager over libGammu's emulated phone: a received SMS leaves the phone
// only once the host has stored it, a send carries the network's reference,
// and a phone that goes away is reported and taken back when it returns.
#include "dummyphone.h"
#include "handlink/smsmanager.h"
#include "handlinkfixture.h"
#include "platform/phoneadaptor/gammubackend.h"

#include <QTest>

namespace tessel::test {
namespace {

using handlink::SMSManager;

// Upper limit for a wait on the emulated phone. Waits end as soon as their condition holds, so a
// high value costs time only when a test fails.
constexpr int kPatienceMs = 20000;

// Works without the simulated phone of HandlinkTest: each test gets its own DummyPhone and an
// SMSManager on a Gammu back-end made from that phone's settings.
class GammuManagerTest : public ::testing::Test {
protected:
    // A listing of the emulated phone takes a tenth of a second or more: the
    // checks come no faster than the phone answers.
    void SetUp() override { handlink::setDeviceTimings({300, 100, 300}); }
    // The timings are shared by the whole process, so the defaults have to be put back for the
    // tests that follow.
    void TearDown() override { handlink::setDeviceTimings({}); }

    // Makes a manager that is connected but not yet listening, so a test can attach its handler
    // before any message is offered. The recorder is attached before Connect, to catch what
    // connecting logs. A failed connection is marked with EXPECT because the ASSERT macros return
    // without a value and cannot be used in a function that returns one.
    std::unique_ptr<SMSManager> connected(int sentFolder = 0)
    {
        phoneadaptor::PhoneLibrarySettings settings = dummy.settings(300);
        settings.sentFolder = sentFolder;
        auto manager = std::make_unique<SMSManager>(phoneadaptor::GammuBackend::create(settings));
        log = std::make_unique<LogRecorder>(manager.get());
        EXPECT_TRUE(manager->Connect()) << log->dump();
        return manager;
    }

    DummyPhone dummy;
    // Held by the fixture and not by the test, so it is still there when the test's local manager
    // is destroyed and can take lines logged until then.
    std::unique_ptr<LogRecorder> log;
};

TEST_F(GammuManagerTest, AStoredSmsLeavesThePhoneOnlyAfterTheHostStoredIt)
{
    // Delivered before a manager exists, so the message can only be found by reading what the
    // phone has stored.
    dummy.deliver(QStringLiteral("+6421777001"), QStringLiteral("stored while nobody listened"));
    auto manager = connected();
    QStringList offered;
    std::shared_ptr<handlink::DeleteAnswer> answer;
    QObject::connect(manager.get(), &SMSManager::MessageRecieved, manager.get(),
                     [&](const QString&, const QString& device, const QString& sc, const QString& address,
                         const QString&, const QString& message, bool&) {
                         // Device, service centre, sender and text are joined with bars, so one
                         // comparison checks that each value arrives in its proper argument.
                         offered << device + QLatin1Char('|') + sc + QLatin1Char('|') + address + QLatin1Char('|') +
                                        message;
                         // Keeping the answer beyond the handler is what leaves the message
                         // undecided; the bool argument is not touched.
                         answer = manager->deferAnswer();
                     });
    ASSERT_TRUE(manager->StartListening());
    ASSERT_TRUE(waitUntil([&] { return offered.size() == 1; }, kPatienceMs)) << log->dump();
    EXPECT_EQ(offered[0], QStringLiteral("999999999999999|+6421600600|+6421777001|stored while nobody listened"));
    QTest::qWait(300); // several stored-message checks and polls
    EXPECT_EQ(offered.size(), 1) << "not offered again while its answer is due";
    EXPECT_EQ(dummy.files(1).size(), 1) << "still on the phone until stored";

    // Not stored: it stays, and is offered again.
    std::exchange(answer, nullptr)->send(false);
    ASSERT_TRUE(waitUntil([&] { return offered.size() == 2; }, kPatienceMs)) << log->dump();
    EXPECT_EQ(dummy.files(1).size(), 1);
    // Stored: it goes.
    std::exchange(answer, nullptr)->send(true);
    // Checked without a wait: the file is gone from the phone by the time send returns.
    EXPECT_TRUE(dummy.files(1).isEmpty());
    QTest::qWait(300);
    EXPECT_EQ(offered.size(), 2);
    // Equal counts mean that each stored-message check that was started also ran to its end.
    EXPECT_EQ(log->count(QStringLiteral("Stored message check complete")), log->count(
                  QStringLiteral("Checking device for stored messages, please wait...")));
}

TEST_F(GammuManagerTest, AnSmsThatArrivesWhileListeningIsOfferedOnceAndDeletedWhenStored)
{
    auto manager = connected();
    QStringList offered;
    bool store = true;
    QObject::connect(manager.get(), &SMSManager::MessageRecieved, manager.get(),
                     [&](const QString&, const QString&, const QString&, const QString& address, const QString&,
                         const QString& message, bool& deleteMsg) {
                         offered << address + QLatin1Char('|') + message;
                         // The immediate way to answer: true allows the deletion as soon as the
                         // handler returns, with no deferred answer involved.
                         deleteMsg = store;
                     });
    ASSERT_TRUE(manager->StartListening());
    // The first check has to finish on the empty phone, so that the SMS below counts as one
    // arriving while the manager listens.
    ASSERT_TRUE(log->waitFor(QStringLiteral("Stored message check complete"), 1, kPatienceMs)) << log->dump();
    dummy.deliver(QStringLiteral("+6421777002"), QStringLiteral("Kia ora, see you at 5"));
    ASSERT_TRUE(waitUntil([&] { return !offered.isEmpty(); }, kPatienceMs)) << log->dump();
    EXPECT_EQ(offered, QStringList{QStringLiteral("+6421777002|Kia ora, see you at 5")});
    EXPECT_TRUE(dummy.files(1).isEmpty());
    QTest::qWait(300);
    EXPECT_EQ(offered.size(), 1);
}

TEST_F(GammuManagerTest, ASendLogsTheNetworksReferenceAndLandsInTheSentFolder)
{
    // Folder 2 is named as the sent folder, and the same folder is read back at the end to find
    // the message.
    auto manager = connected(2);
    QString address = QStringLiteral("+64211234567");
    // Ten characters more than the 160 that are sent. SendMessage takes the text by reference and
    // shortens the caller's string, so message.size() goes from 170 to 160, and the copy in the
    // sent folder is compared with the shortened text.
    QString message = QString(170, QLatin1Char('x'));
    QString reference;
    ASSERT_TRUE(manager->SendMessage(address, message, reference)) << log->dump();
    EXPECT_EQ(reference, QStringLiteral("255"));
    EXPECT_EQ(message.size(), 160);
    EXPECT_TRUE(log->has(7, wrapped(QStringLiteral("SMSManager")),
                         QStringLiteral("Reference: 255 was returned by the SC for address : +64211234567")))
        << log->dump();
    // This line may come after SendMessage has returned, so it is waited for, unlike the reference
    // line, which must be there already.
    EXPECT_TRUE(log->waitFor(QStringLiteral("Message Sent"), 1, kPatienceMs));
    const QList<DummyPhone::Message> sent = dummy.folder(2);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].number, address);
    EXPECT_EQ(sent[0].text, message);
}

TEST_F(GammuManagerTest, APhoneThatGoesAwayIsReportedOnceAndTakenBackWhenItReturns)
{
    const QString gone = QStringLiteral("SMS Device disconnected or powered off");
    const QString back = QStringLiteral("SMS device reconnected");
    auto manager = connected();
    ASSERT_TRUE(manager->StartListening());
    ASSERT_TRUE(log->waitFor(QStringLiteral("Stored message check complete"), 1, kPatienceMs)) << log->dump();
    // From here the phone no longer answers; the listener has to notice by itself, without a call
    // from the test.
    dummy.remove();
    ASSERT_TRUE(log->waitFor(gone, 1, kPatienceMs)) << log->dump();
    EXPECT_TRUE(log->has(2, wrapped(QStringLiteral("SMSListener")), gone));
    QString address = QStringLiteral("+64211234567");
    QString message = QStringLiteral("while away");
    QString reference;
    EXPECT_FALSE(manager->SendMessage(address, message, reference));
    EXPECT_EQ(log->lines.last().type, 3);
    // Only the start is compared, as the rest of the line is the reason given for the failure.
    EXPECT_TRUE(log->lines.last().text.startsWith(QStringLiteral("Unable to send message to: +64211234567 due to ")))
        << log->dump();
    // Counted before the phone returns, so the wait below needs one more check than have finished
    // so far: with one done, it waits for the second.
    const qsizetype checksBefore = log->count(QStringLiteral("Stored message check complete"));

    dummy.restore();
    dummy.deliver(QStringLiteral("+6421777003"), QStringLiteral("arrived while away"));
    ASSERT_TRUE(log->waitFor(back, 1, kPatienceMs)) << log->dump();
    EXPECT_TRUE(log->has(5, wrapped(QStringLiteral("SMSListener")), back));
    ASSERT_TRUE(log->waitFor(QStringLiteral("Stored message check complete"), checksBefore + 1, kPatienceMs))
        << "a new stored-message check after the return";
    // Both counts cover the whole test: however many checks ran while the phone was away, one loss
    // and one return were logged.
    EXPECT_EQ(log->count(gone), 1);
    EXPECT_EQ(log->count(back), 1);
}

} // namespace
} // namespace tessel::test
