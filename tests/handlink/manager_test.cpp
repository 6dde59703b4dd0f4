// SMSManager through its public interface, over the simulated phone.
#include "handlink/smsmanager.h"
#include "handlinkfixture.h"
#include "platform/com/comerror.h"
#include "platform/phoneadaptor/adaptorcodes.h"

#include <QList>

namespace tessel::test {
namespace {

using handlink::SMSManager;
using phoneadaptor::SimulatedPhone;
namespace code = phoneadaptor::code;
namespace state = phoneadaptor::state;
using Op = SimulatedPhone::Operation;

const QString kPhoneGone = QStringLiteral("The phone is either powered off or disconnected");
const QString kStarted = QStringLiteral("Started listening for SMS device events");
// The stored-message check ends some time after StartListening has returned, so the tests wait for
// this text before they look at what the host received or at what is missing from the log.
const QString kCheckDone = QStringLiteral("Stored message check complete");

struct Received {
    QString dateTime, deviceId, scAddress, address, content, message;
};

// The host's side of MessageRecieved: records each message and answers
// DeleteMsg as told.
class Host {
public:
    // The lambda holds `this`, so a Host must stay where it was built and outlive the last message
    // its manager raises. The `bool&` answer works only over a direct call: manager and Host live
    // on one thread, and the answer is set by the time the signal returns.
    explicit Host(SMSManager& manager)
    {
        QObject::connect(&manager, &SMSManager::MessageRecieved, &manager,
                         [this](const QString& dt, const QString& device, const QString& sc, const QString& address,
                                const QString& content, const QString& message, bool& deleteMsg) {
                             received.append({dt, device, sc, address, content, message});
                             deleteMsg = deleteAnswer(message);
                         });
    }
    // The default answer lets the phone delete everything it offers. A test that expects a message
    // to be kept either replaces this or relies on the message never being offered.
    std::function<bool(const QString&)> deleteAnswer = [](const QString&) { return true; };
    QList<Received> received;
};

class ManagerTest : public HandlinkTest {};

TEST_F(ManagerTest, ConnectFailsAndReportsWhenThePhoneIsNotAttached)
{
    // A new manager is built for each state, so that one failed Connect can't influence the next.
    for (const qint32 phoneState : {state::Removed, state::Disconnected, state::Unknown}) {
        phone->SetConnectionState(phoneState);
        SMSManager manager;
        LogRecorder log(&manager);
        EXPECT_FALSE(manager.Connect()) << phoneState;
        EXPECT_TRUE(log.has(2, wrapped("SMSManager"), kPhoneGone)) << phoneState << log.dump();
        // A failed Connect must leave no notification registered on the phone, and StartListening
        // must then refuse as well.
        EXPECT_EQ(phone->NotifyingAdaptors(), 0);
        EXPECT_FALSE(manager.StartListening());
    }
}

TEST_F(ManagerTest, ConnectWithoutNetworkServiceFailsWithTheServiceReport)
{
    // The phone stays attached here, so the failure comes from the service check alone. That is
    // why the report is expected from SMSListener, and why the phone-gone text must not appear
    // beside it.
    phone->SetNetworkService(false);
    SMSManager manager;
    LogRecorder log(&manager);
    EXPECT_FALSE(manager.Connect());
    EXPECT_TRUE(log.has(2, wrapped("SMSListener"),
                        "SMSStatus: Service not available - Check SMS device is turned on"))
        << log.dump();
    EXPECT_EQ(log.count(kPhoneGone), 0);
}

TEST_F(ManagerTest, ConnectAndStartListeningOnAnAttachedPhone)
{
    SMSManager manager;
    LogRecorder log(&manager);
    ASSERT_TRUE(manager.Connect());
    EXPECT_TRUE(log.has(7, wrapped("SMSListener"), "Client has connected"));
    // Connect registers for notifications only. The adaptor begins to listen with StartListening,
    // so the two counts are checked after separate calls.
    EXPECT_EQ(phone->NotifyingAdaptors(), 1);

    ASSERT_TRUE(manager.StartListening());
    EXPECT_EQ(phone->ListeningAdaptors(), 1);
    EXPECT_TRUE(log.has(7, wrapped("SMSListener"), kStarted));
    EXPECT_TRUE(log.has(6, wrapped("DeviceTimer"), "Waiting 15 seconds for SMS device to initialise"));
    ASSERT_TRUE(log.waitFor(kCheckDone)) << log.dump();
    EXPECT_TRUE(log.has(6, wrapped("SMSListener"), "Checking device for stored messages, please wait..."));
    // A count of zero means something only after the wait above: before the check is over, the
    // line could still come.
    EXPECT_EQ(log.count("Retrieving missed messages"), 0) << "nothing stored";
}

TEST_F(ManagerTest, StartListeningBeforeConnectStartsNothing)
{
    SMSManager manager;
    LogRecorder log(&manager);
    EXPECT_FALSE(manager.StartListening());
    EXPECT_EQ(phone->Calls(Op::StartListening), 0);
    // This waits for something that must not happen: the 200 ms run out when the test passes, and
    // a line logged late within them still fails it.
    EXPECT_FALSE(waitUntil([&] { return !log.lines.isEmpty(); }, 200)) << log.dump();
}

TEST_F(ManagerTest, StoredMessagesAreOfferedAndDeletedOnlyWhenTheHostSaysSo)
{
    // Slots 1 and 4 leave a gap, so the check has to pass over empty slots. The messages are then
    // expected in slot order, "first" before "fourth".
    phone->StoreMessage(1, {"+6421000001", "first", "+6421600600"});
    phone->StoreMessage(4, {"+6421000004", "fourth", "+6421600601"});
    SMSManager manager;
    Host host(manager);
    host.deleteAnswer = [](const QString& message) { return message == QLatin1String("first"); };
    LogRecorder log(&manager);
    ASSERT_TRUE(manager.Connect());
    ASSERT_TRUE(manager.StartListening());
    ASSERT_TRUE(log.waitFor(kCheckDone)) << log.dump();

    ASSERT_EQ(host.received.size(), 2);
    EXPECT_EQ(host.received[0].address, "+6421000001");
    EXPECT_EQ(host.received[0].message, "first");
    EXPECT_EQ(host.received[0].scAddress, "+6421600600");
    EXPECT_EQ(host.received[0].deviceId, phone->DeviceId());
    EXPECT_EQ(host.received[0].content, "Windows-1252");
    EXPECT_FALSE(host.received[0].dateTime.isEmpty());
    EXPECT_EQ(host.received[1].message, "fourth");
    EXPECT_TRUE(log.has(6, wrapped("SMSListener"), "Retrieving missed messages"));
    // Empty slots are skipped without a word.
    for (const LogLine& line : log.lines)
        EXPECT_NE(line.type, 3) << line.text.toStdString();

    EXPECT_FALSE(phone->Slot(1)) << "deleted on the host's answer";
    EXPECT_TRUE(phone->Slot(4)) << "kept: the host did not store it";

    // Phone unplugged and back: one report each way, and a new check reads
    // the kept message again.
    phone->SetConnectionState(state::Removed);
    ASSERT_TRUE(log.waitFor("SMS Device disconnected or powered off"));
    phone->SetConnectionState(state::Attached);
    ASSERT_TRUE(log.waitFor("SMS device reconnected")) << log.dump();
    // The log still holds the line of the first check, so the wait is for a second one; waiting
    // for one would succeed at once, before the phone was read again.
    ASSERT_TRUE(log.waitFor(kCheckDone, 2)) << log.dump();
    // Two messages came from the first check. Slot 1 was deleted and slot 4 kept, so the second
    // check adds just one: 2 + 1 = 3.
    ASSERT_EQ(host.received.size(), 3);
    EXPECT_EQ(host.received[2].message, "fourth");
    EXPECT_EQ(log.count("SMS Device disconnected or powered off"), 1);
}

TEST_F(ManagerTest, ANewMessageIsRaisedAndDeletedOnceStored)
{
    SMSManager manager;
    Host host(manager);
    LogRecorder log(&manager);
    ASSERT_TRUE(manager.Connect());
    ASSERT_TRUE(manager.StartListening());
    // The stored-message check must be over before the message arrives; otherwise the check could
    // pick it up and the new-message path would go untested.
    ASSERT_TRUE(log.waitFor(kCheckDone));

    const qint32 slot = phone->ReceiveMessage("+6427555000", "ping");
    ASSERT_GT(slot, 0);
    ASSERT_TRUE(waitUntil([&] { return host.received.size() == 1; }));
    EXPECT_EQ(host.received[0].message, "ping");
    EXPECT_FALSE(phone->Slot(slot));
}

TEST_F(ManagerTest, AMessageWithoutTextOrSenderIsNotOffered)
{
    phone->StoreMessage(1, {"+6421000001", "", "+6421600600"});
    phone->StoreMessage(2, {"", "no sender", "+6421600600"});
    phone->StoreMessage(3, {"+6421000003", "whole", "+6421600600"});
    SMSManager manager;
    Host host(manager);
    LogRecorder log(&manager);
    ASSERT_TRUE(manager.Connect());
    ASSERT_TRUE(manager.StartListening());
    ASSERT_TRUE(log.waitFor(kCheckDone));
    ASSERT_EQ(host.received.size(), 1);
    EXPECT_EQ(host.received[0].message, "whole");
    // The host would have answered yes to deletion, so both slots still being filled shows that it
    // was never asked about them.
    EXPECT_TRUE(phone->Slot(1) && phone->Slot(2)) << "never deleted unseen";
    for (const char* slot : {"1", "2"})
        EXPECT_TRUE(log.has(4, wrapped("SMSListener"),
                            QStringLiteral("A message without a sender or text in memory slot '%1' was left on the "
                                           "phone")
                                .arg(slot)))
            << slot << log.dump();
}

TEST_F(ManagerTest, SendAppliesTheFooterAndTheLimit)
{
    const QString body200(200, QLatin1Char('a'));
    // The text after "/smf:" is a footer, and body and footer together are held to 160 characters
    // by shortening the body. With a footer of 20, a body of 200 is cut to 140, and 140 + 20 =
    // 160. "See you" with its footer is well below the limit and loses nothing. A footer of a lone
    // "/" adds nothing, so only "plain" goes out.
    struct Case {
        QString message, sent;
    } cases[] = {
        {"Hello there", "Hello there"},
        {body200, body200.left(160)},
        {"See you/smf: -- Tessel", "See you -- Tessel"},
        {body200 + "/smf:" + QString(20, 'f'), body200.left(140) + QString(20, 'f')},
        {"plain/smf:/", "plain"},
    };
    SMSManager manager;
    LogRecorder log(&manager);
    ASSERT_TRUE(manager.Connect());
    int n = 0;
    for (const Case& c : cases) {
        QString address = "+64211234567";
        // SendMessage writes the text it sent back into its argument, so each case passes a copy
        // and keeps its own input intact.
        QString message = c.message;
        QString reference;
        ASSERT_TRUE(manager.SendMessage(address, message, reference)) << log.dump();
        EXPECT_EQ(message, c.sent) << "caller's Message holds what was sent";
        ASSERT_EQ(phone->Sent().size(), ++n);
        const auto sent = phone->Sent().last();
        EXPECT_EQ(sent.Text, c.sent);
        EXPECT_EQ(sent.Address, address);
        EXPECT_EQ(reference, QString::number(sent.Reference));
        EXPECT_TRUE(log.has(7, wrapped("SMSManager"),
                            "Reference: " + reference + " was returned by the SC for address : +64211234567"));
    }
    // n has grown by one with each send, so this waits for one "Message Sent" line per case.
    EXPECT_TRUE(log.waitFor("Message Sent", n));
}

TEST_F(ManagerTest, FailedSendsReportTheirCause)
{
    struct Case {
        const char* name;
        std::function<void(SimulatedPhone&)> arrange;
        // Each cause starts with a space of its own, so the expected log line has two spaces after
        // "due to".
        QString cause;
    } cases[] = {
        {"no service", [](SimulatedPhone& p) { p.SetNetworkService(false); }, " a device error "},
        {"comms fault", [](SimulatedPhone& p) { p.FailNext(Op::SendEntry, code::CommsFault); },
         " a communications fault"},
        {"other adaptor code", [](SimulatedPhone& p) { p.FailNext(Op::SendEntry, 4242); }, " a device error "},
        {"entry refused", [](SimulatedPhone& p) { p.FailNext(Op::NewEntry, code::CommsFault); },
         " a communications fault"},
    };
    for (const Case& c : cases) {
        // Each case gets a new phone, so a fault armed by one case can't reach the next and Sent()
        // starts empty. It has to become the default backend before the manager is built.
        phone = SimulatedPhone::create(5);
        phoneadaptor::setDefaultBackend(phone);
        SMSManager manager;
        LogRecorder log(&manager);
        ASSERT_TRUE(manager.Connect()) << c.name;
        // The fault is set up only after Connect, because a phone without network service would
        // already make Connect fail and SendMessage would never be tested.
        c.arrange(*phone);
        QString address = "+64219999";
        QString message = "text";
        QString reference;
        EXPECT_FALSE(manager.SendMessage(address, message, reference)) << c.name;
        EXPECT_TRUE(phone->Sent().isEmpty()) << c.name;
        EXPECT_TRUE(log.has(3, "SMSManager", "Unable to send message to: +64219999 due to " + c.cause))
            << c.name << "\n"
            << log.dump();
    }
}

TEST_F(ManagerTest, TwoClientsShareOneListener)
{
    // Both managers are on the heap so that the test decides when each one goes.
    auto first = std::make_unique<SMSManager>();
    auto second = std::make_unique<SMSManager>();
    LogRecorder log(second.get());
    ASSERT_TRUE(first->Connect());
    ASSERT_TRUE(first->StartListening());
    ASSERT_TRUE(second->Connect());
    EXPECT_TRUE(second->StartListening());
    EXPECT_EQ(phone->Calls(Op::StartListening), 1) << "the second start starts nothing more";
    EXPECT_EQ(log.count(kStarted), 1);

    // Each client hears the listener.
    Host host(*second);
    // The check was started through the first manager, yet its end is heard by the recorder on the
    // second.
    ASSERT_TRUE(log.waitFor(kCheckDone));
    phone->ReceiveMessage("+6421111", "to both");
    ASSERT_TRUE(waitUntil([&] { return host.received.size() == 1; }));

    // The adaptors stop with the last client.
    first.reset();
    EXPECT_EQ(phone->ListeningAdaptors(), 1);
    second.reset();
    EXPECT_EQ(phone->ListeningAdaptors(), 0);
    EXPECT_EQ(phone->NotifyingAdaptors(), 0);

    // A later manager starts afresh.
    SMSManager third;
    ASSERT_TRUE(third.Connect());
    ASSERT_TRUE(third.StartListening());
    // The phone's call count runs on through the whole test: one start for the shared pair, one
    // for the third manager.
    EXPECT_EQ(phone->Calls(Op::StartListening), 2);
}

TEST_F(ManagerTest, AManagerThatNeverConnectedDoesNotUncountAnother)
{
    SMSManager connected;
    ASSERT_TRUE(connected.Connect());
    {
        // If destroying this manager lowered the client count, the count would fall from 1 to 0.
        // The late manager would then look like the first client and start the adaptors, which the
        // zero calls below rule out.
        SMSManager idle;
    }
    auto late = std::make_unique<SMSManager>();
    ASSERT_TRUE(late->Connect());
    ASSERT_TRUE(late->StartListening());
    EXPECT_EQ(phone->Calls(Op::StartListening), 0) << "two clients: the late one starts nothing";
}

TEST_F(ManagerTest, StartListeningReportsAFailedAdaptorStart)
{
    SMSManager manager;
    LogRecorder log(&manager);
    ASSERT_TRUE(manager.Connect());
    phone->FailNext(Op::StartListening, code::CommsFault);
    EXPECT_FALSE(manager.StartListening());
    EXPECT_EQ(log.count(kStarted), 0);
    // Only the type and source of the report are checked, so its wording may change without
    // breaking this test.
    bool reported = false;
    for (const LogLine& line : log.lines)
        reported |= line.type == 3 && line.source == wrapped("SMSListener");
    EXPECT_TRUE(reported) << log.dump();
}

TEST_F(ManagerTest, QueryStatusNamesThePhoneState)
{
    // A state outside the four named ones, such as 7, gives an empty name, while a failed read
    // gives "Error" even though the phone is attached. The log is not cleared between cases, so
    // each needs a text of its own.
    struct Case {
        qint32 phoneState;
        bool readFails;
        QString text;
    } cases[] = {
        {state::Attached, false, "Attached"},     {state::Removed, false, "Removed"},
        {state::Disconnected, false, "Disconnected"}, {state::Unknown, false, "Unknown"},
        {7, false, ""},                           {state::Attached, true, "Error"},
    };
    SMSManager manager;
    LogRecorder log(&manager);
    // The manager is never connected: QueryStatus has to work without it.
    for (const Case& c : cases) {
        phone->SetConnectionState(c.phoneState);
        if (c.readFails)
            phone->FailNext(Op::ConnectionState, code::CommsFault);
        manager.QueryStatus();
        EXPECT_TRUE(log.has(6, "SMSManager", "Status Query: Current phone state: " + c.text)) << log.dump();
    }
}

TEST_F(ManagerTest, MissingAdaptorsFailCreation)
{
    phone->SetCreatable(false);
    // The adaptors are made in the constructor, so the error comes before any Connect. It is
    // caught by hand because its number is checked too; FAIL is reached only if nothing was
    // thrown.
    try {
        SMSManager manager;
        FAIL() << "created without adaptors";
    } catch (const ComError& failure) {
        EXPECT_EQ(failure.number(), error::CannotCreateObject);
    }
}

} // namespace
} // namespace tessel::test
