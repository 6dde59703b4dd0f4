// The phone adaptors over libGammu's emulated phone: what the phone reports,
// its memory by slot, a send, messages as they arrive, and a phone that goes
// away and comes back. Everything runs through the real library.
#include "dummyphone.h"
#include "platform/phoneadaptor/adaptorcodes.h"
#include "platform/phoneadaptor/gammubackend.h"
#include "platform/phoneadaptor/gammuphone.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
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

TEST_F(GammuBackendTest, MessagesAreReadWithTheirCodingAndTheirPartNumbers)
{
    struct Case {
        DummyPhone::Incoming sms;
        SmsEntry expected;
    };
    const auto entry = [](const QString& text, const QString& coding, qint16 ref = 0, qint16 count = 0,
                          qint16 number = 0) {
        SmsEntry e;
        e.Text = text;
        e.DataCoding = coding;
        e.SegmentRef = ref;
        e.SegmentCount = count;
        e.SegmentNum = number;
        return e;
    };
    const QString from = QStringLiteral("+6421777001");
    const QList<Case> cases{
        {{from, QStringLiteral("whole Kōwhai")}, entry(QStringLiteral("whole Kōwhai"), QStringLiteral("UCS2 16-Bit"))},
        {{from, QStringLiteral("second half"), QStringLiteral("050003AB0202")},
         entry(QStringLiteral("second half"), QStringLiteral("UCS2 16-Bit"), 0xAB, 2, 2)},
        {{from, QStringLiteral("first"), QStringLiteral("060804ABCD0301"), QStringLiteral("Default_No_Compression")},
         entry(QStringLiteral("first"), QStringLiteral("7-bit GSM"), qint16(quint16(0xABCD)), 3, 1)},
        // Octets are characters of the single-byte set, as a modem's are.
        {{from, QString::fromLatin1("\xE9\x80\x41\x00\xFF", 5), QString(), QStringLiteral("8bit")},
         entry(QString::fromUtf8("\xC3\xA9\xE2\x82\xAC" "A") + QChar(0) + QChar(0xFF), QStringLiteral("8-Bit Data"))},
        {{from, QString::fromLatin1("\x01\x02", 2), QStringLiteral("050003070201"), QStringLiteral("8bit")},
         entry(QString::fromLatin1("\x01\x02", 2), QStringLiteral("8-Bit Data"), 7, 2, 1)},
    };
    for (const Case& one : cases)
        ASSERT_FALSE(dummy.deliver(one.sms).isEmpty());
    make();
    ASSERT_EQ(sms->Memory().SlotCount(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SmsEntry read;
        sms->Memory().ReadEntry(InboxMemory, qint32(i + 1), read, 1);
        const SmsEntry& want = cases[i].expected;
        SCOPED_TRACE(cases[i].sms.header.toStdString() + " " + cases[i].sms.coding.toStdString());
        EXPECT_EQ(read.Address, from);
        EXPECT_EQ(read.Text, want.Text);
        EXPECT_EQ(read.DataCoding, want.DataCoding);
        EXPECT_EQ(read.SegmentRef, want.SegmentRef);
        EXPECT_EQ(read.SegmentCount, want.SegmentCount);
        EXPECT_EQ(read.SegmentNum, want.SegmentNum);
        EXPECT_EQ(read.IsSegment(), want.SegmentCount > 0);
    }
}

TEST_F(GammuBackendTest, MessagesOnThePhoneAndThoseThatArriveWhileListeningAreAnnouncedEachOnce)
{
    dummy.deliver(QStringLiteral("+6421777001"), QStringLiteral("stored before"));
    make();
    QSignalSpy arrived(sms.get(), &SmsAdaptor::NewMessage);
    sms->StartListening();
    ASSERT_TRUE(arrived.wait(kPatienceMs)) << "the first poll announces what the phone holds";
    dummy.deliver(QStringLiteral("+6421777002"), QStringLiteral("new one"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.size() >= 2; }, kPatienceMs));
    QTest::qWait(500); // several more polls
    ASSERT_EQ(arrived.size(), 2) << "each told once";
    EXPECT_EQ(arrived[0][0].value<SmsEntry>().Text, QStringLiteral("stored before"));
    const auto entry = arrived[1][0].value<SmsEntry>();
    EXPECT_EQ(entry.Text, QStringLiteral("new one"));
    EXPECT_EQ(entry.Address, QStringLiteral("+6421777002"));
    SmsEntry read;
    sms->Memory().ReadEntry(InboxMemory, arrived[1][1].toInt(), read, 1);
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
    // A call as long as a loaded machine makes it, ending once the caller's
    // timer has run.
    PhoneLibrarySettings settings = dummy.settings();
    settings.callTimeoutMs = kPatienceMs;
    backend = GammuBackend::create(settings);
    std::atomic<bool> served{false};
    QTimer::singleShot(0, [&] { served = true; });
    auto sawServed = std::make_shared<std::atomic<bool>>(false);
    EXPECT_TRUE(backend->run([&served, sawServed](gammu::GammuPhone&) {
        const QDeadlineTimer limit(kPatienceMs / 2);
        while (!served && !limit.hasExpired())
            QThread::msleep(1);
        *sawServed = served.load();
    }));
    EXPECT_TRUE(*sawServed) << "the caller's timer ran while the call waited";

    // A phone that does not answer: the call behind it gives up.
    settings.callTimeoutMs = 200;
    backend = GammuBackend::create(settings);
    info = backend->CreatePhoneInfoAdaptor();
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

// A fault drops the connection and the next call makes a new one, without
// the state ever reading other than attached: what came meanwhile is still
// announced. The fault, the return and the delivery happen on the phone's
// own thread, between two of its polls.
TEST_F(GammuBackendTest, AMessageThatArrivesAcrossASilentReconnectIsAnnounced)
{
    dummy.deliver(QStringLiteral("+6421777001"), QStringLiteral("before the fault"));
    make();
    QSignalSpy arrived(sms.get(), &SmsAdaptor::NewMessage);
    sms->StartListening();
    ASSERT_TRUE(arrived.wait(kPatienceMs));
    EXPECT_TRUE(backend->run([this](gammu::GammuPhone& phone) {
        dummy.remove();
        qint32 count = 0;
        EXPECT_NE(phone.messageCount(count), ERR_NONE);
        dummy.restore();
        dummy.deliver(QStringLiteral("+6421777002"), QStringLiteral("during the fault"));
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.size() >= 2; }, kPatienceMs));
    EXPECT_EQ(arrived.last()[0].value<SmsEntry>().Text, QStringLiteral("during the fault"));
}

// A send that its caller gave up on before its turn never goes: the caller
// was told it failed and will send it again.
TEST_F(GammuBackendTest, ASendQueuedBehindASlowCallIsDroppedWhenItsTimeRunsOut)
{
    PhoneLibrarySettings settings = dummy.settings();
    settings.sentFolder = 2;
    settings.callTimeoutMs = 300;
    backend = GammuBackend::create(settings);
    sms = backend->CreateSmsAdaptor();
    auto release = std::make_shared<std::atomic<bool>>(false);
    backend->post([release](gammu::GammuPhone&) {
        const QDeadlineTimer limit(kPatienceMs);
        while (!*release && !limit.hasExpired())
            QThread::msleep(1);
    });
    SmsEntry entry = sms->NewEntry();
    entry.Address = QStringLiteral("+64211234567");
    entry.Text = QStringLiteral("only once");
    EXPECT_EQ(failure([&] { sms->SendEntry(entry); }, *sms), code::CommsFault);
    *release = true;
    // Whatever was queued before this has had its turn once this is done.
    settings.callTimeoutMs = kPatienceMs;
    EXPECT_TRUE(backend->run([](gammu::GammuPhone&) {}));
    EXPECT_TRUE(dummy.files(2).isEmpty()) << "reported failed, so never sent";
}

// A send under way is waited for past the call limit, and what it did is
// what its caller hears: sent once, with the network's reference.
TEST_F(GammuBackendTest, ASendThatOutlastsTheCallLimitIsWaitedForAndSentOnce)
{
    PhoneLibrarySettings settings = dummy.settings();
    settings.sentFolder = 2;
    settings.callTimeoutMs = 1000;
    backend = GammuBackend::create(settings);
    // The phone answers only once the caller's limit has passed.
    auto limitPassed = std::make_shared<std::atomic<bool>>(false);
    QTimer::singleShot(2 * settings.callTimeoutMs, [limitPassed] { *limitPassed = true; });
    GSM_Error result = ERR_UNKNOWN;
    quint8 reference = 0;
    EXPECT_TRUE(backend->run(
        [&, limitPassed](gammu::GammuPhone& phone) {
            const QDeadlineTimer limit(kPatienceMs);
            while (!*limitPassed && !limit.hasExpired())
                QThread::msleep(1);
            result = phone.send(QStringLiteral("+64211234567"), QStringLiteral("only once"), reference);
        },
        GammuBackend::Late::Await));
    EXPECT_TRUE(*limitPassed);
    EXPECT_EQ(result, ERR_NONE);
    EXPECT_EQ(reference, 255);
    EXPECT_EQ(dummy.files(2).size(), 1);
}

// Through the SMS adaptor: a send that the phone is still carrying out when
// the call limit passes is waited for and reported sent, once; reported
// failed, the transport would send it again. The phone is held inside the
// send by its sent-folder copy: a pipe in the place of the copy's file that
// opens only once the test writes to it, after the limit.
TEST_F(GammuBackendTest, AnAdaptorSendThatOutlastsTheCallLimitIsReportedSentOnce)
{
    PhoneLibrarySettings settings = dummy.settings();
    settings.sentFolder = 2;
    settings.callTimeoutMs = 1000;
    const QString sentFolder = dummy.device() + QStringLiteral("/sms/2");
    ASSERT_TRUE(QDir().mkpath(sentFolder));
    const QByteArray copyPath = (sentFolder + QStringLiteral("/1")).toLocal8Bit();
    ASSERT_EQ(::mkfifo(copyPath.constData(), 0600), 0);
    backend = GammuBackend::create(settings);
    sms = backend->CreateSmsAdaptor();
    QSignalSpy sent(sms.get(), &SmsAdaptor::MessageSent);

    // Lets the phone on once the limit has passed and the phone waits.
    bool letGo = false;
    QTimer release;
    release.setInterval(50);
    QObject::connect(&release, &QTimer::timeout, [&] {
        const int writer = ::open(copyPath.constData(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            return; // the phone has not reached the copy yet
        ::close(writer);
        letGo = true;
        release.stop();
    });
    QTimer::singleShot(2 * settings.callTimeoutMs, &release, qOverload<>(&QTimer::start));

    SmsEntry entry = sms->NewEntry();
    entry.Address = QStringLiteral("+64211234567");
    entry.Text = QStringLiteral("only once");
    EXPECT_EQ(failure([&] { sms->SendEntry(entry); }, *sms), 0) << "reported failed while the phone still sent it";
    EXPECT_TRUE(letGo) << "the send did not outlast the call limit";
    EXPECT_EQ(entry.MessageReference, 255);
    QTest::qWait(100);
    EXPECT_EQ(sent.size(), 1);
}

// A message already on the phone is delivered when listening starts, also
// when the first poll announces it while the start-listening call still
// waits for its answer.
TEST_F(GammuBackendTest, AMessageAnnouncedBeforeTheStartOfListeningReturnsIsDelivered)
{
    dummy.deliver(QStringLiteral("+6421777001"), QStringLiteral("stored before"));
    backend = GammuBackend::create(dummy.settings(20));
    sms = backend->CreateSmsAdaptor();
    QSignalSpy arrived(sms.get(), &SmsAdaptor::NewMessage);
    // Seen on the phone's own thread, before its queued announcement is handled.
    auto announced = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(&backend->phone(), &gammu::GammuPhone::messageArrived, &backend->phone(),
                     [announced] { *announced = true; }, Qt::DirectConnection);
    // The start-listening call waits behind this until the caller's loop runs.
    auto callerWaits = std::make_shared<std::atomic<bool>>(false);
    backend->post([callerWaits](gammu::GammuPhone&) {
        const QDeadlineTimer limit(kPatienceMs);
        while (!*callerWaits && !limit.hasExpired())
            QThread::msleep(1);
    });
    bool returned = false;
    bool handledInside = false;
    QTimer::singleShot(0, [&] {
        *callerWaits = true;
        const QDeadlineTimer limit(kPatienceMs);
        while (!*announced && !limit.hasExpired())
            QThread::msleep(1);
        // The announcement is handled before the call's answer.
        QCoreApplication::processEvents();
        handledInside = !returned;
    });
    sms->StartListening();
    returned = true;
    ASSERT_TRUE(handledInside) << "the first poll came after the start of listening returned";
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.size() >= 1; }, 3000)) << "the stored message was lost";
    EXPECT_EQ(arrived[0][0].value<SmsEntry>().Text, QStringLiteral("stored before"));
}

