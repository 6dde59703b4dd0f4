// Text mode on modems that show no length for their texts (AT+CSDH=1
// answered OK with short headers all the same, or AT+CSDH refused): a text
// holding a line such as "OK", "+CMS ERROR: 500" or a notice cannot be
// delimited there. Such messages are read in PDU mode where the modem offers
// it, and arrive whole; a modem without PDU mode keeps every message whose
// text may be cut short: nothing is deleted.
#include "modemsim/deliverpdu.h"
#include "smsengine.h"
#include "smspdus.h"

#include <QDateTime>

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::StoredMessage;

namespace {

const QStringList kBodies{"hello", "MT-ok just\r\nOK", "MT-err status line\r\n+CMS ERROR: 500\r\nend",
                          "MT-cmti see below\r\n+CMTI: \"SM\",9\r\nend"};

struct LengthlessCase {
    const char* name;
    ModemCore::TextLengths lengths;
    bool pduOffered;
    bool listed; // found by the listing at the start, else announced one by one
};

void PrintTo(const LengthlessCase& c, std::ostream* os)
{
    *os << c.name;
}

class Lengthless : public SmsEngineTest, public ::testing::WithParamInterface<LengthlessCase> {
protected:
    // The text with its PDU, so that the modem shows it in either mode.
    static StoredMessage BothForms(const QString& body)
    {
        StoredMessage message = StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", body.toLatin1());
        QString error;
        message.pdu = *tessel::modemsim::buildDeliverPdu(QStringLiteral("+447700900123"), body, QString(),
                                                         QDateTime(QDate(2007, 2, 27), QTime(10, 24, 3), Qt::UTC),
                                                         &error);
        return message;
    }
};

TEST_P(Lengthless, TextsArriveWholeOrStayOnTheModem)
{
    const LengthlessCase c = GetParam();
    Script([&](ModemCore& m) {
        m.setTextLengths(c.lengths);
        m.setSupportedModes(c.pduOffered, true);
        for (const QString& body : kBodies)
            m.storeMessage(BothForms(body), false);
    });
    Start([&](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetMode(1);
        d.SetFlushMemory(c.listed ? 1 : 0);
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    if (c.listed)
        EXPECT_TRUE(engine->ListMessages());
    else
        Script([&](ModemCore& m) { m.sendNotices("SM", {1, 2, 3, 4}); });

    if (c.pduOffered) {
        ASSERT_TRUE(PumpUntil([&] { return Indexes().isEmpty(); }, 20000)) << events.AllText().toStdString();
        QStringList texts = Texts();
        texts.sort();
        QStringList expected = kBodies;
        expected.sort();
        EXPECT_EQ(texts, expected) << events.AllText().toStdString();
        EXPECT_EQ(events.LinesWith("read in PDU mode").size(), 1) << events.AllText().toStdString();
        EXPECT_EQ(CountCommands("AT+CMGR=9"), 0) << "a line of a text was taken for a notice";
        EXPECT_TRUE(sim.with([](ModemCore& m) { return m.textMode(); })) << "left in PDU mode";
        return;
    }
    // Each text is passed on as read, perhaps cut short, and none is deleted.
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    PumpUntil([] { return false; }, 1500);
    EXPECT_EQ(Indexes(), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(CountCommands("AT+CMGD="), 0);
    EXPECT_EQ(CountCommands("AT+CMGF=0"), 0);
    EXPECT_TRUE(Texts().contains("hello"));
    for (const QString& text : Texts())
        EXPECT_TRUE(std::any_of(kBodies.begin(), kBodies.end(), [&](const QString& b) { return b.startsWith(text); }))
            << text.toStdString();
    EXPECT_FALSE(events.LinesWith("may be cut short").isEmpty()) << events.AllText().toStdString();
    EXPECT_EQ(events.LinesWith("offers no PDU mode").size(), 1) << events.AllText().toStdString();
}

// A delivery that comes while the device reads in PDU mode comes as a PDU,
// and is read as one.
TEST_F(Lengthless, ADeliveryDuringAReadInPduModeIsReadAsAPdu)
{
    Script([&](ModemCore& m) {
        m.setTextLengths(ModemCore::TextLengths::CommandRefused);
        m.storeMessage(BothForms("stored"), false);
    });
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(1); });
    events.answer = [](const ReceivedEvent&) { return true; };
    Script([&](ModemCore& m) {
        m.setNoticeInsideReply("\r\n+CMT: ,24\r\n" + kHelloPdu + "\r\n");
        m.sendNotices("SM", {1});
    });
    ASSERT_TRUE(PumpUntil([&] { return Indexes().isEmpty() && Texts().contains("hello"); }, 20000))
        << events.AllText().toStdString();
    for (const ReceivedEvent& e : std::as_const(events.received)) {
        EXPECT_TRUE(e.message == "stored" || e.message == "hello") << e.message.toStdString();
        if (e.message == "hello") {
            EXPECT_EQ(e.address, "447700900123"); // the decoder's form of an international number
        }
    }
}

// A text delivered directly cannot stay on the modem: it is passed on as it
// came, and the log says it may be cut short.
TEST_F(Lengthless, ADirectDeliveryWithoutALengthIsPassedOnAndSaidToBePerhapsCut)
{
    Script([](ModemCore& m) { m.setTextLengths(ModemCore::TextLengths::OmittedAfterOk); });
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(1); });
    Script([](ModemCore& m) { m.deliver(StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", "hi")); });
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    EXPECT_EQ(Texts(), QStringList{"hi"});
    EXPECT_EQ(events.LinesWith("came without its length and may be cut short").size(), 1)
        << events.AllText().toStdString();
    EXPECT_EQ(events.LinesWith("read in PDU mode").size(), 1) << events.AllText().toStdString();
}

// Once the modem is known to show no length, its storage is listed in PDU
// mode straight away, not first in text mode and then again.
TEST_F(Lengthless, AModemKnownToShowNoLengthIsListedOnce)
{
    Script([&](ModemCore& m) {
        m.setTextLengths(ModemCore::TextLengths::CommandRefused);
        m.storeMessage(BothForms("MT-ok just\r\nOK"), false);
    });
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetMode(1);
        d.SetFlushMemory(1);
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    const qsizetype before = CountCommands("AT+CMGL");
    EXPECT_TRUE(engine->ListMessages());
    EXPECT_EQ(CountCommands("AT+CMGL") - before, 1);
    ASSERT_TRUE(PumpUntil([&] { return Indexes().isEmpty(); }, 20000)) << events.AllText().toStdString();
    EXPECT_EQ(Texts(), QStringList{"MT-ok just\r\nOK"});
}

INSTANTIATE_TEST_SUITE_P(
    Modems, Lengthless,
    ::testing::Values(LengthlessCase{"OmittedListed", ModemCore::TextLengths::OmittedAfterOk, true, true},
                      LengthlessCase{"OmittedAnnounced", ModemCore::TextLengths::OmittedAfterOk, true, false},
                      LengthlessCase{"RefusedListed", ModemCore::TextLengths::CommandRefused, true, true},
                      LengthlessCase{"RefusedAnnounced", ModemCore::TextLengths::CommandRefused, true, false},
                      LengthlessCase{"TextOnlyListed", ModemCore::TextLengths::OmittedAfterOk, false, true},
                      LengthlessCase{"TextOnlyAnnounced", ModemCore::TextLengths::CommandRefused, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
