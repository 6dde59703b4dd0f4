// The access-list decisions: modes, number, prefix, address and domain
// matching, and the texts of the rejection notices.
#include "pallor/1/accesslist.h"

#include "common/text/qstringprint.h"

#include <gtest/gtest.h>

namespace tessel::pallor1 {
namespace {

// An empty value counts as "0", the deny-list, and blanks around a number are ignored. Other whole
// numbers, such as "2" or "-1", switch the check off.
TEST(ListMode, StoredValuesGiveTheirModes)
{
    // The understood flag parts a list switched off by a number from one whose value cannot be
    // read: "2" and "abc" both give Off, but only the second is reported as not understood.
    struct Case {
        const char* stored;
        ListMode mode;
        bool understood;
    };
    const Case cases[] = {
        {"1", ListMode::AllowListed, true}, {"0", ListMode::DenyListed, true}, {"", ListMode::DenyListed, true},
        {"2", ListMode::Off, true},         {"-1", ListMode::Off, true},      {"abc", ListMode::Off, false},
        {" 1 ", ListMode::AllowListed, true}, {"1x", ListMode::Off, false},
    };
    for (const Case& c : cases) {
        const ParsedMode parsed = ParseListMode(QString::fromUtf8(c.stored));
        EXPECT_EQ(parsed.mode, c.mode) << c.stored;
        EXPECT_EQ(parsed.understood, c.understood) << c.stored;
    }
}

// The decision rests on the mode, the number of rows in the list and whether the sender was found.
// An allow-list refuses whoever is not found, a deny-list whoever is, and Off refuses nobody even
// with rows present.
TEST(ListMode, RefusalByModeRowsAndListing)
{
    struct Case {
        ListMode mode;
        qsizetype rows;
        bool listed;
        bool refused;
    };
    const Case cases[] = {
        {ListMode::AllowListed, 0, false, true}, // an empty allow-list refuses everybody
        {ListMode::AllowListed, 2, true, false},  {ListMode::AllowListed, 2, false, true},
        {ListMode::DenyListed, 0, false, false},  {ListMode::DenyListed, 2, true, true},
        {ListMode::DenyListed, 2, false, false},  {ListMode::Off, 0, false, false},
        {ListMode::Off, 2, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RefusedByList(c.mode, c.rows, c.listed), c.refused)
            << int(c.mode) << " rows " << c.rows << " listed " << c.listed;
}

// The comparison drops the plus from the list entry as well as from the sender, so "64211" finds
// "+64211". It also ignores case, as "abc" finds "ABC". Longer and shorter numbers do not match:
// neither "1234" nor "123456" finds "12345".
TEST(NumberList, WholeNumbersMatchWithThePlusIgnoredOnBothSides)
{
    const QStringList list{"12345", "+64211", "ABC"};
    struct Case {
        const char* sender;
        bool listed;
    };
    // A sender of "+" is empty once the plus is gone, and an empty sender is not listed.
    const Case cases[] = {
        {"12345", true}, {"+12345", true}, {"1234", false}, {"123456", false}, {"64211", true},
        {"+64211", true}, {"abc", true},   {"", false},     {"+", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNumberListed(list, QString::fromUtf8(c.sender)), c.listed) << c.sender;
}

// A plus is ignored on both sides here too: "+4477" is compared as "4477", which begins "447712"
// but not "4478".
TEST(PrefixList, NumbersBeginningWithAPrefixMatch)
{
    const QStringList prefixes{"123", "+4477"};
    struct Case {
        const char* sender;
        bool listed;
    };
    const Case cases[] = {
        {"12345", true}, {"+12345", true}, {"1245", false}, {"447712", true}, {"+447712", true},
        {"4478", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasListedPrefix(prefixes, QString::fromUtf8(c.sender)), c.listed) << c.sender;
    // An empty text also begins with an empty prefix, so the second result depends on the empty
    // sender being ruled out apart from the prefix comparison.
    EXPECT_TRUE(HasListedPrefix({""}, "999")) << "an empty prefix matches every number";
    EXPECT_FALSE(HasListedPrefix({""}, "")) << "but an empty sender is never listed";
}

// AddressDomain returns the domain in the case it was written; it is IsTextListed that ignores
// case. Code that compares the domain by itself has to allow for that.
TEST(AddressLists, DomainsAndAddressesMatchWithoutRegardToCase)
{
    EXPECT_EQ(AddressDomain("user@Example.COM"), "Example.COM");
    EXPECT_EQ(AddressDomain("a@b@c"), "b") << "only the text between the first two @";
    EXPECT_EQ(AddressDomain("nobody"), "");
    EXPECT_EQ(AddressDomain("user@"), "");

    const QStringList domains{"example.com", "Other.org"};
    EXPECT_TRUE(IsTextListed(domains, AddressDomain("Joe@EXAMPLE.com")));
    EXPECT_TRUE(IsTextListed(domains, AddressDomain("x@other.ORG")));
    // Entries must equal the whole domain. A match on the beginning would let "example.com.evil"
    // pass for "example.com".
    EXPECT_FALSE(IsTextListed(domains, AddressDomain("x@example.com.evil")));
    EXPECT_FALSE(IsTextListed(domains, AddressDomain("nodomain")));
    // The sender "<>" is compared like any other text and can be listed, while an empty sender is
    // not the same as "<>".
    EXPECT_TRUE(IsTextListed({"<>"}, "<>"));
    EXPECT_FALSE(IsTextListed({"<>"}, ""));
}

// Single line feeds end the lines here, unlike the rejection e-mail with its "\r\n", and the last
// line is ended too.
TEST(Notices, RejectionSMSIsThreeLinesEndedByLineFeeds)
{
    EXPECT_EQ(UnauthorisedSMSText(), "FRM:TesselServer\nRE:Your last message was rejected by the server.\n"
                                     "REASON:You are not authorised to use this service.\n");
}

// The empty fourth argument is the recipient's name, which leaves the address alone in the To
// line. The quoted message keeps its own line breaks.
TEST(Notices, RejectionEmailQuotesTheRefusedMessage)
{
    const QString body = UnauthorisedEmailBody("Joe", "joe@x.com", "2026-01-02 03:04:05", "", "6421@gw",
                                               "Hello", "line1\r\nline2");
    // Splitting at "\r\n" checks the line breaks as well: a bare line feed would leave two lines
    // in one entry, and a break after the note would add an empty entry at the end.
    const QStringList lines = body.split("\r\n");
    const QStringList expected{
        "Your message did not reach the intended recipient for the following reason: UNAUTHORISED ACCESS.",
        "You are not authorised to send messages through this server.",
        "",
        "-----Original Message-----",
        "From: Joe [joe@x.com]",
        "Sent: 2026-01-02 03:04:05",
        "To: [6421@gw]",
        "Subject: Hello",
        "",
        "line1",
        "line2",
        "",
        "",
        "---",
        "Note: Please do not reply to this message since it has been sent from an unattended mailbox. ",
    };
    EXPECT_EQ(lines, expected);
}

// The descriptions are compared letter by letter. The tests of the rules hold two of these
// wordings as literals as well, so a change of wording has to be made in both places.
TEST(Notices, ExceptionTexts)
{
    EXPECT_EQ(RefusedSMSDescription("6421"),
              "SMS recieved from unauthorised user. Address: 6421 failed ACL authentication");
    EXPECT_EQ(RefusedEmailDescription("a@b"),
              "Message recieved from unauthorised user. Address: a@b failed ACL authentication");
    EXPECT_EQ(NoPOP3AccountDescription("a@b"), "Unable to send a notification message to 'a@b'. No POP3 account "
                                               "enabled for this user. Content: [Unauthorised Access]");
}

} // namespace
} // namespace tessel::pallor1