// The phone lock held by this process is a call of its own that its caller
// gave up on and that is still inside the library: the phone did not
// answer. Held by another program, the phone is busy.
TEST_F(GammuBackendTest, APhoneLockHeldByThisProcessMeansNoAnswerAndByAnotherBusy)
{
    PhoneLibrarySettings settings = dummy.settings();
    settings.lockFile = dummy.device() + QStringLiteral("-run/phone.lock");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings.lockFile).absolutePath()));
    {
        QLockFile abandoned(settings.lockFile);
        ASSERT_TRUE(abandoned.tryLock(0));
        const GammuBackend::Description found = GammuBackend::create(settings)->describe();
        EXPECT_FALSE(found.busy);
        EXPECT_FALSE(found.error.isEmpty());
    }
    {
        // A lock file as another live program of this machine leaves it.
        ASSERT_TRUE(DummyPhone::writeLockOfAnotherProgram(settings.lockFile));
        const GammuBackend::Description found = GammuBackend::create(settings)->describe();
        EXPECT_TRUE(found.busy) << found.error.toStdString();
    }
    QFile::remove(settings.lockFile);
    const GammuBackend::Description found = GammuBackend::create(settings)->describe();
    EXPECT_TRUE(found.error.isEmpty()) << found.error.toStdString();
    EXPECT_FALSE(found.busy);
}

