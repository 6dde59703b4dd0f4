// GSMManager: the device table, one worker thread per modem, and the event
// relay, against simulated modems on pseudo-terminals.
#include "engineaccess.h"
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "modemix/engine/smsmessagestatus.h"
#include "modemix/manager/deviceworker.h"
#include "modemix/manager/drivermarker.h"
#include "modemix/manager/gsmmanager.h"
#include "modemix/serial/termiosport.h"
#include "modemsim/modemsim.h"
#include "modemtesting.h"
#include "support/testenv.h"

#include <QMap>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::ModemSim;
using tessel::modemsim::Rule;
using tessel::modemsim::StoredMessage;

namespace {

// One log event as a handler receives it. The first argument of the signal is not kept.
struct ManagerLine {
    qint32 type;
    QString source;
    QString message;
};

// Holds two simulators and the manager under test, and collects what the manager's signals bring.
// A test maps and configures its ports first, then calls Make and Init, because the settings have
// to be in place when Init reads them.
class Manager : public ::testing::Test {
public:
    void SetUp() override
    {
        for (ModemSim* s : {&left, &right})
            ASSERT_TRUE(s->start());
        // Selects the configured devices. A test of automatic probing writes 0 over it before it
        // calls Init.
        WriteGlobal("CommsMode", "1");
    }

    // Values are stored just as given, so a PIN has to be passed in its encrypted form. The name
    // is inserted after the others and replaces a DeviceName that more may contain.
    void Configure(int port, const QString& name, const QMap<QString, QString>& more = {})
    {
        QMap<QString, QString> values = more;
        values.insert("DeviceName", name);
        WriteDevice(port, values);
    }

    // The two modems on COM2 and COM7.
    void ConfigureLeftAndRight()
    {
        MapPort(2, left.portName());
        MapPort(7, right.portName());
        Configure(2, "Left");
        Configure(7, "Right");
    }

    // msPerSecond is the real time that stands for one second of the driver. At 50 the driver runs
    // twenty times faster, so a wait of 20 seconds takes one. A larger value leaves more room
    // between events that must not run into each other.
    GSMManager& Make(int msPerSecond = 50)
    {
        GSMManager::Options options;
        options.clock = FastClock(msPerSecond);
        // Counts the requests to end the process, as carrying them out would end the test run.
        options.endProcess = [this] { ++endProcessCalls; };
        manager = std::make_unique<GSMManager>(options);
        // The manager is also the context object, so the handlers run on its thread and are
        // disconnected when it is destroyed.
        QObject::connect(manager.get(), &GSMManager::EventLog, manager.get(),
                         [this](const QString&, qint32 type, const QString& source, const QString& message) {
                             lines.append({type, source, message});
                         });
        QObject::connect(manager.get(), &GSMManager::DeviceFound, manager.get(),
                         [this](const QString& maker, const QString& model, const QString&, const QString&,
                                const QString& port) { found.append(maker + "/" + model + "/" + port); });
        QObject::connect(manager.get(), &GSMManager::ComPortFound, manager.get(),
                         [this](qint16 port) { portsFound.append(port); });
        return *manager;
    }

    // Looks for an exact match of type, source and whole message. Tests that know just a part of
    // the text search AllLines or go through the lines themselves.
    bool Has(qint32 type, const QString& source, const QString& message) const
    {
        for (const ManagerLine& l : lines) {
            if (l.type == type && l.source == source && l.message == message)
                return true;
        }
        return false;
    }

    QString AllLines() const
    {
        QString text;
        for (const ManagerLine& l : lines)
            text += QStringLiteral("%1 | %2 | %3\n").arg(l.type).arg(l.source, l.message);
        return text;
    }

    // Runs fn where the worker of this entry lives and hands back its result. The entry must still
    // have a proxy: it is null for a modem that was dropped during Init. The result should be a
    // copy and not a reference into the engine, which belongs to the worker's thread.
    template <class Fn>
    auto OnWorker(size_t entry, Fn&& fn)
    {
        return manager->DeviceTable().at(entry).Proxy->Call(std::forward<Fn>(fn));
    }

