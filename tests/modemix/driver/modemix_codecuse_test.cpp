// The engine's use of the PDU codec for what networks and hosts hand it: a
// status report stored on the modem (the driver never asks for one, but a
// modem may hold one all the same), and a short message of type 0, which a
// network sends only to reach the phone and whose content is discarded.
#include "modemix/engine/smsmessagestatus.h"
#include "smsengine.h"
#include "smspdus.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::SentMessage;
using tessel::modemsim::StoredMessage;

namespace {

using CodecUse = SmsEngineTest;

// Reference 0x2A to +27838890001, delivered (status 00) at 99/03/29 15:17:50.
const QByteArray kReport = "07917283010010F5062A0B917238880900F1993092516195809930925171058000";
// Protocol identifier 40 (short message type 0), no user data.
const QByteArray kTypeZero = "079144872000302304" "0C91447700091032" "4000" "70207201423080" "00";

struct NoMessageCase {
    const char* name;
    QByteArray pdu;
    const char* logLine;
};

class NotForTheHost : public SmsEngineTest, public ::testing::WithParamInterface<NoMessageCase> {};

TEST_P(NotForTheHost, IsLoggedAndRemovedWithoutAMessageEvent)
{
    Start();
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_EQ(sim.with([](ModemCore& m) { return m.storeMessage(StoredMessage::fromPdu(GetParam().pdu), true); }), 1);
    ASSERT_TRUE(WaitForCommand("AT+CMGD=1")) << events.AllText().toStdString();
    EXPECT_TRUE(events.received.isEmpty());
    EXPECT_FALSE(events.LinesWith(GetParam().logLine).isEmpty()) << events.AllText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Pdus, NotForTheHost,
    ::testing::Values(
        NoMessageCase{"StatusReport", kReport,
                      "Status report for message reference 42 to 27838890001: delivered (status 00)"},
        NoMessageCase{"ShortMessageTypeZero", kTypeZero, "Discarded a short message of type 0 from 447700900123"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CodecUse, AShortMessageOfTypeZeroDeliveredDirectlyIsNeverOffered)
{
    Start();
    events.answer = [](const ReceivedEvent&) { return true; };
    // The message after it is the first the host hears of.
    ASSERT_TRUE(sim.with([](ModemCore& m) { return m.deliver(StoredMessage::fromPdu(kTypeZero)); }));
    ASSERT_TRUE(sim.with([](ModemCore& m) { return m.deliver(StoredMessage::fromPdu(kLettersPdu)); }));
    ASSERT_TRUE(WaitForReceived(1));
    EXPECT_EQ(events.received[0].message, "abcdefgh");
    EXPECT_EQ(events.received.size(), 1);
}

} // namespace