// Ending the adaptors and their back-end while the phone is inside a long
// library call does not wait for that call: a window that asked the phone
// never hangs on it, and a service's shutdown ends.
TEST_F(GammuBackendTest, EndingABackEndDoesNotWaitForACallUnderWay)
{
    make();
    info->StartNotifications();
    sms->StartListening();
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    backend->post([release, started, ended](gammu::GammuPhone&) {
        *started = true;
        while (!*release)
            QThread::msleep(1);
        *ended = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started->load(); }, kPatienceMs));
    // Should the end wait after all, the call ends after a while and the
    // order shows it.
    std::thread watchdog([release] {
        const QDeadlineTimer limit(kPatienceMs);
        while (!*release && !limit.hasExpired())
            QThread::msleep(1);
        *release = true;
    });
    info.reset();
    sms.reset();
    backend.reset();
    const bool endedFirst = *ended;
    *release = true;
    watchdog.join();
    EXPECT_FALSE(endedFirst) << "the back-end's end waited for the library";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended->load(); }, kPatienceMs));
}

// A connection that fails names the setting the library did not take.
TEST_F(GammuBackendTest, AFailedConnectionNamesTheSettingTheLibraryRefused)
{
    struct Case {
        QString connection;
        bool deviceThere;
        RefusedSetting refused;
    };
    for (const Case& c : {Case{QStringLiteral("usbx"), true, RefusedSetting::Connection},
                          Case{QStringLiteral("none"), false, RefusedSetting::Device},
                          Case{QStringLiteral("none"), true, RefusedSetting::None}}) {
        SCOPED_TRACE(c.connection.toStdString() + (c.deviceThere ? " device" : " no device"));
        PhoneLibrarySettings settings = dummy.settings();
        settings.connection = c.connection;
        if (!c.deviceThere)
            settings.device += QStringLiteral("-gone");
        backend = GammuBackend::create(settings);
        info = backend->CreatePhoneInfoAdaptor();
        EXPECT_EQ(info->ConnectionState() == state::Attached, c.refused == RefusedSetting::None);
        EXPECT_EQ(backend->refusedSetting(), c.refused);
        EXPECT_EQ(backend->describe().refused, c.refused);
    }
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