    // Declared first, so the temporary home outlives the simulators and the manager, which are
    // destroyed before it.
    tessel::test::TempHome home;
    ModemSim left;
    ModemSim right;
    std::unique_ptr<GSMManager> manager;
    QList<ManagerLine> lines;
    QStringList found;
    QList<qint16> portsFound;
    int endProcessCalls = 0;
};

// The three sources a handler can meet here: the manager's own lines, lines relayed from a worker,
// whose source is wrapped in the same way, and the bare name that goes with the final failures of
// Init.
const QString kOwn = QStringLiteral("Modx Connector: (GSM Manager Class)");
const QString kWorker = QStringLiteral("Modx Connector: (Com Port Driver)");
const QString kPlain = QStringLiteral("GSM Manager Class");

TEST_F(Manager, NewManagerDefaults)
{
    GSMManager& m = Make();
    EXPECT_TRUE(m.IsRunning());
    EXPECT_EQ(m.LoggingMode(), 2);
    EXPECT_EQ(m.SendTimeOut(), 20);
    EXPECT_EQ(m.RetryCount(), 3);
    m.SetSendTimeOut(5);
    EXPECT_EQ(m.SendTimeOut(), 5);
    // Entry 0 is there before a device is loaded, and devices count from 1. An empty table
    // therefore has the size 1, which the tests below use to check that the workers are gone.
    EXPECT_EQ(m.DeviceTable().size(), 1u);
}

TEST_F(Manager, TwoModemsComeUpEachOnAThreadOfItsOwn)
{
    ConfigureLeftAndRight();
    GSMManager& m = Make();
    ASSERT_TRUE(m.Init()) << AllLines().toStdString();

    const auto& table = m.DeviceTable();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[1].Port, 2);
    EXPECT_EQ(table[2].Port, 7);
    // Place 0 holds the test's own thread, so the other two keep their table index and can be
    // compared with it.
    QThread* threads[3] = {QThread::currentThread(), nullptr, nullptr};
    for (size_t i : {1u, 2u}) {
        EXPECT_TRUE(table[i].PortOpen);
        EXPECT_TRUE(table[i].Active);
        EXPECT_EQ(table[i].Direction, 4);
        // Asked through the proxy, so the answer comes from the thread that owns the engine.
        EXPECT_EQ(OnWorker(i, [](ThreadProxy& p) { return p.MyIndex(); }), qint16(i));
        threads[i] = OnWorker(i, [](ThreadProxy&) { return QThread::currentThread(); });
        EXPECT_TRUE(OnWorker(i, [](ThreadProxy& p) { return GSMCommTestAccess::StateTimerRunning(p.Engine()); }));
    }
    EXPECT_NE(threads[1], threads[0]);
    EXPECT_NE(threads[2], threads[0]);
    EXPECT_NE(threads[1], threads[2]);

    // The order is fixed, because the modems are brought up one after the other in the order of
    // the table.
    EXPECT_EQ(portsFound, (QList<qint16>{2, 7}));
    EXPECT_EQ(found, (QStringList{"TESSELSIM/GSM Modem Simulator/COM2", "TESSELSIM/GSM Modem Simulator/COM7"}));
    EXPECT_TRUE(Has(6, kOwn, "COM port 2 found"));
    EXPECT_TRUE(Has(6, kOwn, "Compatible GSM device found: GSM Modem Simulator on COM7"));
    EXPECT_TRUE(Has(7, kWorker, "COM2 Settings: 9600,N,8,1")) << AllLines().toStdString();
    for (ModemSim* s : {&left, &right})
        EXPECT_TRUE(s->with([](ModemCore& m) { return m.commandLines().contains("AT+CPMS=\"SM\""); }));

    EXPECT_TRUE(m.Shutdown(true));
    EXPECT_EQ(m.DeviceTable().size(), 1u);
    // A terminal that is still held cannot be opened a second time, so opening it here shows that
    // the worker let go of it. The function given to the port ignores the number and leads to the
    // left modem.
    TermiosSerialPort again([this](int) { return left.portName(); });
    EXPECT_NO_THROW(again.Open(2, "9600,N,8,1", 0, true)) << "the port is free after Shutdown";
}

