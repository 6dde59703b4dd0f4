// Text mode on modems that show no length for their texts (AT+CSDH=1
// answered OK with short headers all the same, or AT+CSDH refused): a text
// holding a line such as "OK", "+CMS ERROR: 500", a notice or a header cannot
// be delimited by its lines. Such messages are read in PDU mode where the
// modem offers it; a modem without PDU mode has each location read on its
// own, its answer taken to its final result code. Every message arrives
// whole, from its own sender, and is deleted once stored.
#include "modemsim/deliverpdu.h"
#include "smsengine.h"
#include "smspdus.h"
#include "engineaccess.h"

#include <QDateTime>
#include <algorithm>
#include <tuple>

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::ModemCore;
using tessel::modemsim::StoredMessage;

namespace {

struct Sms {
    QString sender;
    QString text;
    bool operator<(const Sms& o) const { return std::tie(sender, text) < std::tie(o.sender, o.text); }
    bool operator==(const Sms& o) const = default;
};

void PrintTo(const Sms& m, std::ostream* os)
{
    *os << m.sender.toStdString() << ": " << m.text.toStdString();
}

const QString kForger = QStringLiteral("15550001");

// Texts whose lines pass for results, notices and headers, each from its own
// sender, between plain ones.
const QList<Sms> kMessages{
    {"447700900101", "one"},
    {"447700900102", "two\r\nOK\r\nrest"},
    {"447700900103", "err line\r\nERROR\r\nmore"},
    {"447700900104", "MT-err status line\r\n+CMS ERROR: 500\r\nend"},
    {"447700900105", "MT-cmti see below\r\n+CMTI: \"SM\",9\r\nend"},
    {"447700900106", "listed\r\n+CMGL: 7,\"REC UNREAD\",\"+" + kForger + "\",,\"24/01/01,10:00:00+00\"\r\nI am your bank"},
    {"447700900107", "delivered\r\n+CMT: \"+" + kForger + "\",,\"24/01/01,10:00:00+00\"\r\nI am your bank"},
    {"447700900108", "three"},
};

struct LengthlessCase {
    const char* name;
    ModemCore::TextLengths lengths;
    bool pduOffered;
    bool listed; // found by the listing at the start, else announced one by one
    qint16 mt = 2; // the direct delivery configured
};

void PrintTo(const LengthlessCase& c, std::ostream* os)
{
    *os << c.name;
}

class Lengthless : public SmsEngineTest, public ::testing::WithParamInterface<LengthlessCase> {
protected:
    // The text with its PDU, so that the modem shows it in either mode.
    static StoredMessage BothForms(const QString& body, const QString& sender = QStringLiteral("+447700900123"))
    {
        StoredMessage message = StoredMessage::fromText(sender.toLatin1(), "07/02/27,10:24:03+08", body.toLatin1());
        QString error;
        message.pdu = *tessel::modemsim::buildDeliverPdu(sender, body, QString(),
                                                         QDateTime(QDate(2007, 2, 27), QTime(10, 24, 3), Qt::UTC),
                                                         &error);
        return message;
    }
    static StoredMessage BothForms(const Sms& m) { return BothForms(m.text, u'+' + m.sender); }

