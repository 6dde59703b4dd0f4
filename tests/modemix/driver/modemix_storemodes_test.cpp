// Stored messages in PDU mode and in text mode alike: a host that does not
// confirm keeps the message on the device, nothing is deleted before it is
// stored, and a text-mode text is taken by its length, never read as modem
// lines.
#include "smsengine.h"
#include "smspdus.h"

using namespace tessel::modemix;
using namespace tessel::modemix::test;
using tessel::modemsim::MessageStatus;
using tessel::modemsim::ModemCore;
using tessel::modemsim::StoredMessage;

namespace {

// These tests run the engine against a simulated modem and compare what the host received with
// what is left on the device. A test starts the engine, puts messages into the simulator, and lets
// them be found by a listing or by a new-message notice. The callback in events.answer plays the
// host: its return value says whether the message was stored, and so whether a delete may follow.
// It therefore has to be set before the engine can read a message.
struct ModeCase {
    const char* name;
    qint16 mode;
};

class StoredInMode : public SmsEngineTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    // Mode 0 is PDU and any other value counts as text; the suite runs with 0 and 1.
    bool Text() const { return GetParam().mode != 0; }

    void StartFlushing()
    {
        Start([this](GSMDeviceSettings& d, GlobalDvcSettings&) {
            d.SetFlushMemory(1);
            d.SetMode(GetParam().mode);
        });
    }
    // The same message in the form of the mode under test.
    StoredMessage Message(const QByteArray& pdu, const QByteArray& text,
                          MessageStatus status = MessageStatus::RecUnread) const
    {
        // Only one of the two forms is used per run, so pdu and text must carry the same content
        // for a single expected string to hold in both modes.
        return Text() ? StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", text, status)
                      : StoredMessage::fromPdu(pdu, status);
    }
    // Returns the location the simulator gave the message. With notify false nothing announces it,
    // so a listing has to find it.
    int Keep(const StoredMessage& message, bool notify = false)
    {
        return sim.with([&](ModemCore& m) { return m.storeMessage(message, notify); });
    }
};

TEST_P(StoredInMode, OnlyConfirmedMessagesAreDeletedAndTheOthersComeBackLater)
{
    StartFlushing();
    Keep(Message(kHelloPdu, "hello"));
    Keep(Message(kLettersPdu, "abcdefgh", MessageStatus::RecRead));
    // In the GSM 7-bit alphabet the brace is an escape pair, so these nine characters take ten
    // septets, yet nine must come back.
    Keep(Message(kDigitsPdu, "1234567{x"));
    // Refuses the message at location 2 alone, so locations 1 and 3 are due for deletion.
    events.answer = [](const ReceivedEvent& e) { return e.message != "abcdefgh"; };

    EXPECT_TRUE(engine->ListMessages());
    ASSERT_TRUE(WaitForReceived(3));
    EXPECT_EQ(Texts(), (QStringList{"hello", "abcdefgh", "1234567{x"}));
    // Location 3 is the last one confirmed. Waiting for its delete makes the check for {2}
    // meaningful, as location 1 should be gone by then too.
    ASSERT_TRUE(WaitForCommand("AT+CMGD=3"));
    EXPECT_EQ(Indexes(), QList<int>{2});
    EXPECT_EQ(CountCommands("AT+CMGD=2"), 0);

    // Not stored: no delete, and no new offer before the back-off has passed.
    PumpUntil([] { return false; }, ModemSeconds(6));
    // The predicate above never holds, so the pump runs its full six modem seconds. A count still
    // at three means no second offer came.
    EXPECT_EQ(Texts().size(), 3);
    // No new listing is requested from here on: the engine has to offer the refused message again
    // by itself.
    events.answer = [](const ReceivedEvent&) { return true; };
    ASSERT_TRUE(WaitForCommand("AT+CMGD=2"));
    EXPECT_EQ(Texts().last(), "abcdefgh");
    EXPECT_TRUE(Indexes().isEmpty());
}

