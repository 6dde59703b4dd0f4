/*
 * Sends texts through PDUEncoder, turns each submit into the deliver a recipient would get, and
 * compares what PDUDecoder reads with the text that was sent. ExpectRoundTrip does this for one
 * text and coding, and the tests differ only in the texts they give it. The expected parts come
 * from SplitIntoParts, so the place of each cut is checked as well as the characters.
 */
#include "modemix/codec/pdudecoder.h"
#include "modemix/codec/pduencoder.h"
#include "modemix/codec/smsparts.h"
#include "modemix/codec/submitpdu.h"
#include "pduhelpers.h"
#include "common/text/qstringprint.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

using namespace tessel::modemix;
using namespace tessel::modemix::test;

// Pairs the coding octet given to the encoder with the label the decoder must then report.
struct Coding {
    const char* dataCoding;
    const char* label;
};

// Encodes, hands every PDU to a recipient's decoder, and checks that the
// parts join to the text the encoder says it sent.
void ExpectRoundTrip(const QString& text, const Coding& coding)
{
    PDUEncoder encoder;
    encoder.SetSMSCInfoLength(QStringLiteral("00"));
    encoder.SetDataCoding(QString::fromLatin1(coding.dataCoding));
    // Encode takes this by reference and cuts it to what fits, so the later comparison uses sent,
    // not text.
    QString sent = text;
    QString length;
    const QStringList pdus = encoder.Encode(QStringLiteral("+447700900123"), sent, length, 129)
                                 .split(QStringLiteral("\r\n"));
    ASSERT_TRUE(text.startsWith(sent));

    // One decoder reads all parts in order, so fields left over from the part before would show up
    // in the checks.
    PDUDecoder decoder;
    QStringList decoded;
    QString firstRef;
    for (qsizetype i = 0; i < pdus.size(); ++i) {
        QString problem;
        ASSERT_TRUE(ParseSubmitPDU(pdus[i], nullptr, &problem)) << problem.toStdString();
        const QString deliver = SubmitToDeliver(pdus[i]);
        QString sender, sc, label, stamp;
        bool segment = false;
        decoded.append(decoder.Decode(deliver, sender, sc, label, stamp, segment));
        EXPECT_EQ(label, QString::fromLatin1(coding.label));
        // The plus sign does not come back: the number goes out with type 129, and only its digits
        // are expected.
        EXPECT_EQ(sender, QStringLiteral("447700900123"));
        EXPECT_EQ(segment, pdus.size() > 1);
        if (pdus.size() > 1) {
            // The fields are hex text: ten parts are announced as 0A.
            EXPECT_EQ(decoder.SegmentCount().toInt(nullptr, 16), pdus.size());
            EXPECT_EQ(decoder.SegmentNum().toInt(nullptr, 16), i + 1);
            // The first part sets the reference and the others must repeat it, as a receiver joins
            // parts by it.
            if (i == 0)
                firstRef = decoder.SegmentRef();
            EXPECT_EQ(decoder.SegmentRef(), firstRef);
        }
    }
    // Comparing part by part finds a character that slipped over a boundary, which the joined text
    // would hide.
    const QList<QString> parts = SplitIntoParts(sent, CodingOfDataCoding(QString::fromLatin1(coding.dataCoding)).value());
    ASSERT_EQ(decoded.size(), parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (decoded[i] == parts[i])
            continue;
        // A 7-bit text's last carriage return on an octet boundary is doubled
        // by the sender, or dropped by the receiver when no septet is left.
        const int septets = TextUnits(parts[i], SmsCoding::Gsm7) + (parts.size() > 1 ? 7 : 0);
        // A concatenation header of six octets takes up seven septets, so a full part of 153
        // counts as 160. Only there may the carriage return be missing; elsewhere the one accepted
        // difference is an extra one.
        EXPECT_TRUE(parts[i].endsWith(u'\r')
                    && (decoded[i] == parts[i] + u'\r' || (septets == 160 && decoded[i] == parts[i].chopped(1))))
            << "part " << i + 1 << " of " << parts.size();
    }
}

