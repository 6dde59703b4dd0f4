// GSMManager sending and listening over its device table: the first free
// outbound device takes a message, inbound devices list and listen.
#include "modemix/engine/smsmessagestatus.h"
#include "modemix/manager/deviceworker.h"
#include "modemix/manager/gsmmanager.h"
#include "modemsim/modemsim.h"
#include "smsengine.h"
#include "smspdus.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::ModemSim;
using tessel::modemsim::StoredMessage;

namespace {

struct Line {
    qint32 type;
    QString source, message;
};

// Two simulated modems stand behind mapped ports 2 and 5. A test writes its settings with
// Configure(), then calls Make(), which builds the manager and connects the recorders, then
// Init(). What the manager signals is collected in lines, statuses and received; the simulators
// show what reached the modems.
class Devices : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (ModemSim* s : {&left, &right})
            ASSERT_TRUE(s->start());
        MapPort(2, left.portName());
        MapPort(5, right.portName());
        WriteGlobal("CommsMode", "1");
        WriteGlobal("TimeOut", "5");
        // One attempt per message: a failed send ends in a status and is not repeated, which the
        // counts from SentBy() rely on.
        WriteGlobal("Retries", "1");
        WriteGlobal("StateChkInterval", "0");
    }

    // The two inserts replace any DeviceName or Direction already in more, so the parameters win.
    // The tests use direction 1 for a device that cannot send, 2 for one that sends but does not
    // listen, and 4 for one that sends.
    void Configure(int port, const QString& name, const QString& direction, QMap<QString, QString> more = {})
    {
        more.insert("DeviceName", name);
        more.insert("Direction", direction);
        WriteDevice(port, more);
    }

    // The recorders are connected before the manager is handed out, so events raised during Init()
    // are caught too. A second call would replace the manager and leave the earlier reference
    // dangling.
    GSMManager& Make()
    {
        GSMManager::Options options;
        options.clock = FastClock();
        // Taken at this moment: a test that wants another prefix source assigns the member before
        // it calls Make().
        options.prefixSource = prefixSource;
        manager = std::make_unique<GSMManager>(options);
        GSMManager* m = manager.get();
        QObject::connect(m, &GSMManager::EventLog, m,
                         [this](const QString&, qint32 type, const QString& source, const QString& message) {
                             lines.append({type, source, message});
                         });
        QObject::connect(m, &GSMManager::MessageStatus, m,
                         [this](const QString&, const QString& device, const QString&, const QString& messageId,
                                const QString&, const QString&, const QString&, const QString& ref, bool,
                                qint32 status) { statuses.append({device, messageId, ref, QString::number(status)}); });
        QObject::connect(m, &GSMManager::MessageRecieved, m,
                         [this](const QString&, const QString& device, const QString&, const QString&, const QString&,
                                const QString&, const QString&, const QString& message, bool& safeStored) {
                             // The bool reference carries the host's answer back to the manager.
                             // The text abcdefgh is answered with false, so that a test can see it
                             // stay on the device.
                             received.append(device + ": " + message);
                             safeStored = message != "abcdefgh";
                         });
        return *m;
    }

    // Returns the manager's immediate answer, such as statQueued or statCommsBusy; the outcome of
    // a queued message arrives later through MessageStatus. Make() must have run, because the
    // manager pointer is used unchecked.
    qint32 Send(const QString& messageId, const QString& address = "+447700900123")
    {
        QString content;
        QString seq = "1";
        return manager->SendMessage("Q", messageId, content, address, "hellohello", seq);
    }

    // Looks for an exact match anywhere in the log since Make(), so it does not tell which call
    // wrote the line.
    bool HasLine(qint32 type, const QString& source, const QString& message) const
    {
        for (const Line& l : lines) {
            if (l.type == type && l.source == source && l.message == message)
                return true;
        }
        return false;
    }

    QString AllLines() const
    {
        QString text;
        // Source and message go into one arg() call, which fills both places at once; in separate
        // calls a %3 inside a source would be taken for a placeholder.
        for (const Line& l : lines)
            text += QStringLiteral("%1 | %2 | %3\n").arg(l.type).arg(l.source, l.message);
        return text;
    }

    static QList<QByteArray> CommandsOf(ModemSim& sim)
    {
        return sim.with([](ModemCore& m) { return m.commandLines(); });
    }

    // Counts the attempts the modem recorded, not the successes: a send command it was scripted to
    // leave unanswered counts too.
    static int SentBy(ModemSim& sim)
    {
        return int(sim.with([](ModemCore& m) { return m.sentMessages().size(); }));
    }

    tessel::test::TempHome home;
    ModemSim left;
    ModemSim right;
    std::function<std::unique_ptr<PrefixSource>()> prefixSource = LocalPrefixes({});
    std::unique_ptr<GSMManager> manager;
    QList<Line> lines;
    QList<QStringList> statuses; // device, message id, reference, status
    QStringList received;
};