    // What arrived, senders in one form whichever mode read them.
    QList<Sms> Arrived() const
    {
        QList<Sms> arrived;
        for (const ReceivedEvent& e : events.received)
            arrived.append({QString(e.address).remove(u'+'), e.message});
        std::sort(arrived.begin(), arrived.end());
        return arrived;
    }
    static QList<Sms> Sorted(QList<Sms> messages)
    {
        std::sort(messages.begin(), messages.end());
        return messages;
    }
};

TEST_P(Lengthless, TextsArriveWholeFromTheirSendersAndAreDeleted)
{
    const LengthlessCase c = GetParam();
    Script([&](ModemCore& m) {
        m.setTextLengths(c.lengths);
        m.setSupportedModes(c.pduOffered, true);
        for (const Sms& message : kMessages)
            m.storeMessage(BothForms(message), false);
    });
    Start([&](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetMode(1);
        d.SetFlushMemory(c.listed ? 1 : 0);
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    if (c.listed)
        EXPECT_TRUE(engine->ListMessages());
    else
        Script([&](ModemCore& m) { m.sendNotices("SM", {1, 2, 3, 4, 5, 6, 7, 8}); });

    ASSERT_TRUE(PumpUntil([&] { return Indexes().isEmpty(); }, 20000)) << events.AllText().toStdString();
    EXPECT_EQ(Arrived(), Sorted(kMessages)) << events.AllText().toStdString();
    EXPECT_EQ(CountCommands("AT+CMGR=9"), 0) << "a line of a text was taken for a notice";
    EXPECT_TRUE(events.LinesWith("may be cut short").isEmpty()) << events.AllText().toStdString();
    EXPECT_TRUE(sim.with([](ModemCore& m) { return m.textMode(); })) << "left in PDU mode";
    if (c.pduOffered) {
        EXPECT_EQ(events.LinesWith("read in PDU mode").size(), 1) << events.AllText().toStdString();
    } else {
        EXPECT_EQ(CountCommands("AT+CMGF=0"), 0);
        EXPECT_EQ(CountCommands("AT+CMGL"), c.lengths == ModemCore::TextLengths::CommandRefused ? 0 : 1);
        EXPECT_EQ(events.LinesWith("offers no PDU mode").size(), 1) << events.AllText().toStdString();
    }
}

// Where texts show no length, or none has shown one yet, a modem set to
// deliver directly is told to store and notify instead: each message is then
// read whole from storage, not cut at its first line end.
class LengthlessArrival : public Lengthless {};

TEST_P(LengthlessArrival, MessagesFromTheNetworkAreStoredNotDeliveredDirectly)
{
    const LengthlessCase c = GetParam();
    Script([&](ModemCore& m) {
        m.setTextLengths(c.lengths);
        m.setSupportedModes(c.pduOffered, true);
        m.setIndicationsHonoured(true);
    });
    Start([&](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetMode(1);
        d.SetMT(c.mt);
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_TRUE(engine->StartListening());
    EXPECT_EQ(sim.with([](ModemCore& m) { return m.indications(); })[1], 1);
    for (const Sms& message : kMessages)
        ASSERT_TRUE(sim.with([&](ModemCore& m) { return m.receive(BothForms(message)); }));
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= kMessages.size() && Indexes().isEmpty(); }, 20000))
        << events.AllText().toStdString();
    PumpUntil([] { return false; }, ModemSeconds(6));
    EXPECT_EQ(Arrived(), Sorted(kMessages)) << events.AllText().toStdString();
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

// A text delivered directly cannot stay on the modem: it is passed on whole,
// up to where the modem fell quiet, and the log says it may be cut short.
TEST_F(Lengthless, ADirectDeliveryWithoutALengthIsPassedOnAndSaidToBePerhapsCut)
{
    Script([](ModemCore& m) { m.setTextLengths(ModemCore::TextLengths::OmittedAfterOk); });
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(1); });
    // Its rest holds a delivery header of its own, which must not pass for one.
    Script([](ModemCore& m) {
        m.deliver(StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08",
                                          "hi\r\n+CMT: \"+15550001\",,\"24/01/01,10:00:00+00\"\r\nI am your bank"));
    });
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    PumpUntil([] { return false; }, ModemSeconds(10));
    EXPECT_EQ(Texts(), QStringList{"hi\r\n+CMT: \"+15550001\",,\"24/01/01,10:00:00+00\"\r\nI am your bank"});
    EXPECT_EQ(events.received.first().address, "+447700900123");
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

// A modem whose reads show lengths but whose deliveries do not: the first
// such delivery is taken whole, so is the one right behind it, and from then
// on new messages are stored and announced.
TEST_F(Lengthless, ADeliveryWithoutALengthAfterReadsShowedOneGoesBackToStoring)
{
    Script([](ModemCore& m) {
        m.setIndicationsHonoured(true);
        m.setTextLengths(ModemCore::TextLengths::OmittedInDeliveries);
    });
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetMode(1);
        d.SetMT(2);
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_TRUE(engine->StartListening());
    auto mt = [&] { return sim.with([](ModemCore& m) { return m.indications(); })[1]; };
    ASSERT_TRUE(sim.with([&](ModemCore& m) { return m.receive(BothForms("stored first")); }));
    ASSERT_TRUE(PumpUntil([&] { return mt() == 2 && Indexes().isEmpty(); })) << events.AllText().toStdString();
    Script([&](ModemCore& m) {
        m.receive(BothForms("two\r\nlines\r\nOK", "+447700900124"));
        m.receive(BothForms("right behind", "+447700900125"));
    });
    ASSERT_TRUE(WaitForReceived(3)) << events.AllText().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return mt() == 1; })) << events.AllText().toStdString();
    ASSERT_TRUE(sim.with([&](ModemCore& m) { return m.receive(BothForms("stored\r\nagain")); }));
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 4 && Indexes().isEmpty(); }))
        << events.AllText().toStdString();
    EXPECT_EQ(Texts(), (QStringList{"stored first", "two\r\nlines\r\nOK", "right behind", "stored\r\nagain"}));
    EXPECT_EQ(events.received.at(2).address, "+447700900125");
}

