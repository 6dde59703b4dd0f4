// The phone adaptors over libGammu's emulated phone: what the phone reports,
// its memory by slot, a send, messages as they arrive, and a phone that goes
// away and comes back. Everything runs through the real library.
#include "dummyphone.h"
#include "platform/phoneadaptor/adaptorcodes.h"
#include "platform/phoneadaptor/gammubackend.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using namespace phoneadaptor;

constexpr int kPatienceMs = 20000;

class GammuBackendTest : public ::testing::Test {
protected:
    void make(int sentFolder = 0)
    {
        PhoneLibrarySettings settings = dummy.settings();
        settings.sentFolder = sentFolder;
        backend = GammuBackend::create(settings);
        sms = backend->CreateSmsAdaptor();
        info = backend->CreatePhoneInfoAdaptor();
    }

    // The last error that the call left when it failed; 0 when it did not fail.
    template <class Call>
    static qint32 failure(const Call& call, const auto& adaptor)
    {
        try {
            call();
        } catch (const ComError& error) {
            EXPECT_EQ(error.number(), code::AdaptorFailed);
            return adaptor.LastError();
        }
        return 0;
    }

    DummyPhone dummy;
    std::shared_ptr<GammuBackend> backend;
    std::unique_ptr<SmsAdaptor> sms;
    std::unique_ptr<PhoneInfoAdaptor> info;
};

TEST_F(GammuBackendTest, ReportsWhatTheEmulatedPhoneSays)
{
    make();
    EXPECT_EQ(info->ConnectionState(), state::Attached);
    PhoneStatus& status = info->Status();
    EXPECT_EQ(status.DeviceId(), QStringLiteral("999999999999999"));
    EXPECT_TRUE(status.NetworkServiceAvailable());
    EXPECT_EQ(status.SignalLevel(), 2) << "the emulated phone has 42 percent";
    EXPECT_EQ(status.BatteryState(), 0);
    EXPECT_TRUE(status.PowerSupplyConnected());
    EXPECT_EQ(info->LastError(), 0);
}

TEST_F(GammuBackendTest, MemorySlotsReadAndDeleteTheMessagesThatArrived)
{
    const QDateTime stamp(QDate(2026, 12, 16), QTime(9, 5, 7), Qt::UTC);
    dummy.deliver(QStringLiteral("+6421777001"), QStringLiteral("first"), stamp);
    dummy.deliver(QStringLiteral("+6421777002"), QStringLiteral("Grüße € second"), stamp.addSecs(60),
                  QStringLiteral("+6421600999"));
    make();
    MessageMemory& memory = sms->Memory();
    EXPECT_EQ(memory.MessageCount(), 2);
    ASSERT_EQ(memory.SlotCount(), 2);
    SmsEntry one;
    SmsEntry two;
    memory.ReadEntry(InboxMemory, 1, one, 1);
    memory.ReadEntry(InboxMemory, 2, two, 1);
    EXPECT_EQ(one.Address, QStringLiteral("+6421777001"));
    EXPECT_EQ(one.Text, QStringLiteral("first"));
    EXPECT_EQ(one.SCAddress, QStringLiteral("+6421600600"));
    EXPECT_EQ(one.SCTimeStamp, QStringLiteral("2026-12-16T09:05:07Z"));
    EXPECT_EQ(two.Address, QStringLiteral("+6421777002"));
    EXPECT_EQ(two.Text, QStringLiteral("Grüße € second"));
    EXPECT_EQ(two.SCAddress, QStringLiteral("+6421600999"));

    memory.DeleteMessage(InboxMemory, 1);
    EXPECT_EQ(dummy.files(1), QStringList{QStringLiteral("2")}) << "only the first left the phone";
    EXPECT_EQ(failure([&] { memory.ReadEntry(InboxMemory, 1, one, 1); }, memory), code::SlotEmpty);
    EXPECT_EQ(failure([&] { memory.ReadEntry(InboxMemory, 7, one, 1); }, memory), code::SlotEmpty);
    EXPECT_EQ(failure([&] { memory.DeleteMessage(InboxMemory, 1); }, memory), code::SlotEmpty);
    // The second keeps its slot while others come and go.
    dummy.deliver(QStringLiteral("+6421777003"), QStringLiteral("third"));
    EXPECT_EQ(memory.MessageCount(), 2);
    memory.ReadEntry(InboxMemory, 2, two, 1);
    EXPECT_EQ(two.Text, QStringLiteral("Grüße € second"));
}

TEST_F(GammuBackendTest, ASentMessageCarriesTheNetworksReferenceAndIsKeptInTheSentFolder)
{
    make(2);
    QSignalSpy sent(sms.get(), &SmsAdaptor::MessageSent);
    SmsEntry entry = sms->NewEntry();
    entry.Address = QStringLiteral("+64211234567");
    entry.Text = QStringLiteral("Meeting at 10, room Kōwhai");
    sms->SendEntry(entry);
    EXPECT_EQ(entry.MessageReference, 255) << "the emulated network's reference";
    EXPECT_TRUE(sent.wait(kPatienceMs));
    const QList<DummyPhone::Message> kept = dummy.folder(2);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].number, entry.Address);
    EXPECT_EQ(kept[0].text, entry.Text);
    EXPECT_EQ(kept[0].reference, QStringLiteral("255"));
    EXPECT_TRUE(dummy.files(1).isEmpty()) << "nothing arrived";
}

