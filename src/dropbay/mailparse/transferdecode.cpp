#include "dropbay/mailparse/transferdecode.h"

#include "common/text/hexdigits.h"
#include "platform/text/windows1252.h"

namespace tessel::mailparse {

namespace {

constexpr char16_t kEuroSign = 0x20AC;
constexpr char16_t kRightSingleQuote = 0x2019;

// The byte a received character stands for; -1 for a character the
// single-byte set lacks (only text that did not come off the wire has one).
int ByteOf(QChar c)
{
    return windows1252::fromUnicode(char32_t(c.unicode()));
}

QChar CharOf(int byte)
{
    return QChar(windows1252::toUnicode(quint8(byte)));
}

bool IsBase64Char(int byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '+'
           || byte == '/';
}

bool NeedsUnicode(char32_t code)
{
    return code > 0xFF && code != kEuroSign && code != kRightSingleQuote;
}

} // namespace

int Base64Value(int byte)
{
    if (byte >= 'A' && byte <= 'Z')
        return byte - 'A';
    if (byte >= 'a' && byte <= 'z')
        return byte - 'a' + 26;
    if (byte >= '0' && byte <= '9')
        return byte - '0' + 52;
    if (byte == '+')
        return 62;
    if (byte == '/')
        return 63;
    return 0;
}

QString Base64Decode(const QString& Text)
{
    QString out;
    out.reserve(Text.size() * 3 / 4 + 2);
    int values[4];
    int count = 0;
    const auto flushPartial = [&] {
        if (count >= 2)
            out.append(CharOf((values[0] << 2) | (values[1] >> 4)));
        if (count == 3)
            out.append(CharOf(((values[1] & 0x0F) << 4) | (values[2] >> 2)));
        count = 0;
    };
    for (QChar c : Text) {
        const int byte = ByteOf(c);
        if (byte == '=') {
            flushPartial(); // padding ends a group; more may follow
            continue;
        }
        // Line breaks, blanks and anything else outside the alphabet carry
        // no data.
        if (!IsBase64Char(byte))
            continue;
        values[count++] = Base64Value(byte);
        if (count == 4) {
            out.append(CharOf((values[0] << 2) | (values[1] >> 4)));
            out.append(CharOf(((values[1] & 0x0F) << 4) | (values[2] >> 2)));
            out.append(CharOf(((values[2] & 0x03) << 6) | values[3]));
            count = 0;
        }
    }
    flushPartial();
    return out;
}

bool IsHexPair(QChar high, QChar low)
{
    return hexdigits::DigitValue(high) >= 0 && hexdigits::DigitValue(low) >= 0;
}

QString QPDecode(const QString& Text)
{
    QString out;
    out.reserve(Text.size());
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Text[i];
        if (c == u' ' || c == u'\t') {
            // Blanks at a line's end were added by a transport: an encoder
            // writes the ones that belong to the text as "=20" and "=09".
            qsizetype next = i + 1;
            while (next < n && (Text[next] == u' ' || Text[next] == u'\t'))
                ++next;
            if (next < n && Text[next] != u'\r' && Text[next] != u'\n')
                out.append(QStringView(Text).mid(i, next - i));
            i = next - 1;
            continue;
        }
        if (c != u'=') {
            out.append(c);
            continue;
        }
        if (i + 2 < n && IsHexPair(Text[i + 1], Text[i + 2])) {
            out.append(CharOf(hexdigits::DigitValue(Text[i + 1]) * 16 + hexdigits::DigitValue(Text[i + 2])));
            i += 2;
            continue;
        }
        // A soft line break: "=", blanks a transport may have added, and
        // the line end (or the end of the text).
        qsizetype next = i + 1;
        while (next < n && (Text[next] == u' ' || Text[next] == u'\t'))
            ++next;
        if (next == n) {
            i = n;
        } else if (Text[next] == u'\n') {
            i = next;
        } else if (Text[next] == u'\r') {
            i = (next + 1 < n && Text[next + 1] == u'\n') ? next + 1 : next;
        } else {
            out.append(c); // a broken escape stays as it was written
        }
    }
    return out;
}

QString UTF8DecodeSequence(QStringView Sequence, int LeadMask, bool& Converted)
{
    if (Sequence.size() < 2)
        return QString();
    char32_t code = char32_t(ByteOf(Sequence[0]) & LeadMask);
    for (qsizetype i = 1; i < Sequence.size(); ++i)
        code = (code << 6) | char32_t(ByteOf(Sequence[i]) & 0x3F);

    if (Sequence.size() >= 5 || code > 0x10FFFF)
        return QString();
    if (Sequence.size() == 4 && code < 0x10000)
        return QString(); // overlong
    if (NeedsUnicode(code))
        Converted = true;
    if (code > 0xFFFF) {
        const char32_t units[1] = {code};
        return QString::fromUcs4(units, 1);
    }
    return QString(QChar(char16_t(code)));
}

QString UTF8Decode(const QString& Text, bool& Converted)
{
    QString out;
    out.reserve(Text.size());
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n) {
        const int byte = ByteOf(Text[i]);
        if (byte < 0) {
            // Not received text; keep the character.
            out.append(Text[i]);
            ++i;
            continue;
        }
        if (byte < 128) {
            out.append(Text[i]);
            ++i;
            continue;
        }
        int length = 1;
        int mask = 0;
        if (byte >= 252) {
            length = 6;
            mask = 1;
        } else if (byte >= 248) {
            length = 5;
            mask = 3;
        } else if (byte >= 240) {
            length = 4;
            mask = 7;
        } else if (byte >= 224) {
            length = 3;
            mask = 15;
        } else if (byte >= 192) {
            length = 2;
            mask = 31;
        } else {
            out.append(Text[i]); // cannot begin a sequence
        }
        const qsizetype take = qMin<qsizetype>(length, n - i);
        out.append(UTF8DecodeSequence(QStringView(Text).mid(i, take), mask, Converted));
        i += take;
    }
    return out;
}

} // namespace tessel::mailparse