TEST_F(Manager, ExpectedFailuresOfInit)
{
    // arrange prepares the devices, plainLine is the manager's final word, and workerLine is the
    // reason a worker gives before that. The manager's line alone does not tell which device
    // failed or why.
    const struct {
        const char* name;
        std::function<void(Manager&)> arrange;
        QString plainLine;
        QString workerLine; // empty: none expected
    } cases[] = {
        {"nothing configured", [](Manager&) {}, "No GSM devices have been configured for use", {}},
        {"port not mapped", [](Manager& t) { t.Configure(5, "Five"); }, "Unable to find any available Com ports",
         "8002. COM5: Invalid port number"},
        {"disabled", [](Manager& t) {
             MapPort(2, t.left.portName());
             t.Configure(2, "Off", {{"Enabled", "0"}});
         },
         "Unable to find any available Com ports", {}},
        {"silent modem", [](Manager& t) {
             MapPort(2, t.left.portName());
             t.Configure(2, "Mute");
             t.left.with([](ModemCore& m) { m.setSilent(true); });
         },
         "Unable to find any compatible GSM Modems attached to the system", "[Mute-COM2] PIN status query failed"},
    };
    for (const auto& c : cases) {
        // A new home in each round, so no device of the previous case is still configured. The
        // mode has to be written again, because the one from SetUp is in the other home.
        tessel::test::TempHome fresh;
        WriteGlobal("CommsMode", "1");
        lines.clear();
        c.arrange(*this);
        // The simulator keeps its command list over the rounds, so a port that stays closed shows
        // as an unchanged count and not as an empty list.
        const qsizetype before = left.with([](ModemCore& m) { return m.commandLines().size(); });
        GSMManager& m = Make();
        EXPECT_FALSE(m.Init()) << c.name;
        EXPECT_TRUE(Has(1, kPlain, c.plainLine)) << c.name << "\n" << AllLines().toStdString();
        // True from the start if no line is expected; otherwise the loop has to find it.
        bool workerLineSeen = c.workerLine.isEmpty();
        for (const ManagerLine& l : lines)
            workerLineSeen = workerLineSeen || (l.source == kWorker && l.message == c.workerLine);
        EXPECT_TRUE(workerLineSeen) << c.name << "\n" << AllLines().toStdString();
        EXPECT_EQ(m.DeviceTable().size(), 1u) << "every worker is gone again";
        if (QByteArray(c.name) == "disabled") {
            EXPECT_EQ(left.with([](ModemCore& m) { return m.commandLines().size(); }), before)
                << "a disabled device's port is never opened";
        }
        // Destroyed inside the round, while its home still exists and before the simulator is made
        // to answer again.
        manager.reset();
        left.with([](ModemCore& m) { m.setSilent(false); });
    }
}

// A device saved before its port was mapped: the driver says which device
// and port when it starts, where the default logging shows it, and the
// other devices come up.
TEST_F(Manager, AnUnmappedPortIsReportedWhenTheDriverStarts)
{
    MapPort(2, left.portName());
    Configure(2, "Desk");
    Configure(5, "Spare");
    GSMManager& m = Make();
    EXPECT_TRUE(m.Init()) << AllLines().toStdString();
    // Type 3 would pass even logging mode 0, while the line with the error number has type 6 and
    // needs mode 1 or 2. That is why the readable message exists beside the numbered one.
    EXPECT_TRUE(Has(3, kWorker,
                    "The GSM device Spare cannot start: its port COM5 is not mapped to a device file on this machine. "
                    "Map the port in the modem configuration."))
        << AllLines().toStdString();
    EXPECT_TRUE(Has(6, kWorker, "8002. COM5: Invalid port number"));
    EXPECT_FALSE(AllLines().contains("COM2 is not mapped")) << "a mapped port is not reported";
    m.Shutdown(true);
}

