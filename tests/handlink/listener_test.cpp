// The listener's status check, stored-message check and failure reports,
// driven directly with the periodic timers held off.
#include "handlink/smslistener.h"
#include "handlinkfixture.h"
#include "platform/phoneadaptor/adaptorcodes.h"

namespace tessel::test {
namespace {

using handlink::SMSListener;
using phoneadaptor::SimulatedPhone;
namespace code = phoneadaptor::code;
namespace state = phoneadaptor::state;
using Op = SimulatedPhone::Operation;

// One hour in milliseconds, used for all three timings, so no periodic check runs by itself and
// each check in a test is one the test calls.
constexpr int kHour = 3600 * 1000;

// The listener is made but neither connected nor started; tests that need the adaptor's own events
// do that themselves. Its handler notes each offered text and answers at once with deleteAnswer.
class ListenerTest : public HandlinkTest {
protected:
    void SetUp() override
    {
        HandlinkTest::SetUp();
        listener = std::make_shared<SMSListener>(*phone, handlink::DeviceTimings{kHour, kHour, kHour});
        log = std::make_unique<LogRecorder>(listener.get());
        QObject::connect(listener.get(), &SMSListener::MessageReceived, listener.get(),
                         [this](const QString&, const QString&, const QString&, const QString& message, bool& del) {
                             offered.append(message);
                             del = deleteAnswer;
                         });
    }
    void TearDown() override
    {
        log.reset();
        listener.reset();
        HandlinkTest::TearDown();
    }

    // Failure reports are logged with type 3. This serves tests where it matters that a failure
    // was or was not reported, whatever the wording.
    bool hasType3() const
    {
        for (const LogLine& line : log->lines)
            if (line.type == 3)
                return true;
        return false;
    }

