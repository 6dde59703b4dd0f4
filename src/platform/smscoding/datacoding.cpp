/*
 * Turns a data coding octet into an alphabet, an alphabet into its label, and UCS2 octets into
 * text, by functions that keep no state between calls.
 */
#include "platform/smscoding/datacoding.h"

namespace tessel::modemix {

SmsAlphabet AlphabetOfScheme(quint8 scheme)
{
    const int group = scheme >> 4;
    if (group <= 0x7) {
        if (scheme & 0x20)
            return SmsAlphabet::Unknown; // compressed
        // 0x08 gives 2 here, so UCS2; 0 and 3 both fall to 7-bit.
        switch ((scheme >> 2) & 0x3) {
        case 1: return SmsAlphabet::Data8;
        case 2: return SmsAlphabet::Ucs2;
        default: return SmsAlphabet::Gsm7;
        }
    }
    if (group == 0xE)
        return SmsAlphabet::Ucs2;
    if (group == 0xF)
        return (scheme & 0x04) ? SmsAlphabet::Data8 : SmsAlphabet::Gsm7;
    return SmsAlphabet::Gsm7; // 1000 to 1011 reserved, 1100 and 1101 message waiting
}

QString Ucs2Text(QByteArrayView octets)
{
    QString text(octets.size() / 2, Qt::Uninitialized);
    // Without the quint8 casts a signed char would extend its sign over the high octet: 20 AC must
    // give U+20AC, not U+FFAC.
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(quint8(octets[2 * i]) << 8 | quint8(octets[2 * i + 1])));
    return text;
}

QString DataCodingLabel(SmsAlphabet alphabet)
{
    switch (alphabet) {
    case SmsAlphabet::Gsm7: return kLabelGsm7;
    case SmsAlphabet::Data8: return kLabelData8;
    case SmsAlphabet::Ucs2: return kLabelUcs2;
    case SmsAlphabet::Unknown: break;
    }
    return kLabelUnknown;
}

} // namespace tessel::modemix
