// Receiving through one modem engine against the simulator: notices, reads,
// the host's SafeStored answer, deletes, and input that must not hurt.
#include "smsengine.h"
#include "smspdus.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::MessageStatus;
using tessel::modemsim::ModemCore;
using tessel::modemsim::Rule;
using tessel::modemsim::StoredMessage;

namespace {

// Shared base of the tests here. Messages are put into the simulated modem and looked up there
// directly, so what the engine claims to have read or deleted is checked against the modem's own
// memory.
class Receive : public SmsEngineTest {
protected:
    // Returns the location the message got, 1 on an empty SIM. With notify false the message lies
    // there unannounced, and the engine has to learn of it from a later notice or a listing.
    int Store(const QByteArray& pdu, bool notify = true)
    {
        return sim.with([&](ModemCore& m) { return m.storeMessage(StoredMessage::fromPdu(pdu), notify); });
    }
    QList<int> Stored()
    {
        return sim.with([](ModemCore& m) { return m.store().indexes("SM"); });
    }
    // Serves events for a while, long enough for a wrongly repeated read or
    // delete to show, far shorter than the host's back-off.
    void Settle(int ms = ModemSeconds(8)) { PumpUntil([] { return false; }, ms); }
};

// Follows the whole chain: notice, AT+CMGR, event, the host's answer, AT+CMGD. The delete comes
// last, so waiting for it makes the checks after it settled without further pauses.
TEST_F(Receive, ANoticeLeadsToReadEventAndDeleteOnceTheHostHasStoredIt)
{
    Start();
    // The returned value is the host's word that it has stored the message. Without this handler a
    // message counts as not stored and stays on the modem.
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_EQ(Store(kHelloPdu), 1);
    ASSERT_TRUE(WaitForCommand("AT+CMGD=1")) << events.AllText().toStdString();
    ASSERT_EQ(events.received.size(), 1);
    const ReceivedEvent& e = events.received[0];
    EXPECT_FALSE(e.segment);
    EXPECT_EQ(e.device, "Modem");
    EXPECT_EQ(e.comPort, "COM3");
    EXPECT_EQ(e.address, kFrom);
    EXPECT_EQ(e.scAddress, kCentre);
    EXPECT_EQ(e.scDateTime, kStamp);
    EXPECT_EQ(e.dataCoding, "7-bit GSM");
    EXPECT_EQ(e.message, "hello");
    EXPECT_TRUE(Stored().isEmpty());
    // The text is matched as the start of a command, so this counts reads of every location, not
    // just of location 1.
    EXPECT_EQ(CountCommands("AT+CMGR="), 1);
}

TEST_F(Receive, AMessageTheHostDidNotStoreStaysAndIsOfferedAgainAfterABackOff)
{
    // No answer handler is set, so the host does not confirm the message.
    Start();
    ASSERT_EQ(Store(kHelloPdu), 1);
    ASSERT_TRUE(WaitForReceived(1));
    Settle();
    EXPECT_EQ(events.received.size(), 1) << "offered again too soon";
    EXPECT_EQ(CountCommands("AT+CMGD="), 0);
    EXPECT_EQ(Stored(), QList<int>{1});

    // From here on the host confirms. No new notice is sent, so the second offer has to come from
    // the engine's own back-off.
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_TRUE(WaitForCommand("AT+CMGD=1"));
    // The two events are the refused first offer and the confirmed second one.
    EXPECT_EQ(events.received.size(), 2);
    EXPECT_EQ(events.received[1].message, "hello");
    EXPECT_TRUE(Stored().isEmpty());
}

TEST_F(Receive, SeveralNoticesInOneWriteAreReadInOrder)
{
    Start();
    events.answer = [](const ReceivedEvent&) { return true; };
    // Stored without notices, so that the three announcements can go out together below.
    Store(kHelloPdu, false);
    Store(kLettersPdu, false);
    Store(kDigitsPdu, false);
    Script([](ModemCore& m) { m.sendNotices("SM", {1, 2, 3}); });
    // Location 3 is the last one announced, so its delete closes the series. That 1 and 2 were
    // deleted as well is shown by the empty store at the end.
    ASSERT_TRUE(WaitForCommand("AT+CMGD=3"));
    ASSERT_EQ(events.received.size(), 3);
    EXPECT_EQ(events.received[0].message, "hello");
    EXPECT_EQ(events.received[1].message, "abcdefgh");
    EXPECT_EQ(events.received[2].message, "1234567{x");
    EXPECT_TRUE(Stored().isEmpty());
}

// Parts are reported one by one and not joined by the engine: part 1 of 3 is raised although the
// other two do not arrive in this test.
TEST_F(Receive, PartsOfALongMessageArriveAsSegments)
{
    Start();
    Store(kPartOnePdu);
    Store(kSixteenPdu);
    ASSERT_TRUE(WaitForReceived(2));
    const ReceivedEvent& eight = events.received[0];
    EXPECT_TRUE(eight.segment);
    // The reference, count and number let the host put the parts together, so each must reach it
    // unchanged.
    EXPECT_EQ(eight.segRef, 0x2A);
    EXPECT_EQ(eight.segCount, 3);
    EXPECT_EQ(eight.segNum, 1);
    EXPECT_EQ(eight.message, "Part one");
    // A 16-bit reference is kept whole.
    EXPECT_EQ(events.received[1].segRef, 0x1234);
    EXPECT_EQ(events.received[1].message, "Sixteen");
}

// A UCS2 message whose emoji straddles its two parts: the host joins the
// parts' texts, which cross to it as UTF-8, so neither part may hold half
// of the pair, whichever part comes first. The part that gives its half up
// stays on the modem until the other is stored, so a driver that restarts
// between the parts (a new engine, nothing kept in memory) loses no half.
struct SplitCase {
    const char* name;
    // Decides which part is stored first and so takes location 1.
    bool secondFirst;
    bool driverRestarts;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitEmoji : public Receive, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitEmoji, TheJoinedPartsHoldTheWholeCharacter)
{
    const SplitCase c = GetParam();
    // Length 0C is 12 octets: a 6-octet header (05 00 03, reference 2B, 2 parts, part 1) and the
    // UCS2 units 0048, 0069 and D83D. The second part has 0A, 10 octets: the same kind of header
    // with part 2, then DE00 and 0021. D83D and DE00 together make one character, U+1F600.
    const QByteArray first = DeliverPdu("44", "08", "0C", "0500032B020100480069D83D");  // "Hi" and a high half
    const QByteArray second = DeliverPdu("44", "08", "0A", "0500032B0202DE000021");     // the low half and "!"
    // Used for the first engine and for the one after the restart, so both get the same settings.
    // FlushMemory and the listing matter for the second: a part left on the modem is not announced
    // again, so it has to be found by listing.
    auto start = [this] {
        Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetFlushMemory(1); });
        events.answer = [](const ReceivedEvent&) { return true; };
        ASSERT_TRUE(engine->StartListening());
        ASSERT_TRUE(engine->ListMessages());
    };
    start();
    Store(c.secondFirst ? second : first);
    ASSERT_TRUE(WaitForCommand("AT+CMGR=1")) << events.AllText().toStdString();
    // Gives the engine time to finish with the first part, whether it deletes or keeps it, before
    // the other part arrives or the engine is destroyed.
    Settle(ModemSeconds(2));
    if (c.driverRestarts) {
        // Whatever the engine remembered of the first part goes with it. The modem's store and the
        // recorded events outlive it, which is why the counts below cover both engines.
        engine.reset();
        start();
    }
    Store(c.secondFirst ? first : second);
    // Both conditions are needed: the events show that the parts were reported, the empty store
    // that a part held back was deleted in the end. Locations are not checked, since the second
    // part may reuse one already freed.
    ASSERT_TRUE(PumpUntil([&] { return events.received.size() >= 2 && Stored().isEmpty(); }, 20000))
        << events.AllText().toStdString();
    // Indexed by part number, so slot 0 stays empty. The assertion on segNum in the loop keeps the
    // index within the array.
    QString joined[3];
    for (const ReceivedEvent& e : events.received) {
        ASSERT_TRUE(e.segment);
        ASSERT_TRUE(e.segNum == 1 || e.segNum == 2);
        EXPECT_EQ(e.dataCoding, "UCS2 16-Bit");
        // The trip through UTF-8 is what makes a split pair visible: a lone half cannot be encoded
        // and would come back as a replacement character, so the joined text would differ.
        joined[e.segNum] = QString::fromUtf8(e.message.toUtf8());
    }
    // Two events and no more: a part kept back for the other must not be raised twice.
    EXPECT_EQ(events.received.size(), 2);
    EXPECT_EQ(joined[1] + joined[2], QStringLiteral("Hi😀!"));
}