    std::shared_ptr<SMSListener> listener;
    std::unique_ptr<LogRecorder> log;
    QStringList offered;
    // True by default, so an offered message is deleted after the handler returns; a test that
    // wants the message to stay sets it to false.
    bool deleteAnswer = true;
};

// Each condition of an attached phone: how often it is reported while it
// lasts, what its end reports, and its alert bit.
TEST_F(ListenerTest, PhoneConditionsAreReportedOncePerChangeOrOnEveryCheck)
{
    struct Case {
        const char* name;
        // The first brings the condition about on the phone, the second ends it.
        std::function<void(SimulatedPhone&)> begin, end;
        qint32 type;
        QString text;
        // True for conditions logged again on each check while they last; false for those logged
        // only when they begin.
        bool everyCheck;
        qint32 endType;
        QString endText;
        // The value of AlertState while the condition lasts. Power uses 1, no signal 2 and service
        // 4, and a phone that is gone uses 8, so each has its own bit; 0 means the condition
        // raises no alert.
        quint8 alert;
    } cases[] = {
        {"battery low", [](SimulatedPhone& p) { p.SetBatteryState(1); },
         [](SimulatedPhone& p) { p.SetBatteryState(0); }, 1, "SMSStatus: Battery level is low", true, 0, "", 0},
        {"signal low", [](SimulatedPhone& p) { p.SetSignalLevel(1); }, [](SimulatedPhone& p) { p.SetSignalLevel(3); },
         6, "SMSStatus: RF signal is low", true, 0, "", 0},
        {"power", [](SimulatedPhone& p) { p.SetPowerSupply(false); }, [](SimulatedPhone& p) { p.SetPowerSupply(true); },
         1, "SMSStatus: Power supply has been disconnected or has failed", false, 5,
         "SMSStatus: Power supply reconnected", 1},
        {"no signal", [](SimulatedPhone& p) { p.SetSignalLevel(0); }, [](SimulatedPhone& p) { p.SetSignalLevel(2); },
         2, "SMSStatus: No RF signal", false, 5, "SMSStatus: RF signal regained", 2},
        {"service", [](SimulatedPhone& p) { p.SetNetworkService(false); },
         [](SimulatedPhone& p) { p.SetNetworkService(true); }, 2,
         "SMSStatus: Service not available - Check SMS device is turned on", false, 5,
         "SMSStatus: Service re-established", 4},
    };
    // All cases share one listener, so each has to end with its condition lifted and the alert
    // state back at 0 before the next begins.
    for (const Case& c : cases) {
        log->clear();
        c.begin(*phone);
        // Three checks in a row tell the two kinds apart: a low battery must give three lines, a
        // failed power supply just one.
        for (int i = 0; i < 3; ++i)
            listener->StatusCheck(SMSListener::ReadState);
        EXPECT_EQ(log->count(c.text), c.everyCheck ? 3 : 1) << c.name << "\n" << log->dump();
        EXPECT_TRUE(log->has(c.type, "SMSListener", c.text)) << c.name;
        EXPECT_EQ(listener->AlertState(), c.alert) << c.name;
        // The alert timer follows the alert state: it runs while a bit is set and stops when the
        // state returns to 0.
        EXPECT_EQ(listener->Timers().AlertRunning(), c.alert != 0) << c.name;
        EXPECT_TRUE(listener->Timers().StatusCheckRunning()) << c.name;

        c.end(*phone);
        listener->StatusCheck(SMSListener::ReadState);
        // The first check after the end reports the recovery; this second one must not repeat it,
        // so the count stays at 1.
        listener->StatusCheck(SMSListener::ReadState);
        // Conditions reported on every check have no end report; for them only the cleared alert
        // state is checked.
        if (!c.endText.isEmpty()) {
            EXPECT_EQ(log->count(c.endText), 1) << c.name;
            EXPECT_TRUE(log->has(c.endType, "SMSListener", c.endText)) << c.name;
        }
        EXPECT_EQ(listener->AlertState(), 0) << c.name;
        EXPECT_FALSE(listener->Timers().AlertRunning()) << c.name;
        EXPECT_FALSE(hasType3()) << c.name;
    }
}

TEST_F(ListenerTest, StatusCheckResultIsServiceOnAnAttachedPhone)
{
    EXPECT_TRUE(listener->StatusCheck(SMSListener::ReadState));
    // The phone stays attached here; the loss of service alone is enough to make the result false.
    phone->SetNetworkService(false);
    EXPECT_FALSE(listener->StatusCheck(SMSListener::ReadState));
    phone->SetNetworkService(true);
    EXPECT_TRUE(listener->StatusCheck(SMSListener::ReadState));
    EXPECT_TRUE(listener->Timers().MessageCheckRunning()) << "service back: messages are read again";
    // An unknown state gives false even though the phone is attached and has service.
    EXPECT_FALSE(listener->StatusCheck(7)) << "a state of no meaning";
}

TEST_F(ListenerTest, AGonePhoneIsReportedOnceAndStopsTheStatusTimer)
{
    struct Case {
        qint32 phoneState;
        QString text;
    } cases[] = {{state::Removed, "SMS Device disconnected or powered off"},
                 {state::Disconnected, "SMS Device disconnected or powered off"},
                 {state::Unknown, "SMS device Unknown Error"}};
    for (const Case& c : cases) {
        // The old listener is destroyed before the new one is made. Assigning directly would build
        // the new one first, and two listeners would briefly share the phone.
        listener.reset();
        listener = std::make_shared<SMSListener>(*phone, handlink::DeviceTimings{kHour, kHour, kHour});
        // The fixture's recorder was attached to the first listener, so each new one needs a
        // recorder of its own.
        LogRecorder local(listener.get());
        // Started by hand so that the check has a running message timer to stop; otherwise the
        // expectation below would hold without proving anything.
        listener->Timers().StartMessageCheck();
        phone->SetConnectionState(c.phoneState);
        EXPECT_FALSE(listener->StatusCheck(SMSListener::ReadState));
        EXPECT_TRUE(local.has(2, "SMSListener", c.text)) << local.dump();
        // The check that finds the phone gone leaves the status timer stopped. The next check,
        // which finds it still gone, adds no line but leaves the timer running, so a return can be
        // noticed.
        EXPECT_FALSE(listener->Timers().StatusCheckRunning());
        EXPECT_FALSE(listener->Timers().MessageCheckRunning());
        EXPECT_EQ(listener->AlertState(), 8);

        EXPECT_FALSE(listener->StatusCheck(SMSListener::ReadState));
        EXPECT_EQ(local.count(c.text), 1);
        EXPECT_TRUE(listener->Timers().StatusCheckRunning()) << "already down: checks go on";

        // The return is logged once as type 5, clears the alert and starts the message check
        // again.
        phone->SetConnectionState(state::Attached);
        EXPECT_TRUE(listener->StatusCheck(SMSListener::ReadState));
        EXPECT_TRUE(local.has(5, "SMSListener", "SMS device reconnected"));
        EXPECT_EQ(listener->AlertState(), 0);
        EXPECT_TRUE(listener->Timers().MessageCheckRunning());
    }
}

TEST_F(ListenerTest, AStateChangeFromTheAdaptorRunsTheCheck)
{
    qint32 seen = 0;
    // Connecting is what lets the listener hear of state changes from the phone. The test never
    // calls StatusCheck, so the report below can only come from such a change.
    ASSERT_TRUE(listener->ConnectClient(seen));
    listener->Timers().StartMessageCheck();
    phone->SetConnectionState(state::Disconnected);
    ASSERT_TRUE(log->waitFor("SMS Device disconnected or powered off")) << log->dump();
    EXPECT_FALSE(listener->Timers().StatusCheckRunning());
    EXPECT_FALSE(listener->Timers().MessageCheckRunning());
}

TEST_F(ListenerTest, StatusCheckFailures)
{
    // A passing communications fault is not reported.
    phone->FailNext(Op::ReadStatus, code::CommsFault);
    EXPECT_FALSE(listener->StatusCheck(SMSListener::ReadState));
    EXPECT_TRUE(log->lines.isEmpty()) << log->dump();
    EXPECT_TRUE(listener->Timers().StatusCheckRunning());

    // Another adaptor code is.
    phone->FailNext(Op::ReadStatus, 1234);
    EXPECT_FALSE(listener->StatusCheck(SMSListener::ReadState));
    // The adaptor's code is put at the end of the text, here 1234.
    EXPECT_TRUE(log->has(3, "SMSListener", "SMSAdaptor error: :1234")) << log->dump();
    EXPECT_TRUE(listener->Timers().StatusCheckRunning());

    // A failure of another kind is reported with its own text; the timer stays stopped.
    log->clear();
    // Here the adaptor code is 0 and the fourth argument gives the error number, 13, which turns
    // up in the logged text. With no adaptor code to go by, the report uses the failure's own
    // description.
    phone->FailNext(Op::ConnectionState, 0, 1, 13);
    EXPECT_FALSE(listener->StatusCheck(SMSListener::ReadState));
    EXPECT_TRUE(log->has(3, "SMSListener", "SimulatedPhone: 13. The call failed as the test asked.")) << log->dump();
    EXPECT_FALSE(listener->Timers().StatusCheckRunning());
}

TEST_F(ListenerTest, StoredCheckRetriesCommunicationsFaultsTwice)
{
    phone->StoreMessage(2, {"+6421", "kept", "+64"});
    // Two faults, then success: the third attempt gets through, the message is offered, and no
    // failure is logged.
    phone->FailNext(Op::MessageCount, code::CommsFault, 2);
    listener->CheckPhoneMessages();
    EXPECT_EQ(offered, QStringList{"kept"});
    EXPECT_EQ(log->count("Stored message check complete"), 1);
    EXPECT_FALSE(hasType3()) << log->dump();

    // The third fault in one check ends it, with a report.
    offered.clear();
    log->clear();
    // Stored again because the first part answered true and so had the message deleted.
    phone->StoreMessage(2, {"+6421", "kept", "+64"});
    phone->FailNext(Op::MessageCount, code::CommsFault, 1);
    // One fault from the message count and two from the slot count make three. The limit therefore
    // covers the whole check and does not start afresh with each call.
    phone->FailNext(Op::SlotCount, code::CommsFault, 2);
    listener->CheckPhoneMessages();
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(log->count("Stored message check complete"), 0);
    EXPECT_TRUE(hasType3()) << log->dump();
}

TEST_F(ListenerTest, StoredCheckEndsOnOtherAdaptorFailures)
{
    phone->StoreMessage(1, {"+6421", "kept", "+64"});
    // A code other than the communications fault ends the check on its first occurrence, as the
    // single SlotCount call shows.
    phone->FailNext(Op::SlotCount, 555);
    listener->CheckPhoneMessages();
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(log->count("Stored message check complete"), 0);
    EXPECT_TRUE(hasType3()) << log->dump();
    EXPECT_EQ(phone->Calls(Op::SlotCount), 1) << "not retried";
}

// A slot that cannot be read costs only its own message: the check reports it, goes on to the next
// slot and still logs its completion.
TEST_F(ListenerTest, UnreadableSlotsAreReportedAndTheRestRead)
{
    struct Case {
        qint32 lastError;
        QString report; // empty: any type-3 line
    } cases[] = {
        {code::CommsFault, "Unable to read SMS memory slot '1' due to a communications fault"},
        {999, ""},
    };
    for (const Case& c : cases) {
        offered.clear();
        log->clear();
        phone->StoreMessage(1, {"+6421", "one", "+64"});
        phone->StoreMessage(2, {"+6422", "two", "+64"});
        // One failure is set up, and it hits the first read, that of slot 1; slot 2 is then read
        // normally.
        phone->FailNext(Op::ReadEntry, c.lastError);
        // With the offer refused, no delete call takes part, so a logged failure can only come
        // from the read.
        deleteAnswer = false;
        listener->CheckPhoneMessages();
        EXPECT_EQ(offered, QStringList{"two"});
        if (c.report.isEmpty())
            EXPECT_TRUE(hasType3()) << log->dump();
        else
            EXPECT_TRUE(log->has(3, "SMSListener", c.report)) << log->dump();
        EXPECT_EQ(log->count("Stored message check complete"), 1);
    }
}

TEST_F(ListenerTest, AFailedDeleteIsReportedAndTheMessageStays)
{
    phone->StoreMessage(3, {"+6421", "stuck", "+64"});
    // The handler answers true as usual, but the phone refuses the deletion. The message has been
    // offered by then, so the failure shows only in the log and in the slot that is still filled.
    phone->FailNext(Op::DeleteMessage, 777);
    listener->CheckPhoneMessages();
    EXPECT_EQ(offered, QStringList{"stuck"});
    EXPECT_TRUE(phone->Slot(3));
    EXPECT_TRUE(hasType3()) << log->dump();
}

TEST_F(ListenerTest, TimersClosedFromOutsideAreReported)
{
    // Gives the closing a running timer to stop, which the last expectation then checks.
    listener->Timers().StartStatusCheck();
    listener->Timers().CloseAbnormally();
    // The source is the timer, yet the line arrives through the listener's EventLog, the only
    // signal this recorder is attached to.
    EXPECT_TRUE(log->has(2, "DeviceTimer", "Tessel:Server Handlink Library has been terminated abnormally"))
        << log->dump();
    EXPECT_FALSE(listener->Timers().StatusCheckRunning());
}

TEST_F(ListenerTest, ReleaseStopsBothAdaptors)
{
    qint32 seen = 0;
    ASSERT_TRUE(listener->ConnectClient(seen));
    ASSERT_TRUE(listener->Start());
    // After connecting and starting, the phone counts one adaptor that listens for messages and
    // one that gives notice of state changes.
    EXPECT_EQ(phone->ListeningAdaptors(), 1);
    EXPECT_EQ(phone->NotifyingAdaptors(), 1);
    log.reset();
    // Drops the last reference, so the destructor runs here and has to release both adaptors by
    // itself. The resets in TearDown then find empty pointers and do nothing.
    listener.reset();
    EXPECT_EQ(phone->ListeningAdaptors(), 0);
    EXPECT_EQ(phone->NotifyingAdaptors(), 0);
}

} // namespace
} // namespace tessel::test
