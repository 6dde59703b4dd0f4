/*
 * Throws random and mutated hex texts at a PDUDecoder and checks what must hold between its
 * outputs whatever the input. Seeds supplies sample PDUs; the test loop passes them through
 * Mutate, or takes a text from RandomHex, and CheckDecode judges the decoding. One generator makes
 * all the draws, so a seed fixes the whole run of inputs. The rounds share one decoder, so what it
 * keeps from one PDU is there when the next arrives.
 */
#include "modemix/codec/hexoctets.h"
#include "modemix/codec/pdudecoder.h"
#include "modemix/codec/pduencoder.h"
#include "modemix/codec/statusreport.h"
#include "pduhelpers.h"
#include "common/text/qstringprint.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

using namespace tessel::modemix;
using namespace tessel::modemix::test;

// Valid PDUs of every kind to start mutations from.
QStringList Seeds()
{
    QStringList seeds{
        QStringLiteral("07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37"),
        QStringLiteral("0791448720003023040BD0D4F27C5E660300007020720142308002C834"),
        QStringLiteral("0791448720003023440C914477000910320000702072014230800F06080412340301D3349E5E2EBB01"),
        // Port addressing before a concatenation element, 2 fill bits.
        QStringLiteral("07917283010010F5440B917238880900F1000099309251619580230B05040B8423F00003A7020150CB783A286CA697E5"
                       "203ABA0C4297C3E4B21C"),
        QStringLiteral("07917283010010F5440B917238880900F10008993092516195800D060804123402010416D83DDE00"),
        QStringLiteral("07917283010010F5440B917238880900F10004993092516195800C0605040B8423F04180E900FF"),
        // A status report with its optional fields.
        QStringLiteral("00060509A110325476F8992113329595809921133295950A4107000002C834"),
    };
    PDUEncoder encoder;
    encoder.SetSMSCInfoLength(QStringLiteral("00"));
    for (const char* coding : {"00", "04", "08"}) {
        encoder.SetDataCoding(QString::fromLatin1(coding));
        // Two copies are 272 characters, more than one SMS holds in any of these codings (160
        // septets, 140 octets, 70 units), so the seeds gain real multi-part headers. Made anew for
        // each coding because Encode takes the text by reference and may shorten it.
        QString text = GsmCharacters() + GsmCharacters();
        QString length;
        for (const QString& pdu : encoder.Encode(QStringLiteral("4477009"), text, length, 145).split(QStringLiteral("\r\n")))
            seeds.append(SubmitToDeliver(pdu));
    }
    return seeds;
}

// Applies one to four edits, each to the result of the one before, so damage adds up while much of
// the PDU's structure survives.
QString Mutate(const QString& pdu, std::mt19937& rng)
{
    static const QString kChars = QStringLiteral("0123456789ABCDEFabcdefG \r\n+\u00E9");
    QString m = pdu;
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        // An earlier truncation at 0 can leave nothing, and a remainder by size 0 is undefined.
        // Otherwise the position is below the size, so indexing with it is valid.
        const qsizetype at = m.isEmpty() ? 0 : qsizetype(rng() % m.size());
        switch (rng() % 7) {
        case 0: // truncate
            m.truncate(at);
            break;
        case 1: // a hex digit changed, often a length or header octet
            if (!m.isEmpty())
                m[at] = QLatin1Char("0123456789ABCDEF"[rng() % 16]);
            break;
        case 2: // any character
            if (!m.isEmpty())
                m[at] = kChars[rng() % kChars.size()];
            break;
        case 3:
            m.insert(at, kChars[rng() % kChars.size()]);
            break;
        case 4:
            // An odd count shifts all later digits by half an octet; a count running past the end
            // removes only what is there.
            m.remove(at, 1 + qsizetype(rng() % 6));
            break;
        case 5: // an octet set to an extreme value
            // Clearing the lowest bit moves the position to the start of its octet: 5 becomes 4.
            // At the end of a text of odd length one digit is replaced by two.
            if (m.size() >= 2)
                m.replace(at & ~qsizetype(1), 2, (rng() % 2) ? QStringLiteral("FF") : QStringLiteral("00"));
            break;
        default: // grow it
            m.append(QString(int(rng() % 400), QLatin1Char('A')));
            break;
        }
    }
    return m;
}

// Gives 0 to 399 digits, so the empty text and odd lengths come up too.
QString RandomHex(std::mt19937& rng)
{
    QString t;
    const int n = int(rng() % 400);
    for (int i = 0; i < n; ++i)
        t.append(QLatin1Char("0123456789ABCDEF"[rng() % 16]));
    return t;
}

// Decodes must end in a result or the fallback, never a crash; a decoded
// text fits one SMS.
void CheckDecode(PDUDecoder& decoder, const QString& pdu)
{
    // The label starts as a value no check accepts, so a decode that forgets to set it fails
    // instead of passing.
    QString sender, sc, label = QStringLiteral("<none>"), stamp;
    bool segment = false;
    const QString text = decoder.Decode(pdu, sender, sc, label, stamp, segment);
    if (pdu.size() < 2) {
        EXPECT_EQ(text, QString());
        return;
    }
    // The fallback hands the input back unchanged, so the caller loses nothing.
    if (label == u"unknown") {
        EXPECT_EQ(text, pdu);
    } else {
        ASSERT_TRUE(label == u"7-bit GSM" || label == u"8-Bit Data" || label == u"UCS2 16-Bit") << label.toStdString();
        // 140 octets carry at most 160 septets, and a character takes at least one septet.
        EXPECT_LE(text.size(), 160);
        EXPECT_TRUE(IsHexOctets(pdu));
    }
    // A status report carries no message text, so the decoder must treat whatever this reader
    // accepts as unknown.
    if (const std::optional<StatusReport> report = ReadStatusReport(pdu)) {
        EXPECT_EQ(label, QStringLiteral("unknown"));
        EXPECT_LE(report->recipient.size(), 20);
        // The form is fixed: 99/03/29,15:16:59+08 has 20 characters.
        EXPECT_EQ(report->dischargeTime.size(), 20);
    }
    // A part (also one whose alphabet is not read) has all three fields.
    if (segment) {
        EXPECT_GE(HexOctetValue(decoder.SegmentCount()), 1);
        EXPECT_GE(HexOctetValue(decoder.SegmentNum()), 1);
        // The reference is hex text of one or two octets, after the two kinds of concatenation
        // element.
        EXPECT_TRUE(decoder.SegmentRef().size() == 2 || decoder.SegmentRef().size() == 4);
    }
}

TEST(DecoderFuzz, MutatedAndRandomPdus)
{
    const unsigned seed = TestSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (set TESSEL_TEST_SEED to repeat)");
    std::mt19937 rng(seed);
    const QStringList seeds = Seeds();
    PDUDecoder decoder; // one instance throughout, as a device keeps it
    // Stopping at the first failure keeps the report to one input, which the trace below prints.
    for (int i = 0; i < 40000 && !HasFailure(); ++i) {
        const QString pdu = (i % 10 == 0) ? RandomHex(rng) : Mutate(seeds[qsizetype(rng() % seeds.size())], rng);
        SCOPED_TRACE(pdu.toStdString());
        CheckDecode(decoder, pdu);
    }
}

} // namespace
