// Outbound text preparation, recipient checks and the settings field checks:
// pure functions, as tables.
#include "linkwell/outbound/recipients.h"
#include "linkwell/outbound/textprep.h"
#include "linkwell/settings/carriersettings.h"
#include "linkwell/settings/globalsettings.h"

#include <gtest/gtest.h>

using namespace tessel::linkwell;

namespace {

struct TextCase {
    const char* in;
    const char* out;
};

// A break character (space, tab, CR or LF) is dropped and the letter after it raised, while the
// rest of the word is lowered.
TEST(SpaceSaver, CompressesAsTheDialogDescribes)
{
    // "HELLO wORLD" shows both halves of the rule: capitals inside a word fall and the first
    // letter of each word rises. A colon is kept but also starts a new word, so "x:y" gives "X:Y";
    // a digit does not, so "10am" keeps its small a. Leading and trailing breaks vanish without
    // leaving anything behind.
    const TextCase cases[] = {
        {"", ""},
        {"a\r\nb", "AB"},
        {"x:y", "X:Y"},
        {"ab\r", "Ab"},
        {"hello world", "HelloWorld"},
        {"HELLO wORLD", "HelloWorld"},
        {"a\rb", "AB"},
        {"one\ttwo\nthree", "OneTwoThree"},
        {"  lead", "Lead"},
        {"time: 10am", "Time:10am"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(textprep::SpaceSaverCompress(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The second argument picks the way: 0 replaces each CR LF pair with the third argument and drops
// other control characters, 1 compresses as the space saver does and leaves the separator unused.
TEST(CrLfConversion, ReplacesPairsOrCompresses)
{
    // The pair becomes "\n" and the tab goes, but the newline just put in must survive the
    // dropping of control characters.
    EXPECT_EQ(textprep::ApplyCRLFConversion("a\r\nb\tc", 0, "\n"), "a\nbc");
    EXPECT_EQ(textprep::ApplyCRLFConversion("a\r\nb", 0, "\r"), "a\rb");
    EXPECT_EQ(textprep::ApplyCRLFConversion("a\r\nb", 1, "\n"), "AB");
    // Text without control characters comes back whole; one at the very end
    // is still dropped.
    EXPECT_EQ(textprep::ApplyCRLFConversion(QString::fromUtf8("caf\u00e9 \u20ac5 ~"), 0, "\n"),
              QString::fromUtf8("caf\u00e9 \u20ac5 ~"));
    // 0x1f is the last control character below the space, so this and the next check pin the
    // boundary: 0x1f is dropped, 0x20 is kept.
    EXPECT_EQ(textprep::ApplyCRLFConversion("ab\x1f", 0, "\n"), "ab");
    EXPECT_EQ(textprep::ApplyCRLFConversion(" ", 0, "\n"), " ");
}

// The function edits its argument in place and returns whether it found the directive. The match
// is case-sensitive, so "/NSN:/" is ordinary text and stays.
TEST(NoSeqNumDirective, OnlyTheFirstIsRemoved)
{
    QString text = "hi /nsn:/there/nsn:/";
    EXPECT_TRUE(textprep::RemoveNoSeqNumDirective(text));
    EXPECT_EQ(text, "hi there/nsn:/");
    QString plain = "hi /NSN:/";
    EXPECT_FALSE(textprep::RemoveNoSeqNumDirective(plain));
    EXPECT_EQ(plain, "hi /NSN:/");
}

TEST(EmailDomains, AreStrippedPerEntry)
{
    // Each entry between semicolons is cut at its first @, which is why "a@b@c" leaves "a" and not
    // "a@b".
    EXPECT_EQ(textprep::StripEmailDomains("6421@sms.example;6422"), "6421;6422");
    EXPECT_EQ(textprep::StripEmailDomains("a@b@c"), "a");
    EXPECT_EQ(textprep::StripEmailDomains(""), "");
}

TEST(Recipients, ValidNumbers)
{
    // A number is digits with at most one leading plus. Three digits are the fewest accepted, and
    // the 21-digit entry is too long. A list such as "6421;6422" is refused as a whole: it has to
    // be split before its entries are checked.
    const std::pair<const char*, bool> cases[] = {
        {"+64211234567", true}, {"021555", true},   {"123", true},       {"12", false},
        {"", false},            {"+", false},       {"64 21 555", false}, {"6421x", false},
        {"++6421", false},      {"123456789012345678901", false},         {"6421;6422", false},
    };
    for (const auto& [number, valid] : cases)
        EXPECT_EQ(IsValidRecipient(QString::fromLatin1(number)), valid) << number;

    QStringList good;
    QStringList bad;
    // The empty entry between the two semicolons is not skipped but reported as bad, and both
    // lists keep the order of the input.
    SplitValid("6421555;;abc;+6422555", good, bad);
    EXPECT_EQ(good, QStringList({"6421555", "+6422555"}));
    EXPECT_EQ(bad, QStringList({"", "abc"}));
    good.clear();
    bad.clear();
    SplitValid("", good, bad);
    EXPECT_TRUE(good.isEmpty());
    // An empty input still counts as one entry, an empty one, so the bad list has one element
    // rather than none.
    EXPECT_EQ(bad, QStringList{QString()});
}

TEST(SettingsChecks, NumberFieldsAreCorrectedAsTheDialogsDo)
{
    using settings::GlobalSettings;
    using settings::MailCarrierSettings;
    using settings::XmlCarrierSettings;
    // Each row holds a pointer to a static correcting function, its input and the expected field
    // text. The functions differ in what they do out of range: partner numbers and intervals move
    // to the nearest limit, while a port that is too high falls back to its default, 110 in or 25
    // out. Leading zeros stay in "0042" and "045" but are removed from the ports, as "0995"
    // becomes "995".
    const std::tuple<QString (*)(const QString&), const char*, const char*> cases[] = {
        {XmlCarrierSettings::CorrectedPartnerNumber, "1234567", "999999"},
        {XmlCarrierSettings::CorrectedPartnerNumber, "0", "1"},
        {XmlCarrierSettings::CorrectedPartnerNumber, "-5", "1"},
        {XmlCarrierSettings::CorrectedPartnerNumber, "12a", ""},
        {XmlCarrierSettings::CorrectedPartnerNumber, "", ""},
        {XmlCarrierSettings::CorrectedPartnerNumber, "0042", "0042"},
        {MailCarrierSettings::CorrectedPortIn, "70000", "110"},
        {MailCarrierSettings::CorrectedPortIn, "0", "1"},
        {MailCarrierSettings::CorrectedPortIn, "0995", "995"},
        {MailCarrierSettings::CorrectedPortIn, "abc", "110"},
        {MailCarrierSettings::CorrectedPortOut, "70000", "25"},
        {MailCarrierSettings::CorrectedPortOut, "abc", "25"},
        {MailCarrierSettings::CorrectedPortOut, "0080", "80"},
        // Every port TCP has is kept, not only those up to 32768.
        {MailCarrierSettings::CorrectedPortIn, "40110", "40110"},
        {MailCarrierSettings::CorrectedPortOut, "65535", "65535"},
        {MailCarrierSettings::CorrectedPortOut, "65536", "25"},
        {MailCarrierSettings::CorrectedPollingIn, "10", "30"},
        {MailCarrierSettings::CorrectedPollingIn, "600", "60"},
        {MailCarrierSettings::CorrectedPollingIn, "", "60"},
        {MailCarrierSettings::CorrectedPollingIn, "045", "045"},
        {GlobalSettings::CorrectedFileQChkInterval, "0", "1"},
        {GlobalSettings::CorrectedFileQChkInterval, "x", "5"},
        {GlobalSettings::CorrectedFileQChkInterval, "", "5"},
        {GlobalSettings::CorrectedFileQChkInterval, "61", "60"},
    };
    for (const auto& [correct, in, out] : cases)
        EXPECT_EQ(correct(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;

    // The second argument is the value used when the first is no number; it plays no part
    // otherwise. Numbers are held between 15 and 60, so "90" gives "60" and "5" gives "15"
    // whatever the fallback is.
    EXPECT_EQ(GlobalSettings::CorrectedPollingOut("90", "30"), "60");
    EXPECT_EQ(GlobalSettings::CorrectedPollingOut("5", "30"), "15");
    EXPECT_EQ(GlobalSettings::CorrectedPollingOut("abc", "30"), "30");
    EXPECT_EQ(GlobalSettings::CorrectedPollingOut("", "20"), "20");
    EXPECT_EQ(GlobalSettings::CorrectedPollingOut("25", "20"), "25");
}

} // namespace