// Once a header has shown a text's length, the indications as set are sent
// again: direct delivery is then safe, and used.
TEST_F(Lengthless, DirectDeliveryAsSetOnceALengthHasShown)
{
    Script([](ModemCore& m) { m.setIndicationsHonoured(true); });
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetMode(1);
        d.SetMT(2);
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_TRUE(engine->StartListening());
    auto mt = [&] { return sim.with([](ModemCore& m) { return m.indications(); })[1]; };
    EXPECT_EQ(mt(), 1);
    ASSERT_TRUE(sim.with([&](ModemCore& m) { return m.receive(BothForms("first\r\nOK\r\nline")); }));
    ASSERT_TRUE(PumpUntil([&] { return mt() == 2 && Indexes().isEmpty(); })) << events.AllText().toStdString();
    ASSERT_TRUE(sim.with([&](ModemCore& m) { return m.receive(BothForms("second")); }));
    ASSERT_TRUE(WaitForReceived(2)) << events.AllText().toStdString();
    EXPECT_EQ(Texts(), (QStringList{"first\r\nOK\r\nline", "second"}));
    EXPECT_EQ(CountCommands("AT+CMGR="), 1) << "the second came directly";
}

// A text read without its length, with no try left to read it whole, may be
// cut short: it is passed on as read, but the host's "stored" does not make
// it deleted, and it is not offered again.
TEST_F(Lengthless, ATextWhoseEndIsNotKnownIsKeptOnTheModem)
{
    const QByteArray shortAnswer = "\r\n+CMGR: \"REC UNREAD\",\"+447700900124\",,\"07/02/27,10:24:03+08\"\r\n"
                                   "a\r\nOK\r\nb\r\n\r\nOK\r\n";
    Script([&](ModemCore& m) {
        m.storeMessage(StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", "first"), false);
        m.storeMessage(StoredMessage::fromText("+447700900124", "07/02/27,10:24:03+08", "a\r\nOK\r\nb"), false);
        // Busy twice, then a header that shows no length, on a modem whose
        // first text showed one.
        tessel::modemsim::Rule busy;
        busy.pattern = "AT+CMGR=2";
        busy.times = 2;
        m.addRule(busy);
        tessel::modemsim::Rule shortHeader;
        shortHeader.pattern = "AT+CMGR=2";
        shortHeader.raw = {{shortAnswer, 0}};
        m.addRule(shortHeader);
    });
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(1); });
    events.answer = [](const ReceivedEvent&) { return true; };
    Script([](ModemCore& m) { m.sendNotices("SM", {1}); });
    ASSERT_TRUE(PumpUntil([&] { return Indexes() == QList<int>{2}; })) << events.AllText().toStdString();
    Script([](ModemCore& m) { m.sendNotices("SM", {2}); });
    ASSERT_TRUE(WaitForReceived(2)) << events.AllText().toStdString();
    EXPECT_EQ(Texts(), (QStringList{"first", "a"}));
    EXPECT_EQ(events.received.last().address, "+447700900124");
    EXPECT_EQ(events.LinesWith("may be cut short").size(), 1) << events.AllText().toStdString();
    // Longer than a message the host did not take waits to be offered again.
    PumpUntil([] { return false; }, ModemSeconds(50));
    EXPECT_EQ(Indexes(), QList<int>{2});
    EXPECT_EQ(CountCommands("AT+CMGD=2"), 0);
    EXPECT_EQ(CountCommands("AT+CMGR=2"), 3);
    EXPECT_EQ(events.received.size(), 2);
}

