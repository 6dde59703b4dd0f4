/*
 * Supplies the codec tests with delivered PDUs, a repeatable seed and the full character sets.
 * SubmitToDeliver parses an encoder's submit and writes its fields in the order of a deliver,
 * leaving the user data as it is.
 */
#include "pduhelpers.h"

#include "modemix/codec/gsmalphabet.h"
#include "modemix/codec/semioctets.h"
#include "modemix/codec/submitpdu.h"
#include "platform/text/windows1252.h"

namespace tessel::modemix::test {

QString SubmitToDeliver(const QString& submit)
{
    SubmitPDU s;
    if (!ParseSubmitPDU(submit, &s, nullptr))
        return {};
    // Keeps only the bit that announces a user data header: 51 becomes 44 and 11 becomes 04.
    // Without it the decoder would read a concatenation header as text.
    const int firstOctet = 0x04 | (s.firstOctet & 0x40);
    return QStringLiteral("0791448720003023")
        + QStringLiteral("%1%2%3%4%5%6")
              .arg(firstOctet, 2, 16, QLatin1Char('0'))
              .arg(s.destination.size(), 2, 16, QLatin1Char('0'))
              .arg(s.typeOfAddress, 2, 16, QLatin1Char('0'))
              .arg(WriteSemiOctets(s.destination))
              .arg(s.protocolId, 2, 16, QLatin1Char('0'))
              .arg(s.dataCodingScheme, 2, 16, QLatin1Char('0'))
              .toUpper()
        + QStringLiteral("70207201423080")
        + QStringLiteral("%1").arg(s.userDataLength, 2, 16, QLatin1Char('0')).toUpper() + s.userData;
}

unsigned TestSeed()
{
    if (const char* env = std::getenv("TESSEL_TEST_SEED"))
        return unsigned(std::strtoul(env, nullptr, 10));
    // Fixed, so that a failure repeats; the variable explores other seeds.
    return 20261214u;
}

QString GsmCharacters()
{
    QString all;
    // The escape septet only announces an extension character and stands for none itself.
    for (int s = 0; s < 128; ++s) {
        if (s != kEscapeSeptet)
            all.append(QChar(DefaultAlphabetChar(quint8(s))));
    }
    all.append(QStringLiteral("^{}\\[~]|\u20AC"));
    return all;
}

QString Windows1252Characters()
{
    QString all;
    // The counter is an int because a quint8 would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b)
        all.append(QChar(windows1252::toUnicode(quint8(b))));
    return all;
}

} // namespace tessel::modemix::test
