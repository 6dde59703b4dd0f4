// The two message file kinds: what goes in comes out unchanged, and files
// that cannot be stored are told apart.
#include "common/crypto/cryptofunctions.h"
#include "linkwell/filequeue/messagefile.h"

#include <gtest/gtest.h>

namespace tessel::filequeue {
namespace {

// Checks that a message written as file lines and parsed again is the same message, and that
// damaged files are refused with a reason. sample() builds the message, fileText() joins the names
// and values from MessageFileLines into file contents, and ParseMessageFile gives back either a
// QueuedMessage or a BadFile. The refusal cases mostly start from a good text made by these same
// helpers and spoil a chosen part of it, so a change in the file layout must keep their search
// strings matching.
QueuedMessage sample(bool segment, const QString& content, const QString& text)
{
    QueuedMessage m;
    m.DTReceived = "2026-12-14 10:00:00";
    m.Source = "Modem|1";
    m.MessageID = "0123456789ABCDEF0123456789ABCDEF";
    m.DataCoding = content == "Unicode" ? "UCS2 16-Bit" : "7-bit GSM";
    m.Content = content;
    m.FromAddress = "6421000";
    m.Text = text;
    m.IsSegment = segment;
    if (segment) {
        m.SegHash = "ABCDEF0123456789ABCDEF0123456789";
        m.SegRef = "12";
        m.SegCount = "3";
        m.SegNum = "2";
    }
    return m;
}

// Puts the contents together in memory, in the layout the file-queue test expects of WriteFile:
// upper-case key, bar, value, CR LF. The two lists run in parallel, so names[i] belongs to
// values[i].
QString fileText(const QueuedMessage& m)
{
    QStringList names, values;
    MessageFileLines(m, names, values);
    QString text;
    for (qsizetype i = 0; i < names.size(); ++i)
        text += names[i].toUpper() + '|' + values[i] + "\r\n";
    return text;
}

// The name becomes part of the test's name, where gtest takes only letters, digits and
// underscores.
struct RoundTrip {
    const char* name;
    bool segment;
    const char* content;
    QString text;
};

class MessageFileRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(MessageFileRoundTrip, GivesBackTheMessageUnchanged)
{
    const RoundTrip& c = GetParam();
    const QueuedMessage in = sample(c.segment, c.content, c.text);
    auto out = ParseMessageFile(fileText(in), c.segment);
    // The streamed reason is evaluated only when the assertion fails, so std::get<BadFile> is not
    // reached while the variant holds a message.
    ASSERT_TRUE(std::holds_alternative<QueuedMessage>(out)) << std::get<BadFile>(out).reason.toStdString();
    const QueuedMessage& m = std::get<QueuedMessage>(out);
    EXPECT_EQ(m.Text, in.Text);
    EXPECT_EQ(m.Source, in.Source);
    EXPECT_EQ(m.MessageID, in.MessageID);
    EXPECT_EQ(m.Content, in.Content);
    // For a message that is not a segment, sample() leaves these fields at their defaults, and the
    // parsed message must agree.
    EXPECT_EQ(m.SegHash, in.SegHash);
    EXPECT_EQ(m.SegNum, in.SegNum);
}

// The texts are ones that line handling or a narrow character set could spoil: a leading line
// break, a lone final dot, nothing at all, characters outside Latin, and a segment that ends in a
// line break.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageFileRoundTrip,
    ::testing::Values(RoundTrip{"Plain", false, "Windows-1252", "hello"},
                      RoundTrip{"FinalDotAndLineBreaksKept", false, "Windows-1252", "\r\nsee you.\r\n."},
                      RoundTrip{"Empty", false, "Windows-1252", ""},
                      RoundTrip{"Unicode", false, "Unicode", QString::fromUtf8("кириллица ☺ 漢字")},
                      RoundTrip{"Segment", true, "Windows-1252", "part two\r\n"}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST(MessageFile, ItemFileHoldsTheTenKeysInOrder)
{
    QStringList names, values;
    MessageFileLines(sample(false, "Windows-1252", "hi"), names, values);
    EXPECT_EQ(names, (QStringList{"DTReceived", "Source", "MessageID", "DataCoding", "Content", "FromAddress",
                                  "FromName", "ToAddress", "Subject", "Body"}));
    // The key is the MessageID that sample() sets; the two literals must stay equal.
    EXPECT_EQ(values.last(), modCryptoFunctions::EncryptString("hi", "0123456789ABCDEF0123456789ABCDEF"));
}

struct Bad {
    const char* name;
    bool segment;
    QString contents;
};

class BadMessageFile : public ::testing::TestWithParam<Bad> {};

TEST_P(BadMessageFile, IsRefusedWithAReason)
{
    auto out = ParseMessageFile(GetParam().contents, GetParam().segment);
    ASSERT_TRUE(std::holds_alternative<BadFile>(out));
    // Only the presence of a reason is checked, so its wording may change freely.
    EXPECT_FALSE(std::get<BadFile>(out).reason.isEmpty());
}

// These are built during static initialisation, so MessageFileLines and EncryptString run before
// the test program's main does.
const QString kGood = fileText(sample(false, "Windows-1252", "hello"));
const QString kGoodUnicode = fileText(sample(false, "Unicode", "hello"));
const QString kGoodSegment = fileText(sample(true, "Windows-1252", "hello"));

// "CutInTheBody" drops three characters: CR, LF and the last one of the enciphered body.
// "UnicodeBodyNotUCS2" replaces everything after "BODY|" (five characters, hence the + 5), line
// end included, with "hello!" enciphered under the right key, so the refusal has to come from what
// the body holds and not from the key.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadMessageFile,
    ::testing::Values(Bad{"NoBody", false, kGood.left(kGood.indexOf("BODY|"))},
                      Bad{"CutInTheBody", false, kGood.left(kGood.size() - 3)},
                      Bad{"NotHex", false, QString(kGood).replace("BODY|", "BODY|zz")},
                      Bad{"NoDateNorSender", false,
                          QString(kGood).replace("DTRECEIVED|2026-12-14 10:00:00", "DTRECEIVED|")
                              .replace("FROMADDRESS|6421000", "FROMADDRESS|")},
                      Bad{"NoMessageID", false,
                          QString(kGood).replace("MESSAGEID|0123456789ABCDEF0123456789ABCDEF", "MESSAGEID|")},
                      Bad{"UnicodeBodyNotUCS2", false,
                          QString(kGoodUnicode)
                              .replace(kGoodUnicode.mid(kGoodUnicode.indexOf("BODY|") + 5),
                                       modCryptoFunctions::EncryptString("hello!", "0123456789ABCDEF0123456789ABCDEF") +
                                           "\r\n")},
                      Bad{"SegmentWithoutNumber", true, QString(kGoodSegment).replace("SEGNUM|2", "SEGNUM|")},
                      Bad{"Nothing", false, QString()}),
    [](const ::testing::TestParamInfo<Bad>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessel::filequeue