TEST_F(GammuBackendTest, WithoutASentFolderNothingIsKept)
{
    make(0);
    SmsEntry entry = sms->NewEntry();
    entry.Address = QStringLiteral("+64211234567");
    entry.Text = QStringLiteral("hello");
    sms->SendEntry(entry);
    EXPECT_EQ(entry.MessageReference, 255);
    EXPECT_TRUE(dummy.files(2).isEmpty());
}

TEST_F(GammuBackendTest, OnlyMessagesThatArriveWhileListeningAreAnnouncedEachOnce)
{
    dummy.deliver(QStringLiteral("+6421777001"), QStringLiteral("stored before"));
    make();
    QSignalSpy arrived(sms.get(), &SmsAdaptor::NewMessage);
    sms->StartListening();
    dummy.deliver(QStringLiteral("+6421777002"), QStringLiteral("new one"));
    ASSERT_TRUE(arrived.wait(kPatienceMs));
    QTest::qWait(500); // several more polls
    ASSERT_EQ(arrived.size(), 1) << "the stored one is the stored-message check's, the new one told once";
    const auto entry = arrived[0][0].value<SmsEntry>();
    EXPECT_EQ(entry.Text, QStringLiteral("new one"));
    EXPECT_EQ(entry.Address, QStringLiteral("+6421777002"));
    SmsEntry read;
    sms->Memory().ReadEntry(InboxMemory, arrived[0][1].toInt(), read, 1);
    EXPECT_EQ(read.Text, entry.Text) << "the slot announced holds the message";

    sms->Stop();
    arrived.clear();
    dummy.deliver(QStringLiteral("+6421777003"), QStringLiteral("not listening"));
    QTest::qWait(500);
    EXPECT_EQ(arrived.size(), 0);
}

TEST_F(GammuBackendTest, APhoneThatGoesAwayIsReportedAndSoIsItsReturn)
{
    make();
    QSignalSpy changes(info.get(), &PhoneInfoAdaptor::ConnectionStateChanged);
    EXPECT_EQ(info->ConnectionState(), state::Attached);
    info->StartNotifications();
    dummy.remove();
    ASSERT_TRUE(changes.wait(kPatienceMs));
    EXPECT_EQ(changes[0][0].toInt(), state::Removed);
    MessageMemory& memory = sms->Memory();
    EXPECT_EQ(failure([&] { memory.MessageCount(); }, memory), code::CommsFault);
    SmsEntry entry = sms->NewEntry();
    entry.Address = QStringLiteral("+64211234567");
    entry.Text = QStringLiteral("nowhere to go");
    EXPECT_EQ(failure([&] { sms->SendEntry(entry); }, *sms), code::CommsFault);

    dummy.restore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() >= 2; }, kPatienceMs));
    EXPECT_EQ(changes[1][0].toInt(), state::Attached);
    EXPECT_EQ(memory.MessageCount(), 0);
    QTest::qWait(300);
    EXPECT_EQ(changes.size(), 2) << "each change told once";
}

// The library's calls block; the caller's thread goes on serving its events
// while one runs, and a call that outlasts its time-out is a communications
// fault, not a hang. The calls asked here are ones the emulated phone answers
// at once: listing its memory takes longer than this time-out under the
// sanitizers.
TEST_F(GammuBackendTest, ACallLetsTheCallersEventsRunAndEndsAtItsTimeOut)
{
    PhoneLibrarySettings settings = dummy.settings();
    settings.callTimeoutMs = 200;
    backend = GammuBackend::create(settings);
    info = backend->CreatePhoneInfoAdaptor();

    std::atomic<bool> served{false};
    QTimer::singleShot(0, [&] { served = true; });
    auto sawServed = std::make_shared<std::atomic<bool>>(false);
    EXPECT_TRUE(backend->run([&served, sawServed](gammu::GammuPhone&) {
        const QDeadlineTimer limit(150);
        while (!served && !limit.hasExpired())
            QThread::msleep(1);
        *sawServed = served.load();
    }));
    EXPECT_TRUE(*sawServed) << "the caller's timer ran while the call waited";

    // A phone that does not answer: the call behind it gives up.
    auto release = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(backend->run([release](gammu::GammuPhone&) {
        const QDeadlineTimer limit(kPatienceMs);
        while (!*release && !limit.hasExpired())
            QThread::msleep(1);
    }));
    PhoneStatus& status = info->Status();
    EXPECT_EQ(failure([&] { status.DeviceId(); }, *info), code::CommsFault);
    *release = true;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        try {
            return status.DeviceId() == QStringLiteral("999999999999999");
        } catch (const ComError&) {
            return false;
        }
    }, kPatienceMs)) << "the phone answers again once free";
}

TEST_F(GammuBackendTest, APhoneThatIsNotThereAtTheStartIsRemoved)
{
    dummy.remove();
    make();
    EXPECT_EQ(info->ConnectionState(), state::Removed);
    EXPECT_EQ(failure([&] { info->Status().DeviceId(); }, *info), code::CommsFault);
    dummy.restore();
    EXPECT_EQ(info->ConnectionState(), state::Attached);
}

} // namespace
} // namespace tessel::test