INSTANTIATE_TEST_SUITE_P(Orders, SplitEmoji,
                         ::testing::Values(SplitCase{"InOrder", false, false}, SplitCase{"SecondPartFirst", true, false},
                                           SplitCase{"InOrderDriverRestartsBetween", false, true},
                                           SplitCase{"SecondPartFirstDriverRestartsBetween", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A direct delivery brings the message itself and leaves nothing in a storage location, so there
// is nothing to read or to delete.
TEST_F(Receive, ADirectDeliveryIsReportedAndNeedsNoRead)
{
    Start();
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_TRUE(sim.with([](ModemCore& m) { return m.deliver(StoredMessage::fromPdu(kLettersPdu)); }));
    ASSERT_TRUE(WaitForReceived(1));
    EXPECT_EQ(events.received[0].message, "abcdefgh");
    // The two counts below expect zero, so the engine first gets time in which a wrong command
    // would show.
    Settle();
    EXPECT_EQ(CountCommands("AT+CMGR="), 0);
    EXPECT_EQ(CountCommands("AT+CMGD="), 0);
}

// A modem that has restarted echoes again: its read answer starts with the
// echoed "AT+CMGR=n", which is no header, and the PDU is the line after the
// real one.
TEST_F(Receive, AReadAnswerBehindTheEchoOfItsCommandIsRead)
{
    Start();
    events.answer = [](const ReceivedEvent&) { return true; };
    // Switched on after Start, because the set-up turns echo off.
    Script([](ModemCore& m) { m.setEcho(true); });
    ASSERT_EQ(Store(kHelloPdu), 1);
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    EXPECT_EQ(events.received[0].message, "hello");
    // One read shows that the echoed answer was understood the first time and not rescued by a
    // repeat.
    EXPECT_EQ(CountCommands("AT+CMGR="), 1) << events.AllText().toStdString();
    EXPECT_FALSE(events.AllText().contains("Cannot read memory location")) << events.AllText().toStdString();
}

// The four lines hold a location beyond the storage, a negative one, one that is no number and
// none at all. Each must give its own log line and no read.
TEST_F(Receive, NoticesOutsideTheStorageOrMalformedAreLoggedAndSkipped)
{
    Start();
    events.answer = [](const ReceivedEvent&) { return true; };
    Script([](ModemCore& m) {
        m.writeRaw("\r\n+CMTI: \"SM\",99\r\n");
        m.writeRaw("\r\n+CMTI: \"SM\",-1\r\n");
        m.writeRaw("\r\n+CMTI: \"SM\",x\r\n");
        m.writeRaw("\r\n+CMTI: \"SM\"\r\n");
    });
    ASSERT_TRUE(PumpUntil([&] { return events.LinesWith("Ignored a new message notice").size() == 4; }))
        << events.AllText().toStdString();
    // The engine still works: a proper notice is read and deleted.
    Store(kHelloPdu);
    ASSERT_TRUE(WaitForCommand("AT+CMGD=1"));
    EXPECT_EQ(events.received.size(), 1);
    // The count covers the whole test, so the single read belongs to the proper notice and none to
    // the four bad ones.
    EXPECT_EQ(CountCommands("AT+CMGR="), 1);
}

// The rule replaces the modem's answer to the read, while the message itself lies intact in the
// store.
struct BadRead {
    const char* name;
    Rule rule;
};

class UnreadableLocation : public Receive, public ::testing::WithParamInterface<BadRead> {};

// The host would confirm anything here, so a delete would mean that the engine dropped a message
// it had not managed to read.
TEST_P(UnreadableLocation, IsLoggedOnceLeftOnTheModemAndReadAgainOnlyWhenAnnounced)
{
    Start();
    events.answer = [](const ReceivedEvent&) { return true; };
    // The rule stays in force until clearRules, so every repeat of the read meets the same bad
    // answer.
    Script([&](ModemCore& m) { m.addRule(GetParam().rule); });
    ASSERT_EQ(Store(kHelloPdu), 1);
    ASSERT_TRUE(PumpUntil([&] { return !events.LinesWith("Cannot read memory location: 1").isEmpty(); }))
        << events.AllText().toStdString();
    // The first read and two repeats, after which the engine logs the location and leaves it
    // alone.
    EXPECT_EQ(CountCommands("AT+CMGR=1"), 3);
    // Well past the pause after which an unconfirmed message is offered again.
    Settle(ModemSeconds(60));
    EXPECT_EQ(CountCommands("AT+CMGR=1"), 3) << "tried again with the same failure";
    EXPECT_EQ(events.LinesWith("Cannot read memory location").size(), 1);
    EXPECT_TRUE(events.received.isEmpty());
    EXPECT_EQ(CountCommands("AT+CMGD="), 0);
    EXPECT_EQ(Stored(), QList<int>{1});

    // Announced again once the modem answers properly: read, and only then deleted.
    Script([](ModemCore& m) {
        // The rules go before the notice is sent, so the read it causes gets the real message.
        m.clearRules();
        m.sendNotices("SM", {1});
    });
    ASSERT_TRUE(WaitForCommand("AT+CMGD=1"));
    ASSERT_EQ(events.received.size(), 1);
    EXPECT_EQ(events.received[0].message, "hello");
}

// The text is the complete answer, with line ends and final result, because raw bytes take the
// place of what the modem would say. It is taken as a C string and so ends at the first NUL.
Rule AnswerRaw(const char* raw)
{
    Rule r;
    r.pattern = "AT+CMGR=1";
    r.raw = {{QByteArray(raw), 0}};
    return r;
}

// The four ways a read can fail: a final error, a header with no PDU behind it, a PDU line with no
// header, and a bare OK that holds neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableLocation,
    ::testing::Values(BadRead{"ModemError", AnswerRaw("\r\n+CMS ERROR: 321\r\n")},
                      BadRead{"NoPduLine", AnswerRaw("\r\n+CMGR: 0,,0\r\n\r\nOK\r\n")},
                      BadRead{"NoHeader", AnswerRaw("\r\n0791448720003023\r\n\r\nOK\r\n")},
                      BadRead{"JustOK", AnswerRaw("\r\nOK\r\n")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Receive, APduTheDecoderCannotReadIsPassedOnUndecodedAndKeptUnlessStored)
{
    Start();
    // The digits are all valid hexadecimal, but the message is cut short. Its length octet 05
    // announces 5 septets, 35 bits, which need 5 octets, and just E8 and 32 follow.
    const QByteArray garbage = "0791448720003023040C9144770009103200007020720142308005E832";
    ASSERT_EQ(Store(garbage), 1);
    ASSERT_TRUE(WaitForReceived(1));
    EXPECT_EQ(events.received[0].dataCoding, "unknown");
    // The host gets the PDU line itself as the text, so the content is not lost although it could
    // not be decoded.
    EXPECT_EQ(events.received[0].message, QString::fromLatin1(garbage));
    EXPECT_FALSE(events.LinesWith("could not be decoded").isEmpty());
    Settle();
    // Undecoded messages follow the same rule as others: no confirmation from the host, no delete.
    EXPECT_EQ(CountCommands("AT+CMGD="), 0);
    EXPECT_EQ(Stored(), QList<int>{1});
}

// A PDU line damaged on the way (a NUL, a character that is no hexadecimal
// digit, one lost), in a notified read's answer or a listing entry, is a
// damaged read: the location is read again and the text arrives decoded,
// under its own sender. Only a line that reads the same twice is passed on
// undecoded.
struct DamageCase {
    const char* name;
    // True puts the damage into the listing's answer, false into the answer to a notified read.
    bool listed;
    QByteArray line; // the PDU line as it comes
    int times;       // answers that come damaged; -1: every one
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedPdu : public Receive, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedPdu, IsReadAgainAndOnlyADamageThatStaysIsPassedOnUndecoded)
{
    const DamageCase c = GetParam();
    // FlushMemory is on for the listed cases alone, so that each case reaches the message by one
    // road.
    Start([&](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetFlushMemory(c.listed ? 1 : 0); });
    events.answer = [](const ReceivedEvent&) { return true; };
    Rule damaged;
    damaged.pattern = c.listed ? "AT+CMGL=4" : "AT+CMGR=1";
    damaged.times = c.times;
    // The header keeps the length 24 however the line is damaged. The answer is joined as
    // QByteArray, which keeps an inserted NUL that a C string would end at.
    damaged.raw = {{(c.listed ? "\r\n+CMGL: 1,0,,24\r\n" : "\r\n+CMGR: 0,,24\r\n") + c.line + "\r\n\r\nOK\r\n", 0}};
    Script([&](ModemCore& m) { m.addRule(damaged); });
    // A listed case stores without a notice, otherwise the notified read could fetch the message
    // before the damaged listing is seen.
    ASSERT_EQ(Store(kHelloPdu, !c.listed), 1);
    if (c.listed) {
        EXPECT_TRUE(engine->ListMessages());
    }
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    // Time for a second event to show, since reading a location again must not raise its message
    // twice.
    Settle();
    ASSERT_EQ(events.received.size(), 1) << Texts().join(" | ").toStdString();
    // Damage that stays: the second read returns the same line as the first, so the engine takes
    // it as the message's real content and passes the line on as it is.
    if (c.times < 0) {
        EXPECT_EQ(events.received[0].dataCoding, "unknown");
        EXPECT_EQ(events.received[0].message, QString::fromLatin1(c.line));
        EXPECT_EQ(CountCommands("AT+CMGR=1"), 2);
        return;
    }
    // With times 1 the rule is used up by the first answer. The next read gets the stored PDU, so
    // text and sender come out right and the message is deleted.
    EXPECT_EQ(events.received[0].message, "hello");
    EXPECT_EQ(events.received[0].address, kFrom);
    EXPECT_TRUE(events.LinesWith("could not be decoded").isEmpty()) << events.AllText().toStdString();
    EXPECT_TRUE(Stored().isEmpty());
}

// Works on a copy of the PDU; the position counts hexadecimal characters, not octets. Damaged(60,
// "G") overwrites one digit, replaced 0 inserts without removing anything, and an empty text takes
// a digit out.
QByteArray Damaged(qsizetype at, const QByteArray& with, qsizetype replaced = 1)
{
    return QByteArray(kHelloPdu).replace(at, replaced, with);
}

// The NUL is built as QByteArray(1, '\0') because a string literal holding it would convert to an
// empty array and damage nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedPdu,
    ::testing::Values(DamageCase{"ReadWithANonHexDigit", false, Damaged(60, "G"), 1},
                      DamageCase{"ReadWithANul", false, Damaged(30, QByteArray(1, '\0'), 0), 1},
                      DamageCase{"ReadWithADigitLost", false, Damaged(40, ""), 1},
                      DamageCase{"ListedWithANonHexDigit", true, Damaged(60, "G"), 1},
                      DamageCase{"ListedWithANul", true, Damaged(20, QByteArray(1, '\0'), 0), 1},
                      DamageCase{"ReadDamagedEveryTime", false, Damaged(60, "G"), -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Receive, TextModeKeepsEveryLineOfAStoredMessage)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(1); });
    events.answer = [](const ReceivedEvent&) { return true; };
    sim.with([](ModemCore& m) {
        // The line break lies inside the text, so a reader that takes one line after the header
        // would lose "line two".
        m.storeMessage(StoredMessage::fromText("+447700900123", "24/01/02,10:00:00+00", "line one\r\nline two"), true);
    });
    ASSERT_TRUE(WaitForCommand("AT+CMGD=1")) << events.AllText().toStdString();
    ASSERT_EQ(events.received.size(), 1);
    const ReceivedEvent& e = events.received[0];
    EXPECT_EQ(e.message, "line one\r\nline two");
    EXPECT_EQ(e.address, "+447700900123");
    EXPECT_EQ(e.scDateTime, "24/01/02,10:00:00+00");
    EXPECT_EQ(e.dataCoding, "7-bit GSM");
    // The message is built from sender, time stamp and text and carries no centre, so the one from
    // the engine's settings is expected.
    EXPECT_EQ(e.scAddress, engine->oMySettings().SCAddress());
}

// A modem that ends its replies and notices with CR alone.
struct LineEndCase {
    const char* name;
    // Handed to SetMode: 0 is PDU mode, 1 text mode.
    qint16 mode;
};

class BareCrModem : public Receive, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(BareCrModem, MessagesAnnouncedWhileRunningAreReadStoredOnceAndThenDeleted)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(GetParam().mode); });
    // Changed after Start, so the set-up runs with the usual line ends, while listening, notices,
    // reads and deletes have to work with CR alone.
    Script([](ModemCore& m) { m.setLineEnd("\r"); });
    ASSERT_TRUE(engine->StartListening()) << events.AllText().toStdString();
    events.answer = [](const ReceivedEvent&) { return true; };
    const QList<QByteArray> pdus{kHelloPdu, kLettersPdu, kDigitsPdu};
    const QStringList texts{"hello", "abcdefgh", "1234567{x"};
    // The three are stored without waiting for a read in between. The counts below need locations
    // 1, 2 and 3, and a location freed early would be taken again by the next message.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        Script([&](ModemCore& m) {
            m.storeMessage(GetParam().mode == 0 ? StoredMessage::fromPdu(pdus.at(i))
                                                : StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08",
                                                                          texts.at(i).toLatin1()),
                           true);
        });
    }
    // The store starts with three messages and becomes empty with the last delete.
    ASSERT_TRUE(PumpUntil([&] { return Stored().isEmpty(); }, 20000)) << events.AllText().toStdString();
    Settle();
    EXPECT_EQ(Texts(), texts);
    // One read and one delete for each location: a notice taken twice, or a reply mistaken for
    // another one, would raise a count.
    for (int location = 1; location <= 3; ++location) {
        EXPECT_EQ(CountCommands("AT+CMGR=" + QByteArray::number(location)), 1) << location;
        EXPECT_EQ(CountCommands("AT+CMGD=" + QByteArray::number(location)), 1) << location;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, BareCrModem, ::testing::Values(LineEndCase{"Pdu", 0}, LineEndCase{"Text", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Receive, TextModeDirectDeliveryComesWholeAndStartsNothing)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(1); });
    // The second and third lines look like a notice for location 9 and a final result. They are
    // message text here, so they must neither start a read nor end the delivery early.
    const QByteArray text = "hi there\r\n+CMTI: \"SM\",9\r\nOK";
    ASSERT_TRUE(sim.with([&](ModemCore& m) {
        return m.deliver(StoredMessage::fromText("+447700900123", "24/01/02,10:00:00+00", text));
    }));
    ASSERT_TRUE(WaitForReceived(1));
    Settle();
    EXPECT_EQ(events.received.size(), 1);
    // A read would mean that the +CMTI line inside the text was taken for a real notice.
    EXPECT_EQ(CountCommands("AT+CMGR="), 0);
    EXPECT_EQ(events.received[0].message, QString::fromLatin1(text));
    EXPECT_EQ(events.received[0].address, "+447700900123");
    EXPECT_EQ(events.received[0].scDateTime, "24/01/02,10:00:00+00");
}

