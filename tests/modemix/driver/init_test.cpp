// Device initialisation against the simulator.
#include "enginefixture.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::Identity;
using tessel::modemsim::ModemCore;
using tessel::modemsim::OutputChunk;
using tessel::modemsim::Rule;

namespace {

// Builds a rule that answers a command with a single result. The default of -1 for times sets no
// limit; a positive number lets the simulator's own answer return after that many uses.
Rule Answer(const QByteArray& pattern, const QByteArray& result, int times = -1)
{
    Rule r;
    r.pattern = pattern;
    r.result = result;
    r.times = times;
    return r;
}

// Builds a rule that sends bytes exactly as given, with a delay for each chunk. The test thereby
// decides on echo, line ends and pauses, which a plain result leaves to the simulator.
Rule Raw(const QByteArray& pattern, const QList<OutputChunk>& chunks, int times = -1)
{
    Rule r;
    r.pattern = pattern;
    r.raw = chunks;
    r.times = times;
    return r;
}

class DeviceInit : public EngineTest {
protected:
    // Settings of a configured PDU-mode device, with the port trace on.
    frmGSMComm& Make(const Configure& more = {})
    {
        return MakeEngine([&](GSMDeviceSettings& d, GlobalDvcSettings& g) {
            // Set before the test's own settings are applied, so a test can still turn the trace
            // off by setting 0.
            g.SetCOMPortLogging(1);
            if (more)
                more(d, g);
        });
    }