TEST_P(StoredInMode, ANotifiedMessageTheHostDoesNotStoreStaysOnTheDevice)
{
    StartFlushing();
    // Set before the message is stored, because its notice can start a read at once.
    events.answer = [](const ReceivedEvent&) { return false; };
    const int index = Keep(Message(kHelloPdu, "hello"), true);
    ASSERT_TRUE(WaitForReceived(1));
    PumpUntil([] { return false; }, ModemSeconds(8));
    EXPECT_EQ(CountCommands("AT+CMGD="), 0);
    EXPECT_EQ(Indexes(), QList<int>{index});
    EXPECT_EQ(Texts(), QStringList{"hello"});
}

TEST_P(StoredInMode, AMessageBothListedAndNotifiedIsRaisedOnce)
{
    StartFlushing();
    events.answer = [](const ReceivedEvent&) { return true; };
    // The first message in the store takes location 1, the one the scripted notice names.
    Keep(Message(kHelloPdu, "hello"));
    // The modem notices the stored message again while the listing runs.
    Script([](ModemCore& m) { m.setReplyNotices("", "\r\n+CMTI: \"SM\",1\r\n"); });
    EXPECT_TRUE(engine->ListMessages());
    // Without this, later replies would go on announcing location 1.
    Script([](ModemCore& m) { m.setReplyNotices("", ""); });
    ASSERT_TRUE(WaitForCommand("AT+CMGD=1"));
    PumpUntil([] { return false; }, ModemSeconds(8));
    // The extra eight seconds after the delete give a queued second read time to show up as a
    // duplicate.
    EXPECT_EQ(Texts(), QStringList{"hello"});
}

INSTANTIATE_TEST_SUITE_P(Modes, StoredInMode, ::testing::Values(ModeCase{"Pdu", 0}, ModeCase{"Text", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

using TextBodies = SmsEngineTest;

TEST_F(TextBodies, AnEmptyListingIsRecognisedAtOnce)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetFlushMemory(1);
        d.SetMode(1);
    });
    EXPECT_TRUE(engine->ListMessages());
    EXPECT_TRUE(events.LinesWith("did not complete").isEmpty()) << events.AllText().toStdString();
    EXPECT_TRUE(events.HasLine(6, "[Modem-COM3] Stored message check complete"));
}