TEST_F(Manager, APortInUseFailsInit)
{
    MapPort(2, left.portName());
    Configure(2, "Busy");
    // Keeps the terminal open until the end of the test, so the worker finds the port taken.
    TermiosSerialPort holder([this](int) { return left.portName(); });
    holder.Open(2, "9600,N,8,1", 0, true);
    GSMManager& m = Make();
    EXPECT_FALSE(m.Init());
    EXPECT_TRUE(Has(6, kWorker, "8005. COM2: Port already open")) << AllLines().toStdString();
    EXPECT_TRUE(Has(1, kPlain, "Unable to find any available Com ports"));
}

TEST_F(Manager, AModemThatFailsIsDroppedAndTheOtherStays)
{
    MapPort(2, left.portName());
    MapPort(7, right.portName());
    // The SIM asks for a PIN and none is configured, so this modem fails after its port was
    // opened. The other modem needs no PIN.
    Configure(2, "Locked", {{"PIN", ""}});
    Configure(7, "Fine");
    left.with([](ModemCore& m) { m.requirePin("1357"); });
    GSMManager& m = Make();
    ASSERT_TRUE(m.Init()) << AllLines().toStdString();
    const auto& table = m.DeviceTable();
    ASSERT_EQ(table.size(), 3u);
    // The dropped modem keeps its entry, so the indexes of the others do not shift. PortOpen still
    // tells that the port could be opened, but Active is false and the proxy is null, so code that
    // walks the table has to check the proxy before using it.
    EXPECT_TRUE(table[1].PortOpen);
    EXPECT_FALSE(table[1].Active);
    EXPECT_EQ(table[1].Proxy, nullptr);
    EXPECT_TRUE(table[2].Active);
    // A PIN failure stops the set-up before its own ATZ. An ATZ as the last command therefore
    // comes from the shutdown of the worker.
    EXPECT_TRUE(left.with([](ModemCore& m) { return m.commandLines().last() == "ATZ"; }))
        << "the dropped worker was shut down";
    EXPECT_TRUE(m.Shutdown(true));
}

TEST_F(Manager, AWrongPinFailsAndNeverShowsInTheLog)
{
    MapPort(2, left.portName());
    WriteGlobal("COMPortLogging", "1");
    // The PIN is stored encrypted under the storage key. The command checked below carries it in
    // plain digits, so the driver has decrypted it on the way.
    const QString cipher = tessel::modCryptoFunctions::EncryptString("8642", tessel::cryptosettings::StorageKey());
    Configure(2, "Wrong", {{"PIN", cipher}});
    left.with([](ModemCore& m) { m.requirePin("1111"); });
    GSMManager& m = Make();
    EXPECT_FALSE(m.Init());
    EXPECT_TRUE(Has(1, kWorker, "[Wrong-COM2] Cannot continue. PIN number entry failed")) << AllLines().toStdString();
    // The digits really went to the modem while the trace was on. Their absence from the log thus
    // means that they were hidden, and not that nothing was logged.
    EXPECT_TRUE(left.with([](ModemCore& m) { return m.commandLines().contains("AT+CPIN=\"8642\""); }));
    EXPECT_FALSE(AllLines().contains("8642")) << AllLines().toStdString();
    EXPECT_TRUE(Has(6, kWorker, "COM2 [TX] AT+GMI")) << "the trace was on";
}

TEST_F(Manager, AutomaticModeProbesSixteenPorts)
{
    WriteGlobal("CommsMode", "0");
    MapPort(4, left.portName());
    GSMManager& m = Make();
    ASSERT_TRUE(m.Init()) << AllLines().toStdString();
    const auto& table = m.DeviceTable();
    // Sixteen ports and entry 0. The number does not depend on how many ports exist, as just one
    // is mapped here.
    ASSERT_EQ(table.size(), 17u);
    for (size_t i = 1; i <= 16; ++i) {
        EXPECT_EQ(table[i].Port, qint16(i));
        EXPECT_EQ(table[i].Direction, 4);
        EXPECT_EQ(table[i].Active, i == 4);
        // A port without a modem keeps its worker here, unlike the modem that was dropped in
        // configured mode, so its settings can still be read.
        ASSERT_NE(table[i].Proxy, nullptr);
        // The settings are gathered into a list of strings on the worker's side, so nothing that
        // belongs to the worker is touched from the test's thread.
        const QStringList values = OnWorker(i, [](ThreadProxy& p) {
            const GSMDeviceSettings& d = p.oMySettings();
            return QStringList{d.DeviceName(), d.COMPort(), d.Direction(), d.Concatenate(), d.MaxSegments(),
                               QString::number(d.Handshaking())};
        });
        // The port that answered takes its name from maker and model, as with TESSELSIM on 4; the
        // others keep the placeholder with their number, such as AutoDevice_5.
        const QString name = i == 4 ? QStringLiteral("TESSELSIM: GSM Modem Simulator") : QStringLiteral("AutoDevice_%1").arg(i);
        EXPECT_EQ(values, (QStringList{name, QStringLiteral("COM%1").arg(i), "4", "0", "0", "1"}));
    }
    for (const ManagerLine& l : lines)
        EXPECT_FALSE(l.message.contains("Invalid port number")) << "probing is silent about missing ports";
    EXPECT_TRUE(m.Shutdown(true));
}