const Coding kGsm7{"00", "7-bit GSM"};
const Coding kData8{"04", "8-Bit Data"};
const Coding kUcs2Coding{"08", "UCS2 16-Bit"};

TEST(RoundTrip, EveryGsmCharacter)
{
    const QString all = GsmCharacters();
    ExpectRoundTrip(all, kGsm7);             // several parts
    for (QChar c : all)
        ExpectRoundTrip(QString(c), kGsm7);  // each alone
}

TEST(RoundTrip, EveryWindows1252Character)
{
    // 256 octets are more than the 140 of one SMS, so this text also tests splitting.
    ExpectRoundTrip(Windows1252Characters(), kData8);
}

// The first text is short enough for one SMS. In the second, 66 letters leave one unit free in a
// part of 67, so the pair has to start the next part.
TEST(RoundTrip, UcsTwoWithSurrogatePairs)
{
    ExpectRoundTrip(QStringLiteral("Grüße 😀 Привет 中文 \U0001F680"), kUcs2Coding);
    // A pair that would straddle the 67-unit part boundary stays together.
    ExpectRoundTrip(QString(66, u'x') + QStringLiteral("😀") + QString(10, u'y'), kUcs2Coding);
}

// Generated texts of every length class, from the characters each coding carries.
TEST(RoundTrip, GeneratedTexts)
{
    const unsigned seed = TestSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (set TESSEL_TEST_SEED to repeat)");
    std::mt19937 rng(seed);
    const QString gsm = GsmCharacters();
    const QString latin = Windows1252Characters();
    auto pick = [&rng](const QString& from, int n) {
        QString t;
        // Both bounds are inclusive, hence the size less one.
        std::uniform_int_distribution<qsizetype> at(0, from.size() - 1);
        for (int i = 0; i < n; ++i)
            t.append(from[at(rng)]);
        return t;
    };
    // Draws n characters, about one in ten beyond the basic plane. Those take two units, so the
    // text can be longer than n.
    auto ucs2 = [&rng](int n) {
        QString t;
        std::uniform_int_distribution<int> unit(0x20, 0xFFFD);
        std::uniform_int_distribution<int> astral(0x10000, 0x10FFFF);
        for (int i = 0; i < n; ++i) {
            if (rng() % 10 == 0) {
                const char32_t cp = char32_t(astral(rng));
                t.append(QChar(QChar::highSurrogate(cp)));
                t.append(QChar(QChar::lowSurrogate(cp)));
                continue;
            }
            char16_t u = char16_t(unit(rng));
            // A lone half is no character and could form a pair with its neighbour by chance, so
            // it is replaced.
            if (QChar::isSurrogate(u))
                u = u'?';
            t.append(QChar(u));
        }
        return t;
    };
    std::uniform_int_distribution<int> length(0, 700);
    for (int round = 0; round < 300 && !HasFailure(); ++round) {
        // Six of the 300 rounds use 20000 characters. In UCS2 that is beyond 255 parts of 67 units
        // (17085), so the cut to the cap is tested on mixed text too.
        const int n = round % 50 == 0 ? 20000 : length(rng);
        ExpectRoundTrip(pick(gsm, n), kGsm7);
        ExpectRoundTrip(pick(latin, n), kData8);
        ExpectRoundTrip(ucs2(n), kUcs2Coding);
    }
}

TEST(RoundTrip, TextsBeyondTheCapAreCutToWhatIsSent)
{
    // The braces cost two septets each, which makes 40000 against the 39015 that 255 parts of 153
    // hold. The cut therefore falls among characters that may not be split.
    ExpectRoundTrip(QString(38000, u'a') + QString(1000, u'{'), kGsm7);
    // 17100 units are 15 more than 255 parts of 67 can carry.
    ExpectRoundTrip(QString(17100, u'\u4E2D'), kUcs2Coding);
}

} // namespace