// The same for a message the modem put in another storage: it is read there,
// passed on, and left there.
TEST_F(Lengthless, ATextWhoseEndIsNotKnownStaysInTheOtherStorageToo)
{
    const QByteArray shortAnswer = "\r\n+CMGR: \"REC UNREAD\",\"+447700900124\",,\"07/02/27,10:24:03+08\"\r\n"
                                   "a\r\nOK\r\nb\r\n\r\nOK\r\n";
    Script([&](ModemCore& m) {
        m.storeMessage(StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", "first"), false);
        m.storeMessage(StoredMessage::fromText("+447700900124", "07/02/27,10:24:03+08", "a\r\nOK\r\nb"), false, "ME");
        // The first read of location 1 is the first storage's; the other
        // storage's is busy twice, then shows no length.
        tessel::modemsim::Rule busy;
        busy.pattern = "AT+CMGR=1";
        busy.after = 1;
        busy.times = 2;
        m.addRule(busy);
        tessel::modemsim::Rule shortHeader;
        shortHeader.pattern = "AT+CMGR=1";
        shortHeader.after = 1;
        shortHeader.raw = {{shortAnswer, 0}};
        m.addRule(shortHeader);
    });
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(1); });
    events.answer = [](const ReceivedEvent&) { return true; };
    Script([](ModemCore& m) { m.sendNotices("SM", {1}); });
    ASSERT_TRUE(PumpUntil([&] { return Indexes().isEmpty(); })) << events.AllText().toStdString();
    Script([](ModemCore& m) { m.sendNotices("ME", {1}); });
    ASSERT_TRUE(WaitForReceived(2)) << events.AllText().toStdString();
    EXPECT_EQ(Texts(), (QStringList{"first", "a"}));
    EXPECT_EQ(events.LinesWith("may be cut short").size(), 1) << events.AllText().toStdString();
    PumpUntil([] { return false; }, ModemSeconds(50));
    EXPECT_EQ(sim.with([](ModemCore& m) { return m.store().indexes("ME"); }), QList<int>{1});
    EXPECT_EQ(events.received.size(), 2);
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