TEST_F(Manager, QueryModeKeepsEveryWorkerOnTheManagersThread)
{
    MapPort(2, left.portName());
    Configure(2, "Probe");
    GSMManager& m = Make();
    ASSERT_TRUE(m.Init(true));
    EXPECT_FALSE(m.DeviceTable()[1].Proxy->HasOwnThread());
    // The flag above is what the proxy says of itself; this asks where the code really runs. Equal
    // pointers mean that the call was carried out on the manager's thread.
    EXPECT_EQ(OnWorker(1, [](ThreadProxy&) { return QThread::currentThread(); }), QThread::currentThread());
    EXPECT_FALSE(OnWorker(1, [](ThreadProxy& p) { return GSMCommTestAccess::StateTimerRunning(p.Engine()); }));
    EXPECT_FALSE(IsDriverMarked(DriverMarkerName()));
    EXPECT_TRUE(m.Shutdown(true));
    EXPECT_EQ(endProcessCalls, 0);
}

TEST_F(Manager, TheRunningMarkerLastsFromInitToShutdown)
{
    MapPort(2, left.portName());
    Configure(2, "Mute");
    left.with([](ModemCore& m) { m.setSilent(true); });
    GSMManager& m = Make();
    EXPECT_FALSE(m.Init());
    EXPECT_TRUE(IsDriverMarked(DriverMarkerName())) << "a failed Init leaves the marker";
    // A failed Init still needs a Shutdown, or the driver goes on counting as running. Without the
    // argument true, Shutdown also asks for the process to be ended, which is counted below.
    EXPECT_TRUE(m.Shutdown());
    EXPECT_FALSE(IsDriverMarked(DriverMarkerName()));
    EXPECT_EQ(endProcessCalls, 1);
}

TEST_F(Manager, ADirectionThatIsNoNumberIsReportedAsAFailure)
{
    MapPort(2, left.portName());
    // Settings are stored as text, so a word can stand where a number belongs. The conversion
    // fails while the device is being loaded, and Init has to turn that into a logged failure and
    // a false result.
    Configure(2, "Odd", {{"Direction", "both"}});
    GSMManager& m = Make();
    EXPECT_FALSE(m.Init());
    bool reported = false;
    for (const ManagerLine& l : lines)
        reported = reported || (l.type == 3 && l.source == kOwn && l.message.contains(": 13. "));
    EXPECT_TRUE(reported) << AllLines().toStdString();
    EXPECT_EQ(m.DeviceTable().size(), 1u);
}

