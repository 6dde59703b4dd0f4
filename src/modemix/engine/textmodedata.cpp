/*
 * Turns text-mode message data into text and a label: hex octets are decoded when the header's
 * coding names 8-bit data or UCS-2, and the data stays as written otherwise.
 */
#include "modemix/engine/textmodedata.h"

#include "platform/smscoding/datacoding.h"
#include "modemix/codec/hexoctets.h"
#include "platform/smscoding/userdataheader.h"
#include "platform/text/windows1252.h"

namespace tessel::modemix {

namespace {

constexpr int kHeaderIndicator = 0x40; // TP-UDHI

} // namespace

QString WithoutLineNoise(const QString& text)
{
    QString kept = text;
    kept.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\r' && c != u'\n' && c != u'\f'; });
    return kept;
}

TextModeText ReadTextModeData(const QString& data, std::optional<TextHeaderCoding> coding)
{
    const TextModeText asWritten{data, kLabelGsm7};
    // Without a coding the alphabet is Gsm7, so the return below also keeps an empty coding from
    // being dereferenced further down.
    const SmsAlphabet alphabet = coding ? AlphabetOfScheme(quint8(coding->scheme)) : SmsAlphabet::Gsm7;
    if (alphabet != SmsAlphabet::Data8 && alphabet != SmsAlphabet::Ucs2)
        return asWritten;
    std::optional<QByteArray> octets = ParseHexOctets(data);
    if (!octets)
        return asWritten;
    if (coding->firstOctet & kHeaderIndicator) {
        const std::optional<UserDataHeader> header = ReadUserDataHeader(*octets);
        if (!header)
            return asWritten;
        // The user-data header comes off before decoding, or its octets would turn into characters
        // of the text.
        octets->remove(0, header->octets);
    }
    return {alphabet == SmsAlphabet::Ucs2 ? Ucs2Text(*octets) : windows1252::toUnicode(*octets),
            DataCodingLabel(alphabet)};
}

} // namespace tessel::modemix
