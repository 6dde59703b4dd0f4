// Messages already stored when receiving starts: the listing, what the host
// confirms is deleted by the storage walk, and listings that are not whole.
#include "modemix/engine/storeretry.h"
#include "smsengine.h"
#include "smspdus.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::MessageStatus;
using tessel::modemsim::ModemCore;
using tessel::modemsim::Rule;
using tessel::modemsim::StoredMessage;

namespace {

// Fixture for tests that fill the simulated modem first and then call ListMessages, so that the
// listing, not a notice, is what finds the messages.
class Stored : public SmsEngineTest {
protected:
    // The flush setting is what makes ListMessages send a listing at all. Mode 0 leads to
    // AT+CMGL=4 with PDUs, mode 1 to AT+CMGL="ALL" with plain text.
    void StartFlushing(qint16 mode = 0)
    {
        Start([mode](GSMDeviceSettings& d, GlobalDvcSettings&) {
            d.SetFlushMemory(1);
            d.SetMode(mode);
        });
    }
    // Stores without a notice, so nothing is read before the listing. Locations follow the order
    // of the calls from 1, and the tests rely on that when they name AT+CMGD=3 or AT+CMGR=2.
    void Keep(const StoredMessage& message)
    {
        sim.with([&](ModemCore& m) { m.storeMessage(message, false); });
    }
};

TEST_F(Stored, NothingIsListedWhenTheDeviceIsNotToBeFlushed)
{
    Start();
    // With a message in place, the missing AT+CMGL comes from the setting and not from an empty
    // storage.
    Keep(StoredMessage::fromPdu(kHelloPdu));
    EXPECT_TRUE(engine->ListMessages());
    EXPECT_EQ(CountCommands("AT+CMGL"), 0);
    EXPECT_TRUE(events.LinesWith("stored message").isEmpty());
    EXPECT_TRUE(events.received.isEmpty());
}

TEST_F(Stored, EveryStoredMessageIsOfferedInOrderAndOnlyConfirmedOnesAreDeleted)
{
    StartFlushing();
    Keep(StoredMessage::fromPdu(kHelloPdu));
    Keep(StoredMessage::fromPdu(kLettersPdu, MessageStatus::RecRead));
    Keep(StoredMessage::fromPdu(kDigitsPdu));
    // A sent message, at location 4: it is neither offered to the host nor deleted, so it is still
    // there at the end.
    Keep(StoredMessage::fromPdu(kHelloPdu, MessageStatus::StoSent));
    // The answer is the host's confirmation. False for "abcdefgh" keeps location 2 on the modem,
    // while 1 and 3 may be deleted.
    events.answer = [](const ReceivedEvent& e) { return e.message != "abcdefgh"; };

    EXPECT_TRUE(engine->ListMessages());
    EXPECT_TRUE(Commands().contains("AT+CMGL=4"));
    ASSERT_TRUE(WaitForReceived(3));
    EXPECT_EQ(Texts(), (QStringList{"hello", "abcdefgh", "1234567{x"}));
    EXPECT_TRUE(events.HasLine(6, "[Modem-COM3] Checking device for stored messages, please wait..."));
    EXPECT_TRUE(events.HasLine(6, "[Modem-COM3] Stored message check complete"));

    // Location 3 is the last confirmed one, so by the time its delete is seen the one for location
    // 1 has gone out too. That leaves 2, unconfirmed, and 4, sent.
    ASSERT_TRUE(WaitForCommand("AT+CMGD=3"));
    EXPECT_EQ(Indexes(), (QList<int>{2, 4}));
    EXPECT_EQ(CountCommands("AT+CMGD=2"), 0);

    // The unconfirmed message is offered again later, and goes once stored.
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_TRUE(WaitForCommand("AT+CMGD=2"));
    EXPECT_EQ(Texts().last(), "abcdefgh");
    EXPECT_EQ(Indexes(), QList<int>{4});
}

TEST_F(Stored, AListedPduOfTheWrongLengthIsReadOnItsOwn)
{
    StartFlushing();
    StoredMessage cut = StoredMessage::fromPdu(kLettersPdu);
    // The listing now gives a length that does not fit the PDU beside it. The driver must not
    // decode that entry, but fetch location 2 with AT+CMGR, which brings the text whole.
    cut.listedLength = 40;
    Keep(StoredMessage::fromPdu(kHelloPdu));
    Keep(cut);
    engine->ListMessages();
    ASSERT_TRUE(WaitForReceived(2));
    EXPECT_TRUE(Commands().contains("AT+CMGR=2"));
    EXPECT_EQ(Texts(), (QStringList{"hello", "abcdefgh"}));
}

// One broken answer to AT+CMGL=4: the raw bytes sent, the texts the host should still get, and a
// fragment the log must hold. An empty fragment means the log is not checked.
struct BadListing {
    const char* name;
    QByteArray reply;
    QStringList reported;
    const char* logged;
};

class MalformedListing : public Stored, public ::testing::WithParamInterface<BadListing> {};

TEST_P(MalformedListing, IsLoggedSkippedAndDeletesNothingUnread)
{
    StartFlushing();
    Keep(StoredMessage::fromPdu(kHelloPdu));
    // The rule replaces only the listing's answer. The storage itself still holds "hello" at
    // location 1, so a read of a single location gets a real reply.
    Rule listing;
    listing.pattern = "AT+CMGL=4";
    listing.raw = {{GetParam().reply, 0}};
    Script([&](ModemCore& m) { m.addRule(listing); });
    EXPECT_TRUE(engine->ListMessages());
    // The condition is never true, so this waits the full time: a late delete or a second report
    // of a message would show in the checks below.
    PumpUntil([] { return false; }, ModemSeconds(8));
    EXPECT_EQ(Texts(), GetParam().reported);
    if (*GetParam().logged) {
        EXPECT_FALSE(events.LinesWith(GetParam().logged).isEmpty()) << events.AllText().toStdString();
    }
    // The check is reported complete even when the listing broke off, so a bad answer does not
    // leave the start-up hanging.
    EXPECT_TRUE(events.HasLine(6, "[Modem-COM3] Stored message check complete"));
    EXPECT_EQ(CountCommands("AT+CMGD="), 0);
    EXPECT_EQ(Indexes(), QList<int>{1});
}

// A well-formed entry for location 1 with its PDU and fitting length. Cases append a broken entry
// to show what becomes of the good one before it.
const QByteArray kGoodEntry = "\r\n+CMGL: 1,0,,24\r\n" + kHelloPdu;

// In the first case location 1 yields "hello" when read alone, while 2 is empty and gives the log
// line. A listing without its final OK reports nothing, not even its good first entry. With bad
// fields, or a location of 500, "hello" is still reported exactly once.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedListing,
    ::testing::Values(
        // Entries without their PDU are read on their own; one that cannot be read stays.
        BadListing{"EntriesWithoutTheirPdu", "\r\n+CMGL: 1,0,,24\r\n\r\n+CMGL: 2,0,,24\r\n\r\n\r\nOK\r\n", {"hello"},
                   "Cannot read memory location: 2"},
        BadListing{"ListingThatNeverEnds", kGoodEntry + "\r\n+CMGL: 2,0,,24", {},
                   "did not complete"},
        BadListing{"FieldsThatAreNoNumbers", kGoodEntry + "\r\n+CMGL: x,y,,z\r\nABCD\r\n\r\nOK\r\n",
                   {"hello"}, ""},
        BadListing{"LocationBeyondTheStorage",
                   "\r\n+CMGL: 500,0,,24\r\n" + kHelloPdu + "\r\n\r\nOK\r\n", {"hello"}, ""},
        BadListing{"NotAListingAtAll", "\r\nBUSY\r\n\r\nOK\r\n", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Stored, TextModeListsReceivedMessagesWithEveryLine)
{
    StartFlushing(1);
    Keep(StoredMessage::fromText("+447700900123", "24/01/02,10:00:00+00", "one"));
    // The line break belongs to the text: the second line must be joined to this message and not
    // be taken for a new entry or dropped.
    Keep(StoredMessage::fromText("+447700900124", "24/01/02,10:01:00+00", "two\r\nlines"));
    Keep(StoredMessage::fromText("+447700900125", "", "sent by us", MessageStatus::StoSent));
    Keep(StoredMessage::fromText("+447700900126", "24/01/02,10:02:00+00", "three", MessageStatus::RecRead));
    events.answer = [](const ReceivedEvent&) { return true; };
    EXPECT_TRUE(engine->ListMessages());
    EXPECT_TRUE(Commands().contains("AT+CMGL=\"ALL\""));
    ASSERT_TRUE(WaitForReceived(3));
    EXPECT_EQ(Texts(), (QStringList{"one", "two\r\nlines", "three"}));
    ASSERT_EQ(events.received.size(), 3);
    EXPECT_EQ(events.received[1].address, "+447700900124");
    EXPECT_EQ(events.received[1].scDateTime, "24/01/02,10:01:00+00");
    // Locations 1, 2 and 4 are confirmed and 4 goes last. The sent message at 3 was never offered,
    // so it is what remains.
    ASSERT_TRUE(WaitForCommand("AT+CMGD=4"));
    EXPECT_EQ(Indexes(), QList<int>{3});
}

// A status report kept in the storage is listed in text mode as one line of
// its fields, with no text after it: the entry after it is no text of it.
// The driver asks for no status reports: one stored all the same is logged
// and removed, listed or announced, never offered to the host.
TEST_F(Stored, TextModeStatusReportEntryHasNoTextAndIsRemoved)
{
    StartFlushing(1);
    Rule listing;
    listing.pattern = "AT+CMGL=\"ALL\"";
    // Entries 1 and 3 have a bare number after the status, where the text message in entry 2 has a
    // quoted address. Entry 3 also leaves its address fields empty and must still be known as a
    // report.
    listing.raw = {{"\r\n+CMGL: 1,\"REC UNREAD\",6,12,\"+447700900999\",145,\"24/01/02,10:00:00+00\","
                    "\"24/01/02,10:00:05+00\",0\r\n"
                    "+CMGL: 2,\"REC UNREAD\",\"+447700900123\",,\"24/01/02,10:01:00+00\",145,3\r\none\r\n"
                    "+CMGL: 3,\"REC READ\",6,13,,,\"24/01/02,10:02:00+00\",\"24/01/02,10:02:05+00\",0\r\n"
                    "\r\nOK\r\n",
                    0}};
    // The canned answer serves one listing; after it the simulator answers from its own storage.
    listing.times = 1;
    const QByteArray report = "6,12,\"+447700900999\",145,\"24/01/02,10:00:00+00\",\"24/01/02,10:00:05+00\",0";
    Script([&](ModemCore& m) {
        m.addRule(listing);
        // The storage is filled to match the canned listing, location by location, so that the
        // deletes act on entries that exist.
        m.store().put("SM", 1, StoredMessage::textStatusReport(report));
        m.store().put("SM", 2, StoredMessage::fromText("+447700900123", "24/01/02,10:01:00+00", "one"));
        m.store().put("SM", 3, StoredMessage::textStatusReport(report, MessageStatus::RecRead));
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    EXPECT_TRUE(engine->ListMessages());
    ASSERT_TRUE(WaitForReceived(1));
    // Waits for both deletes without assuming which comes first.
    ASSERT_TRUE(PumpUntil([&] { return CountCommands("AT+CMGD=1") > 0 && CountCommands("AT+CMGD=3") > 0; }))
        << events.AllText().toStdString();
    // Time for a repeated delete or a second log line to appear, since the counts below must be
    // exact.
    PumpUntil([] { return false; }, ModemSeconds(8));
    EXPECT_EQ(Texts(), QStringList{"one"}) << events.AllText().toStdString();
    EXPECT_EQ(events.received[0].address, "+447700900123");
    EXPECT_EQ(CountCommands("AT+CMGD=1"), 1);
    EXPECT_EQ(CountCommands("AT+CMGD=3"), 1);
    EXPECT_EQ(events.LinesWith("holds a status report").size(), 2) << events.AllText().toStdString();

    // Location 2 empties as well, because the host confirmed "one".
    ASSERT_TRUE(PumpUntil([&] { return Indexes().isEmpty(); })) << events.AllText().toStdString();

    // One announced later is read, logged and removed the same way.
    sim.with([&](ModemCore& m) { m.storeMessage(StoredMessage::textStatusReport(report), true); });
    // Two log lines came from the listing, so the announced report makes the third.
    ASSERT_TRUE(PumpUntil([&] { return events.LinesWith("holds a status report").size() == 3 && Indexes().isEmpty(); }))
        << events.AllText().toStdString();
    EXPECT_EQ(Texts(), QStringList{"one"});
}

// The pause before an unconfirmed message is offered again, on the engine's clock seconds.
TEST(StoreRetry, AnUnconfirmedMessageWaitsThirtySeconds)
{
    StoreRetryPlan plan;
    EXPECT_TRUE(plan.Due(3, 0)) << "a location never tried is due";

    // Held from second 100 for 30 seconds: 129 is still too early, and 130 itself is already due.
    plan.Unconfirmed(3, 100);
    EXPECT_FALSE(plan.Due(3, 129));
    EXPECT_TRUE(plan.Due(3, 130));
    EXPECT_TRUE(plan.Due(4, 100)) << "other locations are not held up";

    // This alone would hold location 3 until 230. Forgetting it makes it due at 200 at once, so a
    // new message stored in a freed location does not inherit the old one's pause.
    plan.Unconfirmed(3, 200);
    plan.Forget(3);
    EXPECT_TRUE(plan.Due(3, 200));
}

} // namespace