    // Compares whole command lines, not parts of them: a sent AT+CFUN=1,1 does not count as
    // AT+CFUN=1.
    bool Sent(const QByteArray& command) { return Commands().contains(command); }
    // Gives the first position, or -1 if the command was not sent. A missing command therefore
    // ranks before the sent ones, which matters when two positions are compared to check the
    // order.
    qsizetype IndexOf(const QByteArray& command) { return Commands().indexOf(command); }
};

TEST_F(DeviceInit, AReadyModemGoesThroughTheWholeSequence)
{
    Script([](ModemCore& m) { m.setServiceCentre("+447700900000"); });
    Make();
    ASSERT_TRUE(OpenAndInit()) << events.AllText().toStdString();

    // Compared as a whole, so an extra, missing or moved command fails the test. Identity is asked
    // for before the PIN status, the reset and echo-off follow it, and the storage is selected
    // only after PDU mode was set and the storages on offer were read.
    const QList<QByteArray> expected{"\x1b",       "AT+GMI",    "AT+GMM",    "AT+GMR",      "AT+GSN",
                                     "AT+CPIN?",   "ATZ",       "ATE0",      "AT+CMGF=?",   "AT+CNMI=?",
                                     "AT+CSMS=?",  "AT+CMGS=?", "AT+CMGL=?", "AT+CMGF=0",   "AT+CPMS=?",
                                     "AT+CPMS=\"SM\"", "AT+CSCA?"};
    EXPECT_EQ(Commands(), expected);

    const GSMDeviceSettings& d = engine->oMySettings();
    EXPECT_EQ(d.Manufacturer(), "TESSELSIM");
    EXPECT_EQ(d.Model(), "GSM Modem Simulator");
    EXPECT_EQ(d.Revision(), "1.0");
    EXPECT_EQ(d.SerialNo(), "356938035643809");
    EXPECT_EQ(d.SCAddress(), "+447700900000");
    EXPECT_EQ(d.DeviceName(), "Modem") << "configured mode keeps the name";
    EXPECT_EQ(A::MemorySlots(*engine), 21u) << "the SM storage holds 20";
    EXPECT_EQ(events.devicesFound,
              (QList<QStringList>{{"TESSELSIM", "GSM Modem Simulator", "1.0", "356938035643809", "COM3"}}));
    EXPECT_EQ(events.portsFound, QList<qint16>{3});
    // These flags are what a successful Init leaves behind: line events are heeded again, and the
    // timers for sending and for polling the buffer run.
    EXPECT_FALSE(A::Initialising(*engine));
    EXPECT_TRUE(A::SendTimerRunning(*engine));
    EXPECT_TRUE(A::BufferPollRunning(*engine));
    EXPECT_FALSE(A::StateTimerRunning(*engine)) << "the manager starts the state check";
    EXPECT_EQ(engine->DeviceState(), dsIdle);
    // Lower numbers are the more serious types: failures in these tests use 1 to 4 and progress
    // uses 6. An undisturbed start therefore logs nothing below 5.
    for (const LogLine& line : events.logs)
        EXPECT_GE(line.type, 5) << line.message.toStdString();
}

TEST_F(DeviceInit, IdentityIsReadWithEchoOnAndOff)
{
    // OpenIdle skips Init, so no ATE0 has gone out yet. The identity has to be read correctly
    // whichever way the echo is set, just as in a real start, where these queries come before
    // ATE0.
    for (bool echo : {true, false}) {
        Script([&](ModemCore& m) { m.setEcho(echo); });
        Make();
        OpenIdle();
        // The serial number starts with text in it, to show that the call replaces what the caller
        // passed in.
        QString maker, model, revision, serial = "keep";
        EXPECT_TRUE(engine->GetDeviceInfo(maker, model, revision, serial));
        EXPECT_EQ(maker, "TESSELSIM") << "echo " << echo;
        EXPECT_EQ(model, "GSM Modem Simulator");
        EXPECT_EQ(revision, "1.0");
        EXPECT_EQ(serial, "356938035643809");
        // Ends this round's engine before the simulator is changed for the next one.
        engine.reset();
    }
}

TEST_F(DeviceInit, ALateEscapeEchoIsNotTakenForTheMaker)
{
    Script([](ModemCore& m) {
        m.setEcho(false);
        // Echo is off, yet an escape and the echo of the command arrive ahead of the answer.
        // Taking the first line with readable text would give AT+GMI as the maker instead of
        // MAKER.
        m.addRule(Raw("AT+GMI", {{"\x1b\r\rAT+GMI\r\r\nMAKER\r\n\r\nOK\r\n", 0}}));
    });
    Make();
    OpenIdle();
    QString maker, model, revision, serial;
    EXPECT_TRUE(engine->GetDeviceInfo(maker, model, revision, serial));
    EXPECT_EQ(maker, "MAKER");
}

TEST_F(DeviceInit, APinIsEnteredAndNeverLogged)
{
    Script([](ModemCore& m) { m.requirePin("4826"); });
    Make([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetPIN("4826"); });
    ASSERT_TRUE(OpenAndInit()) << events.AllText().toStdString();
    // The PIN has to follow the status query directly, and the reset has to wait until the PIN was
    // entered.
    EXPECT_EQ(IndexOf("AT+CPIN=\"4826\""), IndexOf("AT+CPIN?") + 1);
    EXPECT_GT(IndexOf("ATZ"), IndexOf("AT+CPIN=\"4826\""));
    EXPECT_TRUE(events.HasLine(6, "[Modem-COM3] PIN entry successful"));
    EXPECT_TRUE(events.HasLine(6, "[Modem-COM3] Waiting 20 seconds for device to initialise"));
    // Without the trace, no command would be logged and the check for an absent PIN would pass for
    // the wrong reason.
    EXPECT_TRUE(events.HasLine(6, "COM3 [TX] AT+CSCA?")) << "the trace is on";
    EXPECT_FALSE(events.AllText().contains("4826")) << events.AllText().toStdString();
}

TEST_F(DeviceInit, PinProblemsStopInitialisation)
{
    // The configured PIN, the log line it must lead to, and whether an entry may reach the modem.
    // A wrong entry costs one of the few tries a SIM allows, so a PIN that cannot be right is
    // refused beforehand: 123 is too short, and the quote in the third case would also end the
    // quoted argument early.
    const struct {
        const char* configured;
        const char* message;
        bool pinSent;
    } cases[] = {
        {"", "[Modem-COM3] Cannot continue. Device requires a PIN number yet none has been configured. Please check "
             "your SMS device settings",
         false},
        {"0000", "[Modem-COM3] Cannot continue. PIN number entry failed", true},
        {"12\"4", "[Modem-COM3] Cannot continue. The configured PIN number is not valid, it must be 4 to 8 digits. "
                  "Please check your SMS device settings",
         false},
        {"123", "[Modem-COM3] Cannot continue. The configured PIN number is not valid, it must be 4 to 8 digits. "
                "Please check your SMS device settings",
         false},
    };
    for (const auto& c : cases) {
        sim.stop();
        // A new core drops the rules, the PIN state and the received commands of the last round,
        // so the checks below see this round alone. The swap is made between stop and start.
        sim.with([](ModemCore& m) {
            m = ModemCore();
            m.requirePin("4826");
        });
        ASSERT_TRUE(sim.start());
        // Lines kept from the last round could satisfy or break the checks below.
        events = EventRecorder();
        Make([&](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetPIN(QString::fromLatin1(c.configured)); });
        EXPECT_FALSE(OpenAndInit()) << c.configured;
        EXPECT_TRUE(events.HasLine(1, QString::fromLatin1(c.message))) << events.AllText().toStdString();
        // The PIN differs from case to case, so an entry is recognised by the start of the
        // command.
        bool pinSent = false;
        for (const QByteArray& line : Commands())
            pinSent = pinSent || line.startsWith("AT+CPIN=");
        EXPECT_EQ(pinSent, c.pinSent) << c.configured;
        EXPECT_FALSE(Sent("ATZ")) << c.configured;
        EXPECT_TRUE(A::Initialising(*engine)) << "a failed start leaves line events ignored";
        // Skipped when no PIN is configured, because a search for empty text succeeds in whatever
        // text is searched.
        if (*c.configured) {
            EXPECT_FALSE(events.AllText().contains(QString::fromLatin1(c.configured))) << c.configured;
        }
        engine.reset();
    }
}

TEST_F(DeviceInit, ALateReadyIsTakenAndLoggedAsReceived)
{
    Script([](ModemCore& m) {
        // The first query gets ERROR, and 0.4 seconds later on the test's clock a READY that
        // nobody asked for again. With times at 1, a repeated query would get the simulator's own
        // answer instead.
        m.addRule(Raw("AT+CPIN?", {{"\r\nERROR\r\n", 0}, {"\r\n+CPIN: READY\r\n\r\nOK\r\n", ModemSeconds(0.4)}}, 1));
    });
    // With the trace off, the received line checked below has to come from the engine's handling
    // of the late answer and not from the port trace.
    Make([](GSMDeviceSettings&, GlobalDvcSettings& g) { g.SetCOMPortLogging(0); });
    ASSERT_TRUE(OpenAndInit()) << events.AllText().toStdString();
    EXPECT_TRUE(events.HasLine(6, "COM3 [RX] +CPIN: READY")) << events.AllText().toStdString();
    EXPECT_TRUE(Sent("ATZ"));
    // The late READY settles the question, so the test query that is used when the status stays in
    // error is not sent.
    EXPECT_FALSE(Sent("AT+CPIN=?"));
}

TEST_F(DeviceInit, ASimThatStaysInErrorIsReported)
{
    // The status query fails in both cases, and the answer to AT+CPIN=? decides. OK means that the
    // device knows the command, so the SIM is blamed; ERROR means that it does not, so the device
    // is called incompatible.
    const struct {
        const char* testReply;
        qint32 type;
        const char* message;
    } cases[] = {
        {"OK", 3, "[Modem-COM3] PIN status query failed, please make sure the device has a valid SIM installed"},
        {"ERROR", 4, "Incompatible device found on COM3"},
    };
    for (const auto& c : cases) {
        sim.stop();
        sim.with([&](ModemCore& m) {
            m = ModemCore();
            m.addRule(Answer("AT+CPIN?", "ERROR"));
            m.addRule(Answer("AT+CPIN=?", c.testReply));
        });
        ASSERT_TRUE(sim.start());
        events = EventRecorder();
        Make();
        EXPECT_FALSE(OpenAndInit());
        EXPECT_TRUE(events.HasLine(c.type, QString::fromLatin1(c.message))) << events.AllText().toStdString();
        engine.reset();
    }
}

TEST_F(DeviceInit, ASilentModemFailsWithoutHanging)
{
    Script([](ModemCore& m) { m.setSilent(true); });
    Make();
    EXPECT_FALSE(OpenAndInit());
    // An unanswered PIN query is logged but does not end the start. ATZ still goes out, and it is
    // the missing answer to ATZ that ends it.
    EXPECT_TRUE(events.HasLine(4, "[Modem-COM3] PIN status query failed")) << events.AllText().toStdString();
    EXPECT_EQ(Commands().last(), "ATZ") << "stops at the first command that must succeed";
}

TEST_F(DeviceInit, UserCommandsGoOutOneByOneAndFailuresAreLogged)
{
    Script([](ModemCore& m) { m.addRule(Answer("AT+FAIL", "ERROR")); });
    Make([](GSMDeviceSettings& d, GlobalDvcSettings&) {
        // Four entries parted by line ends: one the modem refuses, an empty one, one with an
        // escape in the middle, and one that works. The last shows that earlier failures do not
        // stop the rest.
        d.SetUserInit("AT+FAIL\r\n\r\nAT\x1b+X\r\nAT+CSQ");
    });
    ASSERT_TRUE(OpenAndInit()) << events.AllText().toStdString();
    EXPECT_TRUE(events.HasLine(4, "[Modem-COM3] User init string 'AT+FAIL' failed"));
    // The log shows the escape as a question mark, which keeps the control character out of the
    // log text.
    EXPECT_TRUE(events.HasLine(4, "[Modem-COM3] User init string 'AT?+X' failed"));
    EXPECT_TRUE(Sent("AT+CSQ"));
    EXPECT_GT(IndexOf("AT+CSQ"), IndexOf("AT+FAIL"));
    // A lone escape is allowed, because the set-up itself begins with one. An escape inside a
    // longer line would mean that the user's text had gone out as it was.
    for (const QByteArray& line : Commands())
        EXPECT_FALSE(line.contains('\x1b') && line != "\x1b") << "a control character never reaches the modem";
}

// A line that would restart the modem, or turn its radio off, in the
// middle of its set-up is not sent; the set-up goes on with the next line
// and completes.
TEST_F(DeviceInit, UserCommandsThatRestartTheModemAreNotSent)
{
    Make([](GSMDeviceSettings& d, GlobalDvcSettings&) {
        // The first line restarts the modem through its second argument, the second is written in
        // small letters, and the third hides the radio-off command behind a harmless one. Plain
        // AT+CFUN=1 asks for full function without a restart, so it has to go through.
        d.SetUserInit("AT+CFUN=1,1\r\nat+cfun=0\r\nAT+CSQ;+CFUN=4\r\nAT+CFUN=1\r\nAT+CSQ");
    });
    ASSERT_TRUE(OpenAndInit()) << events.AllText().toStdString();
    for (const char* line : {"AT+CFUN=1,1", "at+cfun=0", "AT+CSQ;+CFUN=4"}) {
        EXPECT_FALSE(Sent(line)) << line;
        EXPECT_TRUE(events.HasLine(4, QStringLiteral("[Modem-COM3] User init string '%1' not sent: it would restart "
                                                     "the modem or turn its radio off in the middle of its set-up")
                                          .arg(QLatin1String(line))))
            << events.AllText().toStdString();
    }
    EXPECT_TRUE(Sent("AT+CFUN=1"));
    EXPECT_TRUE(Sent("AT+CSQ"));
    EXPECT_TRUE(Sent("AT+CMGF=0")) << "the set-up went on";
}

TEST_F(DeviceInit, ModesOfferedAndChosen)
{
    // pdu and text say what the modem offers, mode what is configured: 0 for PDU and 1 for text. A
    // modem with text alone that is set to PDU fails at AT+CMGF=0, while one with PDU alone that
    // is set to text gets the advice to change the mode.
    const struct {
        bool pdu, text;
        qint16 mode;
        bool ok;
        const char* message; // a line that must be there, or nullptr
    } cases[] = {
        {true, true, 1, true, nullptr},
        {false, true, 0, false, "[Modem-COM3] Initialisation stopped: AT+CMGF=0 answered \"ERROR\""},
        {true, false, 1, false, "Device does not support Text mode. Try PDU mode"},
        {false, false, 0, false, "[Modem-COM3] GSM device does not support PDU Mode or Text Mode"},
    };
    for (const auto& c : cases) {
        sim.stop();
        sim.with([&](ModemCore& m) {
            m = ModemCore();
            m.setSupportedModes(c.pdu, c.text);
        });
        ASSERT_TRUE(sim.start());
        events = EventRecorder();
        Make([&](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(c.mode); });
        EXPECT_EQ(OpenAndInit(), c.ok) << c.pdu << c.text << c.mode;
        if (c.message) {
            // Exactly one line, so that the same failure is not reported twice.
            EXPECT_EQ(events.LinesWith(QString::fromLatin1(c.message)).size(), 1) << events.AllText().toStdString();
        }
        if (!c.ok && !c.message) {
            for (const LogLine& line : events.logs)
                EXPECT_GE(line.type, 5) << "fails without a message: " << line.message.toStdString();
        }
        engine.reset();
    }
}

TEST_F(DeviceInit, StoragesAsConfiguredOrTheDefaults)
{
    // The configured storages, in the order AT+CPMS takes them. The place of a name decides what
    // it is used for, so the names that are set must run from the first without a gap. Closing up
    // an empty first place would turn the second and third storages into the first and second.
    const struct {
        const char* m1;
        const char* m2;
        const char* m3;
        QByteArray command;  // the storage command that the modem accepted
        const char* line;    // why the storages were not used, or nullptr
        QByteArray shifted;  // a storage command that must not be sent, or empty
    } cases[] = {
        {"SM", "SM", "SM", "AT+CPMS=\"SM\",\"SM\",\"SM\"", nullptr, {}},
        {"ME", "", "", "AT+CPMS=\"ME\"", nullptr, {}},
        {"MT", "", "", "AT+CPMS=\"SM\"", "Memory configuration (\"MT\") was rejected by the device. Trying default "
                                          "memory configuration", {}},
        {"S\"M", "", "", "AT+CPMS=\"SM\"", "was rejected by the device. Trying default memory configuration", {}},
        // An empty storage before a set one: the names are not moved up a place.
        {"", "ME", "ME", "AT+CPMS=\"SM\"", "Memory configuration (,\"ME\",\"ME\") leaves Memory1 empty before a "
                                            "storage that is set. Trying default memory configuration",
         "AT+CPMS=\"ME\",\"ME\""},
        {"SM", "", "ME", "AT+CPMS=\"SM\"", "(\"SM\",,\"ME\") leaves Memory2 empty", "AT+CPMS=\"SM\",\"ME\""},
    };
    for (const auto& c : cases) {
        events = EventRecorder();
        Make([&](GSMDeviceSettings& d, GlobalDvcSettings&) {
            d.SetMemory1(QString::fromLatin1(c.m1));
            d.SetMemory2(QString::fromLatin1(c.m2));
            d.SetMemory3(QString::fromLatin1(c.m3));
        });
        // The simulator is not reset between these cases, so its list of commands goes on growing.
        // The count taken here cuts off what the earlier rounds sent.
        const qsizetype before = CommandCount();
        ASSERT_TRUE(OpenAndInit()) << events.AllText().toStdString();
        const QList<QByteArray> sent = Commands().mid(before);
        EXPECT_TRUE(sent.contains(c.command)) << c.m1;
        for (const QByteArray& line : sent)
            EXPECT_FALSE(line.contains("S\"M")) << "a bad storage name never reaches the modem";
        // One warning if the defaults were used, and none if the configured storages were
        // accepted.
        EXPECT_EQ(events.LinesWith("Trying default memory configuration").size(), c.line ? 1 : 0) << c.m1;
        if (c.line) {
            EXPECT_EQ(events.LinesWith(QString::fromLatin1(c.line)).size(), 1) << events.AllText().toStdString();
        }
        if (!c.shifted.isEmpty()) {
            EXPECT_FALSE(sent.contains(c.shifted)) << "the storages moved up a place";
        }
        // ME gives 31 slots and SM gives 21, so the count shows which storage is really in use.
        // The refused MT ends at 21, because the default SM took its place.
        EXPECT_EQ(A::MemorySlots(*engine), QByteArray(c.m1) == "ME" ? 31u : 21u) << c.m1;
        engine.reset();
    }
}

TEST_F(DeviceInit, AutomaticModeTakesTheMakersDefaults)
{
    Script([](ModemCore& m) {
        // The maker reported here is what selects the storages and the MI and MT values checked
        // below.
        Identity id;
        id.manufacturer = "ERICSSON";
        id.model = "T39";
        m.setIdentity(id);
    });
    Make([](GSMDeviceSettings& d, GlobalDvcSettings& g) {
        // Mode 0 is automatic. The placeholder name then gives way to maker and model, here
        // ERICSSON: T39, whereas in configured mode the name stays as it was set.
        g.SetCommsMode(0);
        d.SetDeviceName("AutoDevice_3");
    });
    ASSERT_TRUE(OpenAndInit()) << events.AllText().toStdString();
    const GSMDeviceSettings& d = engine->oMySettings();
    EXPECT_EQ(d.DeviceName(), "ERICSSON: T39");
    EXPECT_EQ(d.Memory1(), "ME");
    EXPECT_EQ(d.Memory2(), "ME");
    EXPECT_EQ(d.Memory3(), "");
    EXPECT_EQ(d.MI(), 3);
    EXPECT_EQ(d.MT(), 1);
    // The third storage is empty, so the command carries two names and no trailing comma.
    EXPECT_TRUE(Sent("AT+CPMS=\"ME\",\"ME\""));
}

TEST_F(DeviceInit, ServiceCentreSetOrRead)
{
    // A valid number is written to the modem, one with a quote in it is refused before sending,
    // and an empty setting writes nothing. In the last two cases the setting ends up with the
    // number read from the modem, +15550000.
    const struct {
        const char* configured;
        bool setLine;
        const char* after;
    } cases[] = {
        {"+447700900111", true, "+447700900111"},
        {"+44\"77", false, "+15550000"},
        {"", false, "+15550000"},
    };
    for (const auto& c : cases) {
        sim.stop();
        sim.with([](ModemCore& m) {
            m = ModemCore();
            m.setServiceCentre("+15550000");
        });
        ASSERT_TRUE(sim.start());
        events = EventRecorder();
        Make([&](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetSCAddress(QString::fromLatin1(c.configured)); });
        ASSERT_TRUE(OpenAndInit()) << events.AllText().toStdString();
        EXPECT_EQ(events.HasLine(6, QStringLiteral("[Modem-COM3] SC address set to: ") + c.configured), c.setLine);
        if (*c.configured && !c.setLine) {
            EXPECT_TRUE(events.HasLine(4, QStringLiteral("[Modem-COM3] Unable to set SC address: ") + c.configured));
        }
        EXPECT_EQ(engine->oMySettings().SCAddress(), QLatin1String(c.after));
        // A quote inside the number would end the quoted argument early and leave the rest of it
        // as stray text in the command.
        for (const QByteArray& line : Commands())
            EXPECT_FALSE(line.contains("\"77")) << "a bad number never reaches the modem";
        engine.reset();
    }
}

TEST_F(DeviceInit, BatteryQueryingIsProbed)
{
    // The battery check as configured, as Init leaves it, and whether AT+CBC=? is sent. A check
    // that is on leads to the probe, and under the maker WAVECOM it is then switched off. A check
    // that is off stays off, and the modem is not asked.
    const struct {
        const char* maker;
        qint16 before;
        qint16 after;
        bool probed;
    } cases[] = {{"TESSELSIM", 1, 1, true}, {"WAVECOM", 1, 0, true}, {"TESSELSIM", 0, 0, false}};
    for (const auto& c : cases) {
        sim.stop();
        sim.with([&](ModemCore& m) {
            m = ModemCore();
            Identity id;
            id.manufacturer = c.maker;
            m.setIdentity(id);
        });
        ASSERT_TRUE(sim.start());
        events = EventRecorder();
        Make([&](GSMDeviceSettings&, GlobalDvcSettings& g) { g.SetBatteryLevelCheck(c.before); });
        ASSERT_TRUE(OpenAndInit()) << c.maker << events.AllText().toStdString();
        EXPECT_EQ(engine->oGlobalSettings().BatteryLevelCheck(), c.after) << c.maker;
        EXPECT_EQ(Sent("AT+CBC=?"), c.probed) << c.maker;
        // The notice belongs to a check that the probe switched off. One that was off from the
        // start also ends at 0, but without a notice.
        EXPECT_EQ(events.LinesWith("Device does not support battery querying").size(), c.after == 0 && c.probed ? 1 : 0);
        engine.reset();
    }
}

TEST_F(DeviceInit, AModemWithoutTheSmsCommandsIsIncompatible)
{
    Script([](ModemCore& m) { m.addRule(Answer("AT+CSMS=?", "ERROR")); });
    Make();
    EXPECT_FALSE(OpenAndInit());
    EXPECT_TRUE(events.HasLine(4, "Incompatible device found on COM3")) << events.AllText().toStdString();
    // The identity was read earlier in the sequence, yet a device is announced only once it has
    // proved usable.
    EXPECT_TRUE(events.devicesFound.isEmpty());
    // This query comes right after AT+CSMS=? in the full sequence, so its absence shows that Init
    // stopped at the refused one.
    EXPECT_FALSE(Sent("AT+CMGS=?"));
}

} // namespace