const QString kSendManagerOwn = QStringLiteral("Modx Connector: (GSM Manager Class)");

TEST_F(Devices, OneModemSendsAndTheReferenceIsLogged)
{
    Configure(2, "Left", "4");
    GSMManager& m = Make();
    ASSERT_TRUE(m.Init()) << AllLines().toStdString();
    left.with([](ModemCore& c) { c.setNextReference(17); });
    EXPECT_EQ(Send("M1"), statQueued);
    ASSERT_TRUE(PumpUntil([&] { return !statuses.isEmpty(); })) << AllLines().toStdString();
    EXPECT_EQ(statuses[0], (QStringList{"Left", "M1", "17", "1"}));
    EXPECT_TRUE(HasLine(7, kSendManagerOwn, "Reference: 17 was returned by the SC for address: +447700900123"));
    EXPECT_TRUE(m.Shutdown(true));
}

TEST_F(Devices, ABusyFirstDevicePassesTheMessageToTheSecond)
{
    Configure(2, "Left", "4");
    Configure(5, "Right", "2");
    GSMManager& m = Make();
    ASSERT_TRUE(m.Init()) << AllLines().toStdString();
    // Left never answers its send command: it stays busy until its time-out.
    left.with([](ModemCore& c) { c.failNextSends(1, ModemCore::SendFailStage::Command, ""); });
    // Right takes a second to answer, so that its slot is still taken when M3 comes.
    right.with([](ModemCore& c) { c.setSendAnswerDelay(ModemSeconds(20)); });
    // No PumpUntil() runs between the three calls. M1 takes Left's slot, M2 finds it taken and
    // goes to Right, and M3 finds neither free.
    EXPECT_EQ(Send("M1"), statQueued);
    EXPECT_EQ(Send("M2"), statQueued);
    EXPECT_EQ(Send("M3"), statCommsBusy) << "both slots taken: the last device's answer";
    ASSERT_TRUE(PumpUntil([&] { return statuses.size() == 2; })) << AllLines().toStdString();
    EXPECT_EQ(SentBy(right), 1);
    EXPECT_EQ(SentBy(left), 1);
    QStringList outcomes;
    for (const QStringList& s : statuses)
        outcomes.append(s[0] + " " + s[1] + " " + s[3]);
    // The two statuses hang on different waits, Left's time-out and Right's delayed answer, so
    // their order of arrival is not relied on.
    outcomes.sort();
    EXPECT_EQ(outcomes, (QStringList{"Left M1 4", "Right M2 1"}));
    m.Shutdown(true);
}

TEST_F(Devices, ALocalOnlyDeviceLeavesAForeignNumberToTheNext)
{
    // The number +447700900123 does not start with 555, so Left passes it on although its slot is
    // free.
    prefixSource = LocalPrefixes({"555"});
    Configure(2, "Left", "4", {{"LocalNetwork", "1"}});
    Configure(5, "Right", "4");
    GSMManager& m = Make();
    ASSERT_TRUE(m.Init());
    EXPECT_EQ(Send("M1"), statQueued);
    ASSERT_TRUE(PumpUntil([&] { return !statuses.isEmpty(); }));
    EXPECT_EQ(statuses[0][0], "Right");
    EXPECT_EQ(SentBy(left), 0);
    m.Shutdown(true);
}

TEST_F(Devices, WithoutAnOutboundDeviceNothingIsQueued)
{
    // The table holds a device, but none that may send: Init() succeeds and the send is still
    // refused.
    Configure(2, "Left", "1");
    GSMManager& m = Make();
    EXPECT_EQ(Send("M0"), statNoOutboundDevice) << "before Init";
    ASSERT_TRUE(m.Init());
    EXPECT_EQ(Send("M1"), statNoOutboundDevice);
    EXPECT_TRUE(HasLine(1, "GSM Manager Class",
                        "Cannot send any messages. There are no active devices configured to handle outbound messages"));
    m.Shutdown(true);
}

// A prefix source that fails in a way no handler of the local test expects.
class BrokenManagerPrefixes : public PrefixSource {
public:
    // An int does not derive from std::exception, so a handler for that class lets it through.
    QList<PrefixRow> GetPrefixes() override { throw 42; }
};