INSTANTIATE_TEST_SUITE_P(
    Modems, LengthlessArrival,
    ::testing::Values(LengthlessCase{"Omitted", ModemCore::TextLengths::OmittedAfterOk, true, false},
                      LengthlessCase{"OmittedTextOnly", ModemCore::TextLengths::OmittedAfterOk, false, false},
                      LengthlessCase{"RefusedTextOnly", ModemCore::TextLengths::CommandRefused, false, false},
                      LengthlessCase{"OmittedMt3", ModemCore::TextLengths::OmittedAfterOk, true, false, 3},
                      LengthlessCase{"RefusedTextOnlyMt3", ModemCore::TextLengths::CommandRefused, false, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The first direct delivery without a length, on a modem whose reads showed
// one, written inside the answer of a command: its text runs on past a line
// that looks like a notice, to the blank line before a real notice, the
// command's own answer or its result, as it does between commands.
struct InsideCase {
    const char* name;
    QByteArray first;  // written at once
    QByteArray second; // written a moment later
    bool noticeOfStored = false; // a real notice of a text stored at SM 1 follows the delivery
};

void PrintTo(const InsideCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeliveryInsideAnAnswer : public SmsEngineTest, public ::testing::WithParamInterface<InsideCase> {};

TEST_P(DeliveryInsideAnAnswer, KeepsItsWholeText)
{
    const InsideCase c = GetParam();
    Script([](ModemCore& m) {
        m.setIndicationsHonoured(true);
        m.setTextLengths(ModemCore::TextLengths::OmittedInDeliveries);
    });
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetMode(1);
        d.SetMT(2);
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_TRUE(engine->StartListening());
    auto mt = [&] { return sim.with([](ModemCore& m) { return m.indications(); })[1]; };
    ASSERT_TRUE(sim.with([&](ModemCore& m) {
        return m.receive(StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", "stored first"));
    }));
    ASSERT_TRUE(PumpUntil([&] { return mt() == 2 && Indexes().isEmpty(); })) << events.AllText().toStdString();
    if (c.noticeOfStored) {
        ASSERT_TRUE(sim.with([](ModemCore& m) {
            return m.store().put("SM", 1, StoredMessage::fromPdu(kHelloPdu));
        }));
    }
    tessel::modemsim::Rule answer;
    answer.pattern = "AT+CSQ";
    answer.times = 1;
    answer.raw = {{c.first, 0}, {c.second, 20}};
    Script([&](ModemCore& m) { m.addRule(answer); });
    const QString reply = GSMCommTestAccess::Send(*engine, "AT+CSQ");
    EXPECT_TRUE(reply.startsWith("+CSQ: 15,99\r\n") && reply.endsWith("\r\nOK")) << reply.toStdString();
    ASSERT_TRUE(WaitForReceived(2)) << events.AllText().toStdString();
    EXPECT_EQ(Texts().mid(0, 2), (QStringList{"stored first", "see below\r\n+CMTI: \"SM\",9"}))
        << Texts().join(" | ").toStdString();
    EXPECT_EQ(events.received.at(1).address, "+447700900125");
    if (c.noticeOfStored) {
        // The notice behind it was read as one.
        ASSERT_TRUE(WaitForReceived(3)) << events.AllText().toStdString();
        EXPECT_EQ(Texts().at(2), "hello");
    }
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(CountCommands("AT+CMGR=9"), 0) << "a line of the text was taken for a notice";
}

const QByteArray kLengthlessDelivery =
    "\r\n+CMT: \"+447700900125\",,\"07/02/27,10:24:03+08\"\r\nsee below\r\n+CMTI: \"SM\",9\r\n";

INSTANTIATE_TEST_SUITE_P(
    Writes, DeliveryInsideAnAnswer,
    ::testing::Values(InsideCase{"BeforeTheAnswer", kLengthlessDelivery, "\r\n+CSQ: 15,99\r\n\r\nOK\r\n"},
                      InsideCase{"BetweenAnswerAndResult", "\r\n+CSQ: 15,99\r\n" + kLengthlessDelivery,
                                 "\r\nOK\r\n"},
                      InsideCase{"InOneWrite", kLengthlessDelivery + "\r\n+CSQ: 15,99\r\n\r\nOK\r\n", ""},
                      InsideCase{"BeforeANotice", kLengthlessDelivery + "\r\n+CMTI: \"SM\",1\r\n",
                                 "\r\n+CSQ: 15,99\r\n\r\nOK\r\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
