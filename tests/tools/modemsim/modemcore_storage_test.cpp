/*
 * Checks how stored messages pass through a simulated modem: they are put into numbered slots
 * directly, AT+CMGL and AT+CMGR show them, AT+CMGD removes them and AT+CPMS picks the storage in
 * use. The fixture gives its tests a new modem each, with echo off, so that replies hold no
 * command text. Showing an unread message makes it read, and modes stay set between commands, so
 * the order of calls within a test matters. The last test uses the store alone, without a modem
 * around it.
 */
#include "coretesting.h"

#include <gtest/gtest.h>

using namespace tessel::modemsim;
using tessel::modemsim::testing::exchange;

namespace {

// The octet 07 announces 7 service centre octets; these 8 are left out of the 38, which gives the
// 30 shown in listings.
const QByteArray PduA = "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07"; // 30
// The leading 00 means that no service centre is given, so only that one octet of the 16 is left
// out.
const QByteArray PduB = "0001000B911326880736F40000A70141"; // 15

class Storage : public ::testing::Test {
protected:
    Storage() { modem.setEcho(false); }

    // The added CR is what ends a command line; without it the modem would go on waiting for the
    // rest.
    QByteArray run(const QByteArray& command) { return exchange(modem, command + "\r"); }

    ModemCore modem;
};

TEST_F(Storage, StoringWithANoticeAnnouncesTheSlot)
{
    EXPECT_EQ(modem.storeMessage(StoredMessage::fromPdu(PduA), true), 1);
    EXPECT_EQ(modem.storeMessage(StoredMessage::fromPdu(PduB), false), 2);
    // Each storage numbers its own slots, so this is slot 1 of ME although SM holds two messages.
    // The name is taken in lower case and announced in upper case.
    EXPECT_EQ(modem.storeMessage(StoredMessage::fromPdu(PduB), true, "me"), 1);
    const QList<OutputChunk> output = modem.takeOutput();
    ASSERT_EQ(output.size(), 2);
    EXPECT_EQ(output.at(0).bytes, "\r\n+CMTI: \"SM\",1\r\n");
    EXPECT_EQ(output.at(1).bytes, "\r\n+CMTI: \"ME\",1\r\n");
}

TEST_F(Storage, AFullStorageTakesNoMore)
{
    modem.setStorage("SM", 2);
    EXPECT_EQ(modem.storeMessage(StoredMessage::fromPdu(PduA), true), 1);
    EXPECT_EQ(modem.storeMessage(StoredMessage::fromPdu(PduA), true), 2);
    // A full storage and an unknown one both give -1, and neither failure sends a notice, so two
    // notices are left at the end.
    EXPECT_EQ(modem.storeMessage(StoredMessage::fromPdu(PduA), true), -1);
    EXPECT_EQ(modem.storeMessage(StoredMessage::fromPdu(PduA), true, "XX"), -1);
    EXPECT_EQ(modem.takeOutput().size(), 2);
}

TEST_F(Storage, SeveralNoticesGoOutInOneWrite)
{
    // Nothing is stored in these slots, and 25 is above the 20 that SM has: notices go out as
    // given, without a look at the store.
    modem.sendNotices("SM", {1, 2, 25});
    const QList<OutputChunk> output = modem.takeOutput();
    ASSERT_EQ(output.size(), 1);
    EXPECT_EQ(output.at(0).bytes, "\r\n+CMTI: \"SM\",1\r\n\r\n+CMTI: \"SM\",2\r\n\r\n+CMTI: \"SM\",25\r\n");
}

TEST_F(Storage, PduListingShowsEachMessageAndMarksItRead)
{
    modem.storeMessage(StoredMessage::fromPdu(PduA), false);
    modem.storeMessage(StoredMessage::fromPdu(PduB, MessageStatus::RecRead), false);
    modem.storeMessage(StoredMessage::fromPdu(PduB, MessageStatus::StoSent), false);

    EXPECT_EQ(run("AT+CMGL=0"), "\r\n+CMGL: 1,0,,30\r\n" + PduA + "\r\n\r\nOK\r\n");
    // The listing before turned slot 1 from unread (0) into read (1), so no unread message is left
    // and only OK comes back.
    EXPECT_EQ(run("AT+CMGL=0"), "\r\nOK\r\n");
    EXPECT_EQ(run("AT+CMGL=4"), "\r\n+CMGL: 1,1,,30\r\n" + PduA + "\r\n+CMGL: 2,1,,15\r\n" + PduB
                                    + "\r\n+CMGL: 3,3,,15\r\n" + PduB + "\r\n\r\nOK\r\n");
    // Status words belong to text mode; PDU mode takes numbers from 0 to 4, so 5 is refused as
    // well.
    EXPECT_EQ(run("AT+CMGL=\"ALL\""), "\r\nERROR\r\n");
    EXPECT_EQ(run("AT+CMGL=5"), "\r\nERROR\r\n");
}

TEST_F(Storage, TextListingKeepsEveryLineOfAText)
{
    run("AT+CMGF=1");
    modem.storeMessage(StoredMessage::fromText("+3161", "24/01/02,10:00:00+04", "one\r\ntwo"), false);
    modem.storeMessage(StoredMessage::fromText("0612", "24/01/03,11:00:00+04", "three"), false);
    EXPECT_EQ(run("AT+CMGL=\"ALL\""),
              "\r\n+CMGL: 1,\"REC UNREAD\",\"+3161\",,\"24/01/02,10:00:00+04\"\r\none\r\ntwo\r\n"
              "+CMGL: 2,\"REC UNREAD\",\"0612\",,\"24/01/03,11:00:00+04\"\r\nthree\r\n\r\nOK\r\n");
    // Both messages match here only because the listing above marked them read.
    EXPECT_EQ(run("AT+CMGL=\"REC READ\""),
              "\r\n+CMGL: 1,\"REC READ\",\"+3161\",,\"24/01/02,10:00:00+04\"\r\none\r\ntwo\r\n"
              "+CMGL: 2,\"REC READ\",\"0612\",,\"24/01/03,11:00:00+04\"\r\nthree\r\n\r\nOK\r\n");
    EXPECT_EQ(run("AT+CMGL=4"), "\r\nERROR\r\n");
    EXPECT_EQ(run("AT+CMGL=\"NEW\""), "\r\nERROR\r\n");
}

TEST_F(Storage, AnEmptyTextListingIsJustOk)
{
    run("AT+CMGF=1");
    EXPECT_EQ(run("AT+CMGL=\"ALL\""), "\r\nOK\r\n");
}

TEST_F(Storage, MessagesOfTheOtherFormAreNotShown)
{
    modem.storeMessage(StoredMessage::fromText("+3161", "24/01/02,10:00:00+04", "text"), false);
    modem.storeMessage(StoredMessage::fromPdu(PduB), false);
    // The text in slot 1 is passed over, and the PDU keeps its slot number 2 instead of being
    // counted from 1.
    EXPECT_EQ(run("AT+CMGL=4"), "\r\n+CMGL: 2,0,,15\r\n" + PduB + "\r\n\r\nOK\r\n");
    EXPECT_EQ(run("AT+CMGR=1"), "\r\n+CMS ERROR: 500\r\n");
    // Neither the listing nor the failed read showed the text, so it must still be unread.
    EXPECT_EQ(modem.store().find("SM", 1)->status, MessageStatus::RecUnread);
}

// A text given its PDU as well shows in either mode; a modem that shows no
// length answers AT+CSDH=1 with OK and keeps its headers short, or refuses
// AT+CSDH.
TEST_F(Storage, TextLengthsAndATextShownInBothModes)
{
    // The second line of the text reads "OK" like a final result, so only the length can tell a
    // reader where the text ends. It is the last header field: 3 + 2 + 2 = 7 bytes, line end
    // included.
    StoredMessage both = StoredMessage::fromText("+3161", "24/01/02,10:00:00+04", "one\r\nOK");
    both.pdu = PduA;
    modem.storeMessage(both, false);
    const QByteArray shortHeader = "\r\n+CMGR: \"REC READ\",\"+3161\",,\"24/01/02,10:00:00+04\"\r\none\r\nOK\r\n\r\nOK\r\n";
    const QByteArray longHeader = "\r\n+CMGR: \"REC READ\",\"+3161\",,\"24/01/02,10:00:00+04\",145,4,0,0,"
                                  "\"+447802000332\",145,7\r\none\r\nOK\r\n\r\nOK\r\n";
    // This first read marks the message read, which is why both text headers above say REC READ.
    EXPECT_EQ(run("AT+CMGR=1"), "\r\n+CMGR: 0,,30\r\n" + PduA + "\r\n\r\nOK\r\n");
    run("AT+CMGF=1");
    EXPECT_EQ(run("AT+CSDH=1"), "\r\nOK\r\n");
    EXPECT_EQ(run("AT+CMGR=1"), longHeader);

    modem.setTextLengths(ModemCore::TextLengths::OmittedAfterOk);
    EXPECT_EQ(run("AT+CSDH=1"), "\r\nOK\r\n");
    // The setting is accepted and remembered, yet the header stays short: an OK to AT+CSDH=1 does
    // not prove that lengths will come.
    EXPECT_EQ(run("AT+CSDH?"), "\r\n+CSDH: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(run("AT+CMGR=1"), shortHeader);

    modem.setTextLengths(ModemCore::TextLengths::CommandRefused);
    EXPECT_EQ(run("AT+CSDH=1"), "\r\nERROR\r\n");
    EXPECT_EQ(run("AT+CSDH=?"), "\r\nERROR\r\n");
    // The 1 set earlier has no effect on the header while the command is refused.
    EXPECT_EQ(run("AT+CMGR=1"), shortHeader);
    run("AT+CMGF=0");
    EXPECT_EQ(run("AT+CMGL=4"), "\r\n+CMGL: 1,1,,30\r\n" + PduA + "\r\n\r\nOK\r\n");
}

// Texts go out and come in through the character set in force: "GSM"
// writes "@" as 0 and "$" as 2, "IRA" has nothing beyond ASCII; a reset
// brings back the initial set.
TEST_F(Storage, TextsFollowTheCharacterSet)
{
    modem.setCharacterSets({"GSM", "IRA", "8859-1"}, "GSM");
    // The text is held with one byte for a character, and the character set is applied when it is
    // shown, so one stored message gives three different replies below.
    modem.storeMessage(StoredMessage::fromText("+3161", "24/01/02,10:00:00+04", "@$_\xE9"), false);
    run("AT+CMGF=1");
    const QByteArray header = "\r\n+CMGR: \"REC READ\",\"+3161\",,\"24/01/02,10:00:00+04\"\r\n";
    EXPECT_EQ(run("AT+CSCS=?"), "\r\n+CSCS: (\"GSM\",\"IRA\",\"8859-1\")\r\n\r\nOK\r\n");
    EXPECT_EQ(run("AT+CSCS?"), "\r\n+CSCS: \"GSM\"\r\n\r\nOK\r\n");
    // The explicit size 4 is needed because the first byte is 0, where a plain string would end.
    // The header is copied before replace, which changes the array it is called on.
    EXPECT_EQ(run("AT+CMGR=1"), QByteArray(header).replace("REC READ", "REC UNREAD")
                                    + QByteArray("\x00\x02\x11\x05", 4) + "\r\n\r\nOK\r\n");
    EXPECT_EQ(run("AT+CSCS=\"IRA\""), "\r\nOK\r\n");
    EXPECT_EQ(run("AT+CMGR=1"), header + "@$_?\r\n\r\nOK\r\n");
    EXPECT_EQ(run("AT+CSCS=\"8859-1\""), "\r\nOK\r\n");
    EXPECT_EQ(run("AT+CMGR=1"), header + "@$_\xE9\r\n\r\nOK\r\n");
    EXPECT_EQ(run("AT+CSCS=\"UCS2\""), "\r\nERROR\r\n");
    run("ATZ");
    // The reset turned the echo back on, which would put the command in front of the next reply.
    run("ATE0");
    EXPECT_EQ(run("AT+CSCS?"), "\r\n+CSCS: \"GSM\"\r\n\r\nOK\r\n");

    // The reset also left text mode, and AT+CMGS takes a quoted number only there.
    run("AT+CMGF=1");
    exchange(modem, "AT+CMGS=\"+3161\"\r");
    // Bytes 0, 2 and 0x11 are the text in the GSM set, and 0x1A ends it; the record holds the
    // converted text.
    exchange(modem, QByteArray("\x00\x02\x11\x1A", 4));
    ASSERT_EQ(modem.sentMessages().size(), 1);
    EXPECT_EQ(modem.sentMessages().at(0).text, "@$_");

    modem.setCharacterSets({}, "GSM");
    EXPECT_EQ(run("AT+CSCS=?"), "\r\nERROR\r\n");
}

TEST_F(Storage, ReadingAnswersOneSlotAndMarksItRead)
{
    modem.storeMessage(StoredMessage::fromPdu(PduA), false);
    EXPECT_EQ(run("AT+CMGR=1"), "\r\n+CMGR: 0,,30\r\n" + PduA + "\r\n\r\nOK\r\n");
    EXPECT_EQ(run("AT+CMGR=1"), "\r\n+CMGR: 1,,30\r\n" + PduA + "\r\n\r\nOK\r\n");
    // An empty slot and slot 0 get the same error, while something that is no number fails as a
    // command.
    EXPECT_EQ(run("AT+CMGR=2"), "\r\n+CMS ERROR: 321\r\n");
    EXPECT_EQ(run("AT+CMGR=0"), "\r\n+CMS ERROR: 321\r\n");
    EXPECT_EQ(run("AT+CMGR=x"), "\r\nERROR\r\n");
}

TEST_F(Storage, AListedLengthThatWasGivenIsShown)
{
    StoredMessage message = StoredMessage::fromPdu(PduA);
    // The given length replaces the computed 30 in the header only; the PDU goes out unchanged.
    message.listedLength = 40;
    modem.storeMessage(message, false);
    EXPECT_EQ(run("AT+CMGL=4"), "\r\n+CMGL: 1,0,,40\r\n" + PduA + "\r\n\r\nOK\r\n");
}

TEST_F(Storage, DeletingEmptiesTheSlot)
{
    modem.storeMessage(StoredMessage::fromPdu(PduA), false);
    modem.storeMessage(StoredMessage::fromPdu(PduB), false);
    EXPECT_EQ(run("AT+CMGD=1"), "\r\nOK\r\n");
    EXPECT_EQ(run("AT+CMGD=1"), "\r\nOK\r\n"); // an empty slot deletes fine
    // Slot 2 keeps its number after slot 1 is emptied.
    EXPECT_EQ(modem.store().indexes("SM"), QList<int>{2});
    EXPECT_EQ(run("AT+CMGD=?"), "\r\n+CMGD: (2),(0-4)\r\n\r\nOK\r\n");
    EXPECT_EQ(run("AT+CMGD=0"), "\r\n+CMS ERROR: 321\r\n");
}

TEST_F(Storage, DeleteFlagsChooseByStatus)
{
    struct Case {
        int flag;
        QList<int> left;
    };
    // Slots 1 to 4 hold an unread, a read, a sent and an unsent message. Flag 1 removes slot 2,
    // flag 2 also slot 3, flag 3 also slot 4, and flag 4 all. The slot number 1 in the command is
    // not used once a flag is given, or slot 1 would be gone each time.
    const Case cases[] = {{1, {1, 3, 4}}, {2, {1, 4}}, {3, {1}}, {4, {}}};
    for (const Case& c : cases) {
        // A new modem for each flag, as deletions would otherwise add up.
        ModemCore fresh;
        fresh.setEcho(false);
        fresh.storeMessage(StoredMessage::fromPdu(PduA, MessageStatus::RecUnread), false);
        fresh.storeMessage(StoredMessage::fromPdu(PduA, MessageStatus::RecRead), false);
        fresh.storeMessage(StoredMessage::fromPdu(PduB, MessageStatus::StoSent), false);
        fresh.storeMessage(StoredMessage::fromPdu(PduB, MessageStatus::StoUnsent), false);
        EXPECT_EQ(exchange(fresh, "AT+CMGD=1," + QByteArray::number(c.flag) + "\r"), "\r\nOK\r\n");
        EXPECT_EQ(fresh.store().indexes("SM"), c.left) << "flag " << c.flag;
    }
}

TEST_F(Storage, TheFirstMemoryIsTheOneReadAndListed)
{
    modem.storeMessage(StoredMessage::fromPdu(PduA), false, "ME");
    EXPECT_EQ(run("AT+CMGL=4"), "\r\nOK\r\n");
    // One name changes the first memory only: ME shows 1 of 30, while the other two stay at SM
    // with 0 of 20.
    EXPECT_EQ(run("AT+CPMS=\"ME\""), "\r\n+CPMS: 1,30,0,20,0,20\r\n\r\nOK\r\n");
    EXPECT_EQ(run("AT+CMGL=4"), "\r\n+CMGL: 1,0,,30\r\n" + PduA + "\r\n\r\nOK\r\n");
    EXPECT_EQ(run("AT+CPMS?"), "\r\n+CPMS: \"ME\",1,30,\"SM\",0,20,\"SM\",0,20\r\n\r\nOK\r\n");
}

// A SIM still loading: the first answers of AT+CPMS show no storage at
// all, while a message is taken as usual.
TEST_F(Storage, ALoadingSimShowsZerosForItsFirstAnswers)
{
    // Setting and asking both use up one of the 2 answers, so the third shows the message that was
    // stored all along.
    modem.setStorageLoading(2);
    modem.storeMessage(StoredMessage::fromPdu(PduA), false);
    EXPECT_EQ(run("AT+CPMS=\"SM\""), "\r\n+CPMS: 0,0,0,0,0,0\r\n\r\nOK\r\n");
    EXPECT_EQ(run("AT+CPMS?"), "\r\n+CPMS: \"SM\",0,0,\"SM\",0,0,\"SM\",0,0\r\n\r\nOK\r\n");
    EXPECT_EQ(run("AT+CPMS?"), "\r\n+CPMS: \"SM\",1,20,\"SM\",1,20,\"SM\",1,20\r\n\r\nOK\r\n");
}

TEST_F(Storage, DirectDeliveryFollowsTheMode)
{
    // Without setIndicationsHonoured no AT+CNMI is needed first; what counts is that the message
    // has the form of the current mode.
    EXPECT_TRUE(modem.deliver(StoredMessage::fromPdu(PduA)));
    EXPECT_FALSE(modem.deliver(StoredMessage::fromText("+3161", "24/01/02,10:00:00+04", "hi")));
    run("AT+CMGF=1");
    modem.takeOutput();
    EXPECT_TRUE(modem.deliver(StoredMessage::fromText("+3161", "24/01/02,10:00:00+04", "hi")));
    const QList<OutputChunk> output = modem.takeOutput();
    ASSERT_EQ(output.size(), 1);
    EXPECT_EQ(output.at(0).bytes, "\r\n+CMT: \"+3161\",,\"24/01/02,10:00:00+04\"\r\nhi\r\n");
    // A delivered message goes out directly and takes up no slot.
    EXPECT_EQ(modem.store().used("SM"), 0);
}

TEST(MessageStore, ShrinkingDropsMessagesAboveTheCapacity)
{
    MessageStore store;
    store.setStorage("sm", 5);
    // Slots run from 1 up to the capacity, so 5 is taken while 6 and 0 are refused.
    EXPECT_TRUE(store.put("SM", 5, StoredMessage::fromPdu(PduA)));
    EXPECT_TRUE(store.put("SM", 2, StoredMessage::fromPdu(PduB)));
    EXPECT_FALSE(store.put("SM", 6, StoredMessage::fromPdu(PduB)));
    EXPECT_FALSE(store.put("SM", 0, StoredMessage::fromPdu(PduB)));
    store.setStorage("SM", 3);
    // Shrinking to 3 drops slot 5 and leaves slot 2 where it was; the next message then takes slot
    // 1, the lowest free one.
    EXPECT_EQ(store.indexes("SM"), QList<int>{2});
    EXPECT_EQ(store.capacity("Sm"), 3);
    EXPECT_EQ(store.add("SM", StoredMessage::fromPdu(PduA)), 1);
    EXPECT_EQ(store.storageNames(), QList<QByteArray>{"SM"});
}

} // namespace