TEST_F(Devices, AFailureWhileQueueingGivesAFailureNotQueued)
{
    prefixSource = []() -> std::unique_ptr<PrefixSource> { return std::make_unique<BrokenManagerPrefixes>(); };
    Configure(2, "Left", "4");
    GSMManager& m = Make();
    ASSERT_TRUE(m.Init());
    EXPECT_EQ(Send("M1"), statErrorSending);
    bool reported = false;
    for (const Line& l : lines)
        reported = reported || (l.type == 3 && l.source == "Modx Connector: (Com Port Driver)");
    EXPECT_TRUE(reported) << AllLines().toStdString();
    // The condition is never true, so events run for the full six modem seconds: time for a
    // message queued despite the error to show itself.
    PumpUntil([] { return false; }, ModemSeconds(6));
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_EQ(SentBy(left), 0);
    m.Shutdown(true);
}

TEST_F(Devices, StartListeningListsAndListensOnInboundDevicesOnly)
{
    Configure(2, "Left", "2", {{"FlushMemory", "1"}});
    Configure(5, "Right", "1", {{"FlushMemory", "1"}});
    // Stored before the manager exists, so the texts are there to be listed and are not new
    // arrivals. They take indexes 1, 2 and 3.
    right.with([](ModemCore& c) {
        c.storeMessage(StoredMessage::fromPdu(kHelloPdu), false);
        c.storeMessage(StoredMessage::fromPdu(kLettersPdu), false);
        c.storeMessage(StoredMessage::fromPdu(kDigitsPdu), false);
    });
    GSMManager& m = Make();
    ASSERT_TRUE(m.Init());
    EXPECT_TRUE(m.StartListening()) << AllLines().toStdString();

    // The listed messages are offered from the storage walk that follows.
    PumpUntil([&] { return received.size() >= 3; }, 20000);
    EXPECT_EQ(received, (QStringList{"Right: hello", "Right: abcdefgh", "Right: 1234567{x"}));
    const QList<QByteArray> r = CommandsOf(right);
    const qsizetype listing = r.indexOf("AT+CMGL=4");
    ASSERT_GE(listing, 0);
    // Notices are on before the listing, so nothing arriving meanwhile is missed.
    EXPECT_LT(r.indexOf("AT+CNMI=2,1,0,0,0"), listing);
    // Needed beside the order check above: indexOf() gives -1 for a missing command, and -1 is
    // also less than the listing's position.
    EXPECT_GE(r.indexOf("AT+CNMI=2,1,0,0,0"), 0);
    // A command ending in =? asks what the modem supports and is allowed on Left; a listing or a
    // notice setting is not.
    for (const QByteArray& c : CommandsOf(left))
        EXPECT_FALSE(!c.endsWith("=?") && (c.startsWith("AT+CMGL") || c.startsWith("AT+CNMI="))) << c.constData();

    // What the host stored goes from the device; the rest stays.
    ASSERT_TRUE(PumpUntil([&] { return CommandsOf(right).contains("AT+CMGD=3"); }));
    // Index 2 holds abcdefgh, which the recorder answered with false; 1 and 3 were accepted by the
    // host and are deleted.
    EXPECT_EQ(right.with([](ModemCore& c) { return c.store().indexes("SM"); }), QList<int>{2});
    m.Shutdown(true);
}

// A new-message value outside its range, written into the settings by hand:
// the driver takes its default, so the modem still announces new messages,
// and logs the setting's name.
TEST_F(Devices, ANewMessageSettingOutOfRangeTakesItsDefaultAndIsLogged)
{
    Configure(5, "Right", "1", {{"MT", "-1"}});
    GSMManager& m = Make();
    ASSERT_TRUE(m.Init()) << AllLines().toStdString();
    EXPECT_TRUE(m.StartListening()) << AllLines().toStdString();
    // The second value is MT: the 1 here is the default that replaced -1.
    EXPECT_TRUE(CommandsOf(right).contains("AT+CNMI=2,1,0,0,0"));
    EXPECT_TRUE(HasLine(4, "GSM Manager Class",
                        "The setting MT of the GSM device on COM5 is -1, outside the range the device takes; the "
                        "default 1 is used"))
        << AllLines().toStdString();
    right.with([](ModemCore& c) { c.setIndicationsHonoured(true); });
    right.with([](ModemCore& c) { c.receive(StoredMessage::fromPdu(kHelloPdu)); });
    ASSERT_TRUE(PumpUntil([&] { return received.size() >= 1; }, 20000)) << AllLines().toStdString();
    EXPECT_EQ(received, QStringList{"Right: hello"});
    m.Shutdown(true);
}

TEST_F(Devices, StartListeningWithoutAnInboundDeviceIsFalse)
{
    // Direction 2 does not listen, so even after a successful Init() there is no device for
    // StartListening() to work with.
    Configure(2, "Left", "2");
    GSMManager& m = Make();
    EXPECT_FALSE(m.StartListening()) << "before Init";
    ASSERT_TRUE(m.Init());
    EXPECT_FALSE(m.StartListening());
    m.Shutdown(true);
}

} // namespace