TEST_F(Manager, LoggingModeFiltersWorkerLinesOnly)
{
    // Mode 0 passes type 4 but not 5, mode 1 passes 6 but not 7, and mode 2 passes 7. Modes
    // outside that range, such as 7 and -1, drop even type 1.
    const struct {
        qint16 mode;
        qint32 type;
        bool passes;
    } cases[] = {{0, 4, true}, {0, 5, false}, {1, 6, true}, {1, 7, false}, {2, 7, true},
                 {2, 0, true}, {7, 1, false}, {-1, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(PassesLoggingMode(c.mode, c.type), c.passes) << c.mode << "/" << c.type;

    GSMManager& m = Make();
    // Drops the worker's line that follows, yet the line about the port still arrives, because
    // that one is the manager's own. The filter thus sits in the relay of worker lines and not in
    // the logging as a whole.
    m.SetLoggingMode(7);
    m.EventProxy_EventLog(1, "Com Port Driver", "dropped");
    m.EventProxy_ComPortFound(3);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(Has(6, kOwn, "COM port 3 found"));
    m.SetLoggingMode(0);
    m.EventProxy_EventLog(4, "Com Port Driver", "passes");
    EXPECT_TRUE(Has(4, kWorker, "passes"));
}

TEST_F(Manager, RelaysCarryTheHandlersAnswersBackToTheWorker)
{
    MapPort(2, left.portName());
    Configure(2, "Relay");
    GSMManager& m = Make();
    ASSERT_TRUE(m.Init());
    QThread* handlerThread = nullptr;
    QObject::connect(&m, &GSMManager::MessageRecieved, &m,
                     [&](const QString&, const QString&, const QString&, const QString&, const QString&,
                         const QString&, const QString& dataCoding, const QString& text, bool& safe) {
                         handlerThread = QThread::currentThread();
                         // safe is an answer to the worker: it says whether the message was
                         // stored. Deriving it from the coding and the text also shows that both
                         // arrived in their right places.
                         safe = dataCoding == "7-bit GSM" && text == "hello";
                     });
    QObject::connect(&m, &GSMManager::MessageSegmentRecieved, &m,
                     [](const QString&, const QString&, const QString&, const QString&, const QString&,
                        const QString&, QString& dataCoding, qint16, qint16 count, qint16, const QString&,
                        bool& safe) {
                         dataCoding = "changed";
                         // The call below passes 12, 3 and 1. If the numbers changed places on the
                         // way, count would not be 3 and the segment would be reported as not
                         // stored.
                         safe = count == 3;
                     });
    QObject::connect(&m, &GSMManager::SignalQuality, &m,
                     [](const QString&, QString& port, qint16) { port = "COM99"; });

    // Raises the events from the worker's thread, as the engine does. The locals are passed by
    // reference and read right afterwards, so the relay has to hold the worker until the handler
    // has run. The manager's thread meanwhile serves these calls while it waits in OnWorker.
    const auto answers = OnWorker(1, [](ThreadProxy& p) {
        tessel::modemix::GSMCommEvents* sink = GSMCommTestAccess::Sink(p.Engine());
        QString coding = "7-bit GSM";
        bool safeWhole = false;
        sink->MessageRecieved("now", "Relay", "COM2", "+44", "ts", "+4477", coding, "hello", safeWhole);
        QString segmentCoding = "7-bit GSM";
        bool safeSegment = false;
        sink->MessageSegmentRecieved("now", "Relay", "COM2", "+44", "ts", "+4477", segmentCoding, 12, 3, 1, "part",
                                     safeSegment);
        QString port = "COM2";
        sink->SignalQuality("Relay", port, 15);
        sink->MessageStatus("now", "Relay", "Q1", "M1", "+4477", "text", "1", "42", false, statDelivered);
        return QStringList{safeWhole ? "whole stored" : "whole not stored", coding,
                           safeSegment ? "segment stored" : "segment not stored", segmentCoding, port};
    });
    // The coding of a whole message comes back as it was, since its handler gets it as a constant.
    // The coding of a segment and the port name are open to change, and the handlers' values reach
    // the worker.
    EXPECT_EQ(answers, (QStringList{"whole stored", "7-bit GSM", "segment stored", "changed", "COM99"}));
    EXPECT_EQ(handlerThread, QThread::currentThread()) << "events are raised on the manager's thread";
    EXPECT_TRUE(Has(7, kOwn, "Reference: 42 was returned by the SC for address: +4477"));
    EXPECT_TRUE(m.Shutdown(true));
}

// The start-up walk of a modem that shows no length and offers no PDU mode,
// whose first answer pauses after a line "OK" of its text: the walk's log
// lines go to the manager while the worker waits, and no read may start
// inside that wait and take the next location's answer for its own.
TEST_F(Manager, APausedAnswerInTheStartUpWalkKeepsEachTextWithItsSender)
{
    // A slow clock: the pause, the quiet and the keep stay apart on a busy machine.
    constexpr int kMsPerSecond = 200;
    // Text mode is the one mode offered, and the first stored text contains a line OK. Without a
    // length, that line looks just like the end of the answer, so the driver can tell the two
    // apart only by waiting for more.
    left.with([&](ModemCore& s) {
        s.setSupportedModes(false, true);
        s.setTextLengths(ModemCore::TextLengths::OmittedAfterOk);
        s.storeMessage(StoredMessage::fromText("+447700900001", "07/02/27,10:24:03+08", "two\r\nOK\r\nrest"), false);
        s.storeMessage(StoredMessage::fromText("+447700900002", "07/02/27,10:24:03+08", "next"), false);
        Rule first;
        // The first read of location 1 sends the text up to its inner OK at once and the rest
        // after 400 ms, which is two seconds for the driver. The rule applies once, so a further
        // read would get the simulator's own answer.
        first.pattern = "AT+CMGR=1";
        first.times = 1;
        first.raw = {{"\r\n+CMGR: \"REC UNREAD\",\"+447700900001\",,\"07/02/27,10:24:03+08\"\r\ntwo\r\nOK\r\n", 0},
                     {"rest\r\n\r\nOK\r\n", 2 * kMsPerSecond}};
        s.addRule(first);
        Rule next;
        next.pattern = "AT+CMGR=2";
        next.action = Rule::Action::Late;
        // 500 ms, which is 100 ms longer than the pause in the first answer.
        next.delayMs = 2 * kMsPerSecond + kMsPerSecond / 2;
        next.times = 1;
        s.addRule(next);
    });
    MapPort(2, left.portName());
    Configure(2, "Walk", {{"Mode", "1"}, {"FlushMemory", "1"}});
    GSMManager& m = Make(kMsPerSecond);
    // A list for each sender, so a text that is delivered twice or under the wrong number shows up
    // in the comparison at the end.
    QMap<QString, QStringList> stored;
    QObject::connect(&m, &GSMManager::MessageRecieved, &m,
                     [&](const QString&, const QString&, const QString&, const QString&, const QString&,
                         const QString& address, const QString&, const QString& text, bool& safe) {
                         stored[address].append(text);
                         // Tells the driver that the message was stored. The wait below counts on
                         // this, as it expects the storage to be emptied afterwards.
                         safe = true;
                     });
    ASSERT_TRUE(m.Init()) << AllLines().toStdString();
    EXPECT_TRUE(m.StartListening()) << AllLines().toStdString();
    auto emptied = [&] { return left.with([](ModemCore& s) { return s.store().indexes("SM").isEmpty(); }); };
    // Arrival alone is not enough, since a message is offered before it is deleted. The limit of
    // 120 driver seconds is 24 real ones at this clock.
    ASSERT_TRUE(PumpUntil([&] { return stored.size() >= 2 && emptied(); }, 120 * kMsPerSecond))
        << AllLines().toStdString();
    // A while for a read again or a second offer to show.
    PumpUntil([] { return false; }, 10 * kMsPerSecond);
    const QMap<QString, QStringList> expected{{"+447700900001", {"two\r\nOK\r\nrest"}},
                                              {"+447700900002", {"next"}}};
    EXPECT_EQ(stored, expected) << AllLines().toStdString();
    EXPECT_TRUE(m.Shutdown(true));
}

// A shutdown asked for inside an event waits in the queue; an owner that
// releases the manager first has its destructor serve that queue while it
// stops the workers, and the shutdown must not pull the table from under it.
TEST_F(Manager, ReleasedWhileAShutdownFromAnEventWaitsItStopsItsWorkersCleanly)
{
    // A short interval, so that the SignalQuality event on which this test depends comes soon.
    WriteGlobal("StateChkInterval", "1");
    MapPort(2, left.portName());
    Configure(2, "Relay");
    GSMManager& m = Make();
    ASSERT_TRUE(m.Init()) << AllLines().toStdString();
    bool released = false;
    QObject::connect(&m, &GSMManager::SignalQuality, &m, [&](const QString&, QString&, qint16) {
        // Asked for before the shutdown, so the manager can be released while that is still
        // waiting. The timer has no context object, so destroying the manager does not cancel it,
        // and the release happens after the event has returned and not inside its own call.
        QTimer::singleShot(0, [&] {
            manager.reset();
            released = true;
        });
        m.Shutdown(true);
    });
    // The manager is gone after this, so m must not be used again. The remaining checks look at
    // what the fixture itself has kept.
    ASSERT_TRUE(PumpUntil([&] { return released; }, 30000)) << AllLines().toStdString();
    EXPECT_TRUE(Has(6, kOwn, "Shutdown requested during an event; the devices stop when it returns"))
        << AllLines().toStdString();
    EXPECT_EQ(endProcessCalls, 0) << "a query-mode shutdown leaves the process be";
}

// A Shutdown that comes while Init waits for a modem (its client stops the
// driver during start-up): Init stops there and the devices go once it has
// returned; nothing is left open and the process is ended.
TEST_F(Manager, AShutdownDuringInitStopsTheDevicesOnceInitReturns)
{
    ConfigureLeftAndRight();
    GSMManager& m = Make();
    bool asked = false;
    QObject::connect(&m, &GSMManager::DeviceFound, &m, [&] {
        // The event can come once for each modem. The exchange gives back the old value, so the
        // shutdown is asked for the first time only.
        if (std::exchange(asked, true))
            return;
        // From the event loop that Init's wait runs, as a request of a client is.
        QTimer::singleShot(0, &m, [&m] { EXPECT_TRUE(m.Shutdown()); });
    });
    // False although the first modem came up, because the start was cut short.
    EXPECT_FALSE(m.Init()) << AllLines().toStdString();
    ASSERT_TRUE(asked) << AllLines().toStdString();
    // No events are served between Init and these checks, so the waiting shutdown must have been
    // carried out by the time Init hands back control.
    EXPECT_EQ(m.DeviceTable().size(), 1u);
    EXPECT_EQ(endProcessCalls, 1);
    EXPECT_FALSE(IsDriverMarked(DriverMarkerName()));
    EXPECT_EQ(found.size(), 1) << "the second modem was started after the Shutdown";
    // Modems were found and the start was stopped on request, so a line about missing modems would
    // mislead the reader of the log.
    EXPECT_FALSE(Has(1, kPlain, "Unable to find any compatible GSM Modems attached to the system")) << AllLines().toStdString();
    for (ModemSim* s : {&left, &right}) {
        // Number 2 serves for both, because the function ignores it and leads to the terminal of
        // s.
        TermiosSerialPort again([s](int) { return s->portName(); });
        EXPECT_NO_THROW(again.Open(2, "9600,N,8,1", 0, true)) << "a port is left open";
    }
}

// The same for a Shutdown that comes while the modems start listening (the
// transport stopped just after its start): the listing stops there and the
// devices go once it has returned.
TEST_F(Manager, AShutdownWhileListeningStartsStopsTheDevicesOnceThatReturns)
{
    ConfigureLeftAndRight();
    GSMManager& m = Make();
    ASSERT_TRUE(m.Init()) << AllLines().toStdString();
    // Queued before listening starts, so it is served by the event loop that runs while
    // StartListening waits for the workers. A direct call here would be over before listening
    // began.
    QTimer::singleShot(0, &m, [&m] { EXPECT_TRUE(m.Shutdown()); });
    m.StartListening();
    // Checked straight after the call: the devices have to be gone when StartListening returns,
    // without a further turn of the event loop.
    EXPECT_EQ(m.DeviceTable().size(), 1u);
    EXPECT_EQ(endProcessCalls, 1);
    EXPECT_FALSE(IsDriverMarked(DriverMarkerName()));
    for (ModemSim* s : {&left, &right}) {
        TermiosSerialPort again([s](int) { return s->portName(); });
        EXPECT_NO_THROW(again.Open(2, "9600,N,8,1", 0, true)) << "a port is left open";
    }
}

} // namespace
