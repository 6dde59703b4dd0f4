/*
 * Checks the preparation of an outgoing text: directives inside the text are read and taken out, a
 * coding and a part allowance are chosen, and the text is cut to what fits or refused with a
 * reason. The small text functions are tested by themselves first, then PrepareMessage through the
 * helper Prepare, and last the parser for ready-made submit PDUs. Device builds the settings. The
 * coding is a two-digit hexadecimal text that goes in with the device's value and comes out with
 * the one chosen.
 */
#include "modemix/codec/messageprep.h"
#include "modemix/codec/smsparts.h"
#include "modemix/codec/submitpdu.h"
#include "common/text/qstringprint.h"

#include <gtest/gtest.h>

namespace {

using namespace tessel::modemix;

// The arguments are in another order than the fields: Device(0, 2, 1) means no concatenation, two
// segments and Mode 1, which the tests call text mode. Encoding 0, 1 and 2 go with the codings
// "00", "04" and "08".
PreparationSettings Device(qint16 concatenate = 0, qint16 maxSegments = 2, qint16 mode = 0, qint16 encoding = 0)
{
    PreparationSettings s;
    s.Mode = mode;
    s.Encoding = encoding;
    s.Concatenate = concatenate;
    s.MaxSegments = maxSegments;
    return s;
}

struct Prepared {
    PreparedMessage result;
    QString coding;
};

Prepared Prepare(const QString& message, const PreparationSettings& settings, const QString& content = {},
                 const QString& coding = QStringLiteral("00"))
{
    Prepared p;
    p.coding = coding;
    p.result = PrepareMessage(message, content, settings, p.coding);
    return p;
}

TEST(GetDirectiveValue, Cases)
{
    struct Row {
        const char* name;
        QString text;
        bool remove;
        QString value;
        QString after;
    };
    // The value is the run of digits right after the name. On removal a "/" behind the digits goes
    // too, while a letter there stays: "/cmg:1//cmg:2/" loses "/cmg:1/" and keeps the second
    // directive whole. Without digits there is no value, and the text must stay as it was.
    const Row rows[] = {
        {"digits and end mark removed", QStringLiteral("a/cmg:2/b"), true, "2", "ab"},
        {"without removal", QStringLiteral("a/cmg:2/b"), false, "2", "a/cmg:2/b"},
        {"case ignored", QStringLiteral("a/CMG:12/b"), true, "12", "ab"},
        {"ended by a letter, which stays", QStringLiteral("/cmg:3x"), true, "3", "x"},
        {"at the end of the text", QStringLiteral("text/cmg:3"), true, "3", "text"},
        {"no digits: nothing removed", QStringLiteral("a/cmg:x"), true, "", "a/cmg:x"},
        {"missing", QStringLiteral("abc"), true, "", "abc"},
        {"only the first", QStringLiteral("/cmg:1//cmg:2/"), true, "1", "/cmg:2/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString text = row.text;
        EXPECT_EQ(GetDirectiveValue(text, QStringLiteral("/cmg:"), row.remove), row.value);
        EXPECT_EQ(text, row.after);
    }
}

TEST(RemoveSubString, FirstExactOccurrence)
{
    EXPECT_EQ(RemoveSubString(QStringLiteral("a/x/b/x/"), QStringLiteral("/x/")), QStringLiteral("ab/x/"));
    EXPECT_EQ(RemoveSubString(QStringLiteral("a/X/b"), QStringLiteral("/x/")), QStringLiteral("a/X/b"));
    EXPECT_EQ(RemoveSubString(QStringLiteral("ab"), QString()), QStringLiteral("ab"));
}

TEST(ApplySegmentLimit, AllowanceAndLength)
{
    struct Row {
        const char* name;
        QString message;
        qint16 maxSegments;
        QString coding;
        qint16 allowed;
        qint16 maxLength;
        QString after;
    };
    // A setting of 3 wins and leaves the directive in the text; with the setting at 1 the
    // directive is read and removed. The length is the parts times the room in one part: 3 * 153 =
    // 459 septets, 2 * 134 = 268 octets, 2 * 67 = 134 UCS2 characters. A single part keeps the
    // given 160. 255 * 153 = 39015 is more than a qint16 holds, so the length stops at 32767.
    const Row rows[] = {
        {"setting decides", "t/cmg:5/", 3, "00", 3, 459, "t/cmg:5/"},
        {"directive decides", "t/cmg:5/", 1, "00", 5, 765, "t"},
        {"directive above 99", "t/cmg:150", 1, "00", 99, 15147, "t"},
        {"no directive", "t", 1, "00", 1, 160, "t"},
        {"8-bit parts", "t", 2, "04", 2, 268, "t"},
        {"UCS2 parts", "t", 2, "08", 2, 134, "t"},
        {"coding without parts keeps the length", "t", 2, "01", 2, 160, "t"},
        {"setting below 1", "t", 0, "00", 1, 160, "t"},
        {"directive of 0", "t/cmg:0/", 1, "00", 1, 160, "t"},
        {"setting above 255 parts", "t", 300, "00", 255, 32767, "t"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString message = row.message;
        qint16 maxLength = 160;
        qint16 allowed = 1;
        ApplySegmentLimit(message, maxLength, allowed, row.maxSegments, row.coding);
        EXPECT_EQ(allowed, row.allowed);
        EXPECT_EQ(maxLength, row.maxLength);
        EXPECT_EQ(message, row.after);
    }
}

TEST(PrepareMessage, CodingDirectives)
{
    // Without the directive 8 + 200 = 208 characters remain, and the 8-bit limit of 140 leaves
    // "one two " and 132 letters. The directive must be taken out before the cut: the other way
    // round its ten characters would count and only 130 would be left.
    const QString words = QStringLiteral("one /enc:8bit/two ") + QString(200, u'x');
    Prepared p = Prepare(words, Device());
    EXPECT_EQ(p.coding, QStringLiteral("04"));
    EXPECT_EQ(p.result.Coding, MessageCoding::Directive);
    EXPECT_EQ(p.result.Message, (QStringLiteral("one two ") + QString(200, u'x')).left(140));

    // Coding directives are matched with their case, so this one stays as text, whereas
    // GetDirectiveValue finds "/CMG:" too.
    p = Prepare(QStringLiteral("/ENC:GSM/hi"), Device());
    EXPECT_EQ(p.result.Message, QStringLiteral("/ENC:GSM/hi"));
    EXPECT_EQ(p.result.Coding, MessageCoding::None);

    p = Prepare(QStringLiteral("hi/enc:gsm/"), Device(), {}, QStringLiteral("08"));
    EXPECT_EQ(p.coding, QStringLiteral("00"));
    EXPECT_EQ(p.result.Message, QStringLiteral("hi"));

    p = Prepare(QStringLiteral("hi/enc:ucs2/"), Device());
    EXPECT_EQ(p.coding, QStringLiteral("08"));
    EXPECT_EQ(p.result.MaxLength, 70);
    EXPECT_EQ(p.result.Message, QStringLiteral("hi"));

    // The content kind "Unicode" chooses UCS2 and leaves a directive in the text.
    p = Prepare(QStringLiteral("hi/enc:ucs2/"), Device(), QStringLiteral("Unicode"));
    EXPECT_EQ(p.coding, QStringLiteral("08"));
    EXPECT_EQ(p.result.Message, QStringLiteral("hi/enc:ucs2/"));

    // Text mode reads no coding directive.
    p = Prepare(QStringLiteral("/enc:ucs2/hi"), Device(0, 2, 1));
    EXPECT_EQ(p.result.Message, QStringLiteral("/enc:ucs2/hi"));
    EXPECT_EQ(p.coding, QStringLiteral("00"));
}

TEST(PrepareMessage, DeviceEncodingSetsTheLimitWithoutDirective)
{
    EXPECT_EQ(Prepare(QString(200, u'x'), Device(0, 2, 0, 1), {}, QStringLiteral("04")).result.Message.size(), 140);
    EXPECT_EQ(Prepare(QString(200, u'x'), Device(0, 2, 0, 2), {}, QStringLiteral("08")).result.Message.size(), 70);
}

TEST(PrepareMessage, EuroSignAndQuotes)
{
    // 7-bit: the euro sign stays one character (the encoder writes its escape pair).
    Prepared p = Prepare(QStringLiteral("5\u20AC it\u2019s"), Device());
    // U+2019 has no place in the 7-bit alphabet and becomes a plain apostrophe. UCS2 holds both
    // signs, so with "Unicode" the text goes through unchanged.
    EXPECT_EQ(p.result.Message, QStringLiteral("5\u20AC it's"));
    p = Prepare(QStringLiteral("5\u20AC it\u2019s"), Device(), QStringLiteral("Unicode"));
    EXPECT_EQ(p.result.Message, QStringLiteral("5\u20AC it\u2019s"));
}

// Without a directive or the "Unicode" content kind the device's coding
// stands: a character it lacks is substituted, the message never turns UCS2.
TEST(PrepareMessage, OnlyADirectiveOrTheContentKindChoosesUcs2)
{
    struct Row {
        const char* name;
        QString message;
        QString content;
        qint16 encoding;
        QString coding;
        qint16 maxLength;
    };
    const Row rows[] = {
        {"7-bit: emoji", QStringLiteral("ok \U0001F600"), {}, 0, "00", 160},
        {"7-bit: one Polish letter", QStringLiteral("Dzie\u0144 dobry"), {}, 0, "00", 160},
        {"8-bit: Cyrillic", QStringLiteral("\u041F\u0440\u0438"), {}, 1, "04", 140},
        {"content kind Unicode", QStringLiteral("Dzie\u0144 dobry"), QStringLiteral("Unicode"), 0, "08", 70},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString deviceCoding = row.encoding == 1 ? QStringLiteral("04") : QStringLiteral("00");
        const Prepared p = Prepare(row.message, Device(0, 2, 0, row.encoding), row.content, deviceCoding);
        EXPECT_EQ(p.coding, row.coding);
        EXPECT_EQ(p.result.MaxLength, row.maxLength);
    }
}

TEST(PrepareMessage, SeptetsCountAgainstTheLimit)
{
    // 150 letters and 20 escape pairs: 190 septets, cut to 160 septets.
    const Prepared p = Prepare(QString(150, u'a') + QString(20, u'{'), Device());
    // The 150 letters leave 10 septets, which hold five braces at two septets each. Counting
    // characters instead would let ten braces through, 170 septets in all.
    EXPECT_EQ(p.result.Message, QString(150, u'a') + QString(5, u'{'));
    EXPECT_EQ(p.result.SegmentsAllowed, 1);
}

// In text mode the modem writes the text in the 7-bit alphabet: an
// extension-table character takes two of the 160 septets, a letter with an
// accent one.
TEST(PrepareMessage, TextModeCutsToOneSmsOfSeptets)
{
    struct Row {
        const char* name;
        QString message;
        PreparationSettings settings;
        QString result;
    };
    const QString braces = QStringLiteral("{}").repeated(100);
    // In the first row 159 letters leave one septet, too few for the bracket, and the text ends
    // there: the "b" behind it would fit but must not follow a gap. In the footer row "[end]"
    // takes 2 + 3 + 2 = 7 septets, so 153 letters stay in front of it and the footer is kept
    // whole.
    const Row rows[] = {
        {"a bracket that would be the 161st septet", QString(159, u'a') + QStringLiteral("[bc"), Device(0, 2, 1),
         QString(159, u'a')},
        {"braces only", braces, Device(0, 2, 1), braces.left(80)},
        {"concatenation on changes nothing", braces, Device(1, 3, 1), braces.left(80)},
        {"euro signs", QString(100, QChar(0x20AC)), Device(0, 2, 1), QString(80, QChar(0x20AC))},
        {"accents count one", QString(170, QChar(0x00E9)), Device(0, 2, 1), QString(160, QChar(0x00E9))},
        {"footer kept within the septets", QString(200, u'x') + QStringLiteral("/smf:[end]"), Device(0, 2, 1),
         QString(153, u'x') + QStringLiteral("[end]")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Prepared p = Prepare(row.message, row.settings);
        EXPECT_EQ(p.result.Message, row.result);
        EXPECT_EQ(p.result.SegmentsAllowed, 1);
        EXPECT_LE(TextUnits(p.result.Message, SmsCoding::Gsm7), 160);
    }
}

TEST(PrepareMessage, SegmentAllowance)
{
    struct Row {
        const char* name;
        QString message;
        PreparationSettings settings;
        qint16 allowed;
        QString result;
        const char* refusal = nullptr; // the refused text's reason
    };
    const QString text200(200, u'x');
    const QString text400 = QStringLiteral("/cmg:2/") + QString(400, u'y');
    // SegmentsAllowed is a ceiling, not the number of parts: 200 letters need two parts, yet the
    // result is 3 or 99 as the setting says. It is 1 when the text fits one SMS. In that case, as
    // in text mode, the settings are not checked, so "hi" passes with Concatenate 2. The directive
    // row allows 2 * 153 = 306 letters.
    const Row rows[] = {
        {"three allowed, nothing cut", text200, Device(1, 3), 3, text200},
        {"one allowed, cut to one SMS", text200, Device(1, 1), 1, QString(160, u'x')},
        {"directive gives two", text400, Device(1, 1), 2, QString(306, u'y')},
        {"concatenation off", text200, Device(0, 3), 1, QString(160, u'x')},
        {"short message", QStringLiteral("hi"), Device(1, 3), 1, QStringLiteral("hi")},
        {"directive with a letter stays", QStringLiteral("/cmg:x") + text200, Device(1, 1), 1,
         (QStringLiteral("/cmg:x") + text200).left(160)},
        {"text mode sends one SMS", text200, Device(1, 3, 1), 1, QString(160, u'x')},
        {"the most parts a window gives", text200, Device(1, 99), 99, text200},
        // Settings no window or tool gives: a long text is neither cut nor sent.
        {"allowance 0", text200, Device(1, 0), 1, {}, "MaxSegments is 0, not from 1 to 99"},
        {"allowance -1", text200, Device(1, -1), 1, {}, "MaxSegments is -1, not from 1 to 99"},
        {"allowance 100", text200, Device(1, 100), 1, {}, "MaxSegments is 100, not from 1 to 99"},
        {"concatenation 2", text200, Device(2, 3), 1, {}, "Concatenate is 2, neither 0 nor 1"},
        {"concatenation -1", text200, Device(-1, 3), 1, {}, "Concatenate is -1, neither 0 nor 1"},
        {"they leave one SMS alone", QStringLiteral("hi"), Device(2, 0), 1, QStringLiteral("hi")},
        {"text mode cuts as always", text200, Device(2, 0, 1), 1, QString(160, u'x')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Prepared p = Prepare(row.message, row.settings);
        EXPECT_EQ(p.result.Refused, row.refusal != nullptr);
        // A refused row ends here: its allowance and empty result only fill the columns and are
        // not compared.
        if (row.refusal) {
            EXPECT_TRUE(p.result.Refusal.contains(QLatin1String(row.refusal))) << p.result.Refusal.toStdString();
            continue;
        }
        EXPECT_EQ(p.result.SegmentsAllowed, row.allowed);
        EXPECT_EQ(p.result.Message, row.result);
    }
}

TEST(PrepareMessage, CutFitsTheAllowedPartsWithEscapes)
{
    // A "{" cannot straddle parts, so two parts hold 152 letters and 76 pairs.
    const Prepared p = Prepare(QString(152, u'a') + QString(200, u'{') + QStringLiteral("/smf:{"), Device(1, 2));
    EXPECT_EQ(p.result.SegmentsAllowed, 2);
    // Part one has 153 septets: 152 letters and one left empty. Part two takes 76 braces in 152
    // septets, and the footer is one of them, which leaves 75. A plain sum would allow 77 braces,
    // since 152 + 154 = 306, but the 77th needs a third part, as the last check shows.
    EXPECT_EQ(p.result.Message, QString(152, u'a') + QString(75, u'{') + QStringLiteral("{"));
    EXPECT_EQ(PartCount(p.result.Message, SmsCoding::Gsm7), 2);
    EXPECT_EQ(PartCount(p.result.Message + u'{', SmsCoding::Gsm7), 3);
}

TEST(PrepareMessage, RawPdu)
{
    const QString pdu = QStringLiteral("0011000B916407281553F80000AA0AE8329BFD4697D9EC37");
    Prepared p = Prepare(QStringLiteral("/enc:raw/") + pdu, Device(1, 3));
    EXPECT_EQ(p.result.Coding, MessageCoding::Raw);
    EXPECT_FALSE(p.result.Refused);
    EXPECT_EQ(p.result.Message, pdu);
    EXPECT_EQ(p.coding, QStringLiteral("00"));

    // Text mode sends it as ordinary text.
    p = Prepare(QStringLiteral("/enc:raw/") + pdu, Device(0, 2, 1));
    EXPECT_EQ(p.result.Coding, MessageCoding::None);
    EXPECT_EQ(p.result.Message, (QStringLiteral("/enc:raw/") + pdu).left(160));

    // A raw text that is not all hexadecimal digits, here with a line break and a command in it,
    // must be refused with a reason.
    p = Prepare(QStringLiteral("/enc:raw/0011\r\nAT+CFUN=0"), Device());
    EXPECT_TRUE(p.result.Refused);
    EXPECT_FALSE(p.result.Refusal.isEmpty());
}

TEST(ParseSubmitPDU, RefusesWhatIsNotAWholeSubmit)
{
    // Read in octets: 00 no service centre, 11 a submit with a one-octet validity period, 00 the
    // reference, 0B eleven digits, 91 the address type, then 64 07 28 15 53 F8 with swapped digits
    // for 46708251358, 00 and 00 for protocol and coding, AA the validity, 0A ten septets. Ten
    // septets are 70 bits, so nine octets must follow.
    const QString good = QStringLiteral("0011000B916407281553F80000AA0AE8329BFD4697D9EC37");
    SubmitPDU parsed;
    QString problem;
    ASSERT_TRUE(ParseSubmitPDU(good, &parsed, &problem)) << problem.toStdString();
    EXPECT_EQ(parsed.destination, QStringLiteral("46708251358"));
    EXPECT_EQ(parsed.typeOfAddress, 0x91);
    EXPECT_EQ(parsed.userDataLength, 10);
    // Validity period absent (format 0) and absolute (format 3, seven octets).
    EXPECT_TRUE(ParseSubmitPDU(QStringLiteral("0001000B916407281553F800000AE8329BFD4697D9EC37"), nullptr, nullptr));
    EXPECT_TRUE(ParseSubmitPDU(QStringLiteral("0019000B916407281553F800007020720142308005E8329BFD06"), nullptr, nullptr));
    // A concatenated part with its header.
    EXPECT_TRUE(ParseSubmitPDU(QStringLiteral("0051000781214365F70000AA0F0500032A0202C2E170381C0E8701"), nullptr, nullptr));

    // The cut at 14 characters ends after two of the six destination octets, the cut at 26 after
    // the coding octet. 8D is 141 octets where one SMS holds 140; all 141 are present, so the row
    // fails on the limit and not on missing data. Address length 16 is 22 digits.
    const struct {
        const char* name;
        QString pdu;
    } bad[] = {
        {"empty", QString()},
        {"odd length", good + QStringLiteral("0")},
        {"not hexadecimal", QString(good).replace(10, 1, QStringLiteral("Z"))},
        {"service centre given", QStringLiteral("07917283010010F5") + good.mid(2)},
        {"a deliver", QStringLiteral("07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37")},
        {"deliver type with length 00", QStringLiteral("0010") + good.mid(4)},
        {"cut inside the destination", good.left(14)},
        {"cut before the user data", good.left(26)},
        {"user data shorter than its length", good.left(good.size() - 2)},
        {"user data longer than its length", good + QStringLiteral("00")},
        {"length beyond one SMS", QStringLiteral("0011000B916407281553F80004AA8D") + QString(2 * 141, u'0')},
        {"header longer than the data", QStringLiteral("0051000781214365F70004AA0209") + QStringLiteral("0000")},
        {"destination over 20 digits", QStringLiteral("0011001691") + QString(22, u'1') + QStringLiteral("0000AA00")},
    };
    for (const auto& row : bad) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, or the reason left by the row before would satisfy the last check.
        problem.clear();
        EXPECT_FALSE(ParseSubmitPDU(row.pdu, nullptr, &problem));
        EXPECT_FALSE(problem.isEmpty());
    }
}

} // namespace