// In text mode a modem writes 8-bit data and UCS2 as hexadecimal octets; the
// full header of a read or a delivery names the coding, a listing names none.
struct HexTextCase {
    const char* name;
    // How the message reaches the engine: announced and read, found by listing, or handed over
    // directly.
    enum Road { Notified, Listed, Delivered } road;
    // The data coding scheme: 8 stands for UCS2, 4 for 8-bit data.
    int scheme;
    const char* hex;
    QString text;
    const char* coding;
};

class TextModeHexData : public Receive, public ::testing::WithParamInterface<HexTextCase> {};

TEST_P(TextModeHexData, ArrivesAsItsTextWithItsCoding)
{
    const HexTextCase& c = GetParam();
    Start([&](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetMode(1);
        d.SetFlushMemory(c.road == HexTextCase::Listed ? 1 : 0);
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    // The hexadecimal digits go in as the text, as a modem in text mode would write them. The
    // scheme is set afterwards, because fromText is not given one.
    StoredMessage message = StoredMessage::fromText("+447700900123", "24/01/02,10:00:00+00", c.hex);
    message.scheme = c.scheme;
    sim.with([&](ModemCore& m) {
        // A delivered message is not stored. The other two roads store it and differ in the
        // notice, which a listed one goes without.
        if (c.road == HexTextCase::Delivered)
            m.deliver(message);
        else
            m.storeMessage(message, c.road == HexTextCase::Notified);
    });
    if (c.road == HexTextCase::Listed) {
        EXPECT_TRUE(engine->ListMessages());
    }
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    EXPECT_EQ(events.received[0].message, c.text);
    EXPECT_EQ(events.received[0].dataCoding, c.coding);
    EXPECT_EQ(events.received[0].address, "+447700900123");
    // A direct delivery occupies no location, so there is no delete to wait for.
    if (c.road != HexTextCase::Delivered) {
        EXPECT_TRUE(WaitForCommand("AT+CMGD=1")) << events.AllText().toStdString();
    }
}

// The octets 0048 0069 0020 D83D DE00 are "H", "i", a blank and the surrogate pair of the emoji.
// In the 8-bit case 48 and E9 are one character each, "H" and "é".
INSTANTIATE_TEST_SUITE_P(
    Roads, TextModeHexData,
    ::testing::Values(
        HexTextCase{"Ucs2Notified", HexTextCase::Notified, 8, "004800690020D83DDE00", QStringLiteral("Hi 😀"),
                    "UCS2 16-Bit"},
        HexTextCase{"Ucs2Listed", HexTextCase::Listed, 8, "004800690020D83DDE00", QStringLiteral("Hi 😀"),
                    "UCS2 16-Bit"},
        HexTextCase{"Ucs2Delivered", HexTextCase::Delivered, 8, "004800690020D83DDE00", QStringLiteral("Hi 😀"),
                    "UCS2 16-Bit"},
        HexTextCase{"EightBitNotified", HexTextCase::Notified, 4, "48E9", QStringLiteral("Hé"), "8-Bit Data"}),
    [](const auto& info) { return std::string(info.param.name); });

// An alphanumeric sender may hold a comma, and a quote too: read, listed or
// delivered, the message keeps its whole sender and its time stamp.
class CommaInSender : public Receive,
                      public ::testing::WithParamInterface<std::tuple<HexTextCase::Road, const char*>> {};

// Splitting the header at each comma would cut "Shop,Co" in two and push the time stamp out of its
// place, so sender and stamp are checked together.
TEST_P(CommaInSender, KeepsTheWholeSenderAndTimeStamp)
{
    const auto [road, sender] = GetParam();
    Start([&](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetMode(1);
        d.SetFlushMemory(road == HexTextCase::Listed ? 1 : 0);
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    const StoredMessage message = StoredMessage::fromText(sender, "24/05/17,10:11:12+04", "Your order, today");
    sim.with([&](ModemCore& m) {
        if (road == HexTextCase::Delivered)
            m.deliver(message);
        else
            m.storeMessage(message, road == HexTextCase::Notified);
    });
    if (road == HexTextCase::Listed) {
        EXPECT_TRUE(engine->ListMessages());
    }
    ASSERT_TRUE(WaitForReceived(1)) << events.AllText().toStdString();
    EXPECT_EQ(events.received[0].address, QString::fromLatin1(sender));
    EXPECT_EQ(events.received[0].scDateTime, "24/05/17,10:11:12+04");
    EXPECT_EQ(events.received[0].message, "Your order, today");
}

// Three roads times two senders give six tests.
INSTANTIATE_TEST_SUITE_P(Roads, CommaInSender,
                         ::testing::Combine(::testing::Values(HexTextCase::Notified, HexTextCase::Listed,
                                                              HexTextCase::Delivered),
                                            ::testing::Values("Shop,Co", "A,\"B")),
                         [](const auto& info) {
                             // googletest allows letters, digits and underscores in these names,
                             // so the sender cannot be part of one. A quote in it adds a suffix
                             // instead, as in ListedQuoteInside.
                             const HexTextCase::Road road = std::get<0>(info.param);
                             return std::string(road == HexTextCase::Notified ? "Notified"
                                                : road == HexTextCase::Listed ? "Listed"
                                                                              : "Delivered")
                                    + (QByteArray(std::get<1>(info.param)).contains('"') ? "QuoteInside" : "");
                         });

TEST_F(Receive, StartListeningSetsTheIndicationsOnlyOnAReceivingDevice)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) {
        // Direction 2 does not receive: StartListening must return false and leave AT+CNMI unsent,
        // so the modem's own settings stay as they were.
        d.SetDirection(QStringLiteral("2"));
        d.SetBM(2);
        d.SetDS(1);
    });
    EXPECT_FALSE(engine->StartListening());
    EXPECT_EQ(CountCommands("AT+CNMI="), 0);

    // Changed on the running engine, so StartListening has to look at the direction when it is
    // called and not keep what it found at the start.
    engine->oMySettings().SetDirection(QStringLiteral("4"));
    EXPECT_TRUE(engine->StartListening());
    // The settings ask for BM 2 and DS 1, yet a command with zeros in both places is expected. The
    // check accepts it anywhere among the commands sent.
    EXPECT_TRUE(Commands().contains("AT+CNMI=2,1,0,0,0"));
    EXPECT_TRUE(events.HasLine(6, "[Modem-COM3] Started listening for incoming SMS messages"));
}

TEST_F(Receive, ARefusedListenModeFallsBackToTheMakersDefaults)
{
    // Set before Start, so the engine meets this manufacturer from its first command on. The
    // fallback expected below depends on it.
    sim.with([](ModemCore& m) {
        tessel::modemsim::Identity id;
        id.manufacturer = "Siemens";
        m.setIdentity(id);
        Rule refuse;
        // Just this one setting is refused, which leaves the maker's 1,1,0,0,1 free to succeed.
        refuse.pattern = "AT+CNMI=2,1,0,0,0";
        m.addRule(refuse);
    });
    Start();
    EXPECT_TRUE(engine->StartListening()) << events.AllText().toStdString();
    EXPECT_TRUE(Commands().contains("AT+CNMI=1,1,0,0,1"));
    EXPECT_TRUE(events.HasLine(4, "[Modem-COM3] Unable to set device to listen mode. Trying default listen state"));

    Script([](ModemCore& m) {
        Rule refuseAll;
        // The star makes the pattern cover every AT+CNMI setting, so now the fallback fails too
        // and StartListening has to return false.
        refuseAll.pattern = "AT+CNMI=*";
        m.addRule(refuseAll);
    });
    EXPECT_FALSE(engine->StartListening());
    EXPECT_TRUE(events.HasLine(1, "[Modem-COM3] Unable to set listen mode to default state"));
}

// A stored bfr the modem refuses is reset by the fallback with the rest.
TEST_F(Receive, TheListenFallbackResetsTheBufferFlushValue)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetBFR(2); });
    EXPECT_TRUE(engine->StartListening()) << events.AllText().toStdString();
    QList<QByteArray> sent = Commands();
    // Keeps the AT+CNMI commands alone. The last of them is the setting the modem is left with,
    // which is why it is compared and not just looked for.
    sent.removeIf([](const QByteArray& c) { return !c.startsWith("AT+CNMI="); });
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last(), "AT+CNMI=2,1,0,0,0");
}

TEST_F(Receive, StopListeningLeavesTheModemsIndicationsAlone)
{
    Start();
    // Counted after Start, so that the set-up's commands do not matter. Equal counts mean that
    // StopListening sent nothing at all, and the modem goes on announcing messages.
    const qsizetype before = Commands().size();
    EXPECT_TRUE(engine->StopListening());
    EXPECT_EQ(Commands().size(), before);
}

} // namespace