TEST_F(TextBodies, TextsThatLookLikeModemLinesArriveIntactAndStartNothing)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) {
        d.SetFlushMemory(1);
        d.SetMode(1);
    });
    // Alone, these would read as a final result, an error, a notice and an error followed by a
    // result. Nothing is stored at location 9, so a read of it would prove that text was taken for
    // a notice.
    const QStringList bodies{"OK", "+CMS ERROR: 500", "+CMTI: \"SM\",9", "ERROR\r\nOK"};
    sim.with([&](ModemCore& m) {
        for (const QString& body : bodies)
            m.storeMessage(StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", body.toLatin1()), false);
    });
    events.answer = [](const ReceivedEvent&) { return true; };
    EXPECT_TRUE(engine->ListMessages());
    ASSERT_TRUE(WaitForReceived(int(bodies.size())));
    EXPECT_EQ(Texts(), bodies) << events.AllText().toStdString();
    // Four bodies fill locations 1 to 4, so this is the delete of the last one.
    ASSERT_TRUE(WaitForCommand("AT+CMGD=4"));
    EXPECT_EQ(CountCommands("AT+CMGR=9"), 0);

    // Read one by one after a notice, the same texts come through whole.
    events.received.clear();
    sim.with([&](ModemCore& m) {
        for (const QString& body : bodies)
            m.storeMessage(StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", body.toLatin1()), true);
    });
    ASSERT_TRUE(WaitForReceived(int(bodies.size()))) << events.AllText().toStdString();
    EXPECT_EQ(Texts(), bodies);
    EXPECT_EQ(CountCommands("AT+CMGR=9"), 0);
}

// Texts with a line that looks like a final result or a notice between
// lines of their own, as the modem writes them under several habits.
struct BodyCase {
    const char* name;
    // Applied to the simulator before any message is stored, so the answers to the reads show it.
    std::function<void(ModemCore&)> habit;
    bool lineBreaksCountedOnce = false; // the header's length counts each CR LF as one character
};

class LineLikeBodies : public SmsEngineTest, public ::testing::WithParamInterface<BodyCase> {};

// The lookalike lines sit in the middle, at the end, behind bare LFs and after a leading blank
// line. The last body even continues with what resembles the header of another read.
const QStringList kLineLikeBodies{"MT-err status line\r\n+CMS ERROR: 500\r\nend",
                                  "MT-cmti see below\r\n+CMTI: \"SM\",9\r\nend", "MT-ok just\r\nOK",
                                  "lf only\n+CME ERROR: 10\nERROR", "\r\nOK\r\n\r\nOK", "OK\r\n\r\n+CMGR: 1,,20"};

TEST_P(LineLikeBodies, EachArrivesOnceWholeAndLeavesTheModemOnlyOnceStored)
{
    Start([](GSMDeviceSettings& d, GlobalDvcSettings&) { d.SetMode(1); });
    Script(GetParam().habit);
    bool storing = false;
    // Captures the flag by reference, so setting storing to true later changes the host's answer
    // without replacing the callback.
    events.answer = [&](const ReceivedEvent&) { return storing; };
    for (const QString& body : kLineLikeBodies) {
        StoredMessage message = StoredMessage::fromText("+447700900123", "07/02/27,10:24:03+08", body.toLatin1());
        // For "\r\nOK\r\n\r\nOK" the size is 10 with three CR LF pairs, so the header announces 7.
        // A bare LF is not deducted.
        if (GetParam().lineBreaksCountedOnce)
            message.listedLength = int(body.size() - body.count(QStringLiteral("\r\n")));
        Script([&](ModemCore& m) { m.storeMessage(message, true); });
    }
    ASSERT_TRUE(WaitForReceived(int(kLineLikeBodies.size()))) << events.AllText().toStdString();
    PumpUntil([] { return false; }, ModemSeconds(8));
    // Equality with the whole list checks order and content, and also that no refused text was
    // offered twice during the pause.
    EXPECT_EQ(Texts(), kLineLikeBodies) << events.AllText().toStdString();
    EXPECT_EQ(CountCommands("AT+CMGD="), 0) << "deleted before the host stored it";
    EXPECT_EQ(CountCommands("AT+CMGR=9"), 0);
    EXPECT_TRUE(events.LinesWith("Cannot read").isEmpty()) << events.AllText().toStdString();
    EXPECT_TRUE(events.LinesWith("Error: ").isEmpty()) << events.AllText().toStdString();

    // Offered again after the pause, stored, and only then deleted.
    events.received.clear();
    storing = true;
    ASSERT_TRUE(PumpUntil([&] { return Indexes().isEmpty(); }, 20000)) << events.AllText().toStdString();
    EXPECT_EQ(Texts(), kLineLikeBodies);
    // Six bodies occupy locations 1 to 6. A count of exactly one also catches a delete repeated
    // for a location already emptied.
    for (int location = 1; location <= int(kLineLikeBodies.size()); ++location)
        EXPECT_EQ(CountCommands("AT+CMGD=" + QByteArray::number(location)), 1) << location;
}

// LineBreaksCountedOnce has an empty habit like Plain, since its difference lies in the length
// given to the message, not in how the modem writes.
INSTANTIATE_TEST_SUITE_P(
    Habits, LineLikeBodies,
    ::testing::Values(BodyCase{"Plain", [](ModemCore&) {}},
                      BodyCase{"FewBytesAtATime", [](ModemCore& m) { m.setSplit(3, 1); }},
                      BodyCase{"BareCrLineEnds", [](ModemCore& m) { m.setLineEnd("\r"); }},
                      BodyCase{"LineBreaksCountedOnce", [](ModemCore&) {}, true},
                      BodyCase{"NoticeBeforeTheFinalResult",
                               [](ModemCore& m) { m.setNoticeInsideReply("\r\n+CREG: 1\r\n"); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
