/*
 * Encodes texts as base64, quoted-printable and UTF-8, and decodes UCS-2 hexadecimal. Base64Encode
 * and QPEncode first turn their input into bytes through windows1252::fromUnicode and then build
 * plain ASCII while counting columns. The UTF-8 functions go the other way, mapping each byte they
 * produce to a character through windows1252::toUnicode, so their result has the form that the
 * other two encoders take as input. Arguments out of range and bad digits are thrown as ComError.
 */
#include "common/text/codecs.h"

#include "common/text/hexdigits.h"
#include "platform/com/comerror.h"
#include "platform/text/windows1252.h"

#include <QByteArray>

namespace tessel::modCodecs {

namespace {

const QString kSource = QStringLiteral("modCodecs");
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr qsizetype kBase64LineLength = 76;
constexpr qsizetype kQPLineLength = 76;

// Breaks the line just before a character that would be the 77th, not after the 76th, so a text
// that exactly fills its last line gets no trailing CR LF. The caller keeps column between calls.
void appendBase64Char(QByteArray& out, qsizetype& column, int index)
{
    if (column == kBase64LineLength) {
        out.append("\r\n");
        column = 0;
    }
    out.append(kAlphabet[index]);
    ++column;
}

// Appends the bytes of a UTF-8 sequence as single-byte text.
void appendUtf8(QString& out, char32_t code)
{
    // Each byte becomes one character of the result. The code itself is not checked here, so
    // callers must first rule out surrogates and codes above U+10FFFF.
    auto put = [&out](unsigned byte) { out.append(QChar(windows1252::toUnicode(quint8(byte)))); };
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        put(0xC0 | (code >> 6));
        put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+20AC, for example, gives the bytes E2 82 AC.
        put(0xE0 | (code >> 12));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    } else {
        put(0xF0 | (code >> 18));
        put(0x80 | ((code >> 12) & 0x3F));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    }
}

// The 64-bit parameter holds both negative codes and every UTF-16 unit without wrapping, so one
// range test serves both callers.
bool encodableInUtf8(qint64 code)
{
    if (code < 0 || code > 0x10FFFF)
        return false;
    if (code >= 0xD800 && code <= 0xDFFF)
        return false;
    return code != 0xFFFE && code != 0xFFFF;
}

} // namespace

QString Base64Encode(QStringView singleByteText)
{
    const QByteArray in = windows1252::fromUnicode(singleByteText);
    const qsizetype n = in.size();
    QByteArray out;
    // Every started group of three bytes takes four characters: 58 bytes give 80 characters and
    // one line break, 82 in all.
    const qsizetype chars = 4 * ((n + 2) / 3);
    out.reserve(chars + 2 * (chars / kBase64LineLength));
    qsizetype column = 0;
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three bytes form one 24-bit number that is cut into four 6-bit indexes, highest first:
        // "Man" is 0x4D616E and gives "TWFu".
        const quint32 group = (quint32(quint8(in[i])) << 16) | (quint32(quint8(in[i + 1])) << 8) | quint8(in[i + 2]);
        appendBase64Char(out, column, (group >> 18) & 0x3F);
        appendBase64Char(out, column, (group >> 12) & 0x3F);
        appendBase64Char(out, column, (group >> 6) & 0x3F);
        appendBase64Char(out, column, group & 0x3F);
    }
    // The missing low bits are filled with zeros: "M" gives "TQ==" and "Ma" gives "TWE=". The
    // padding skips the column test because 76 is a multiple of 4, so a group of four never
    // straddles a line break.
    if (n - i == 1) {
        const quint8 b0 = quint8(in[i]);
        appendBase64Char(out, column, b0 >> 2);
        appendBase64Char(out, column, (b0 & 0x03) << 4);
        out.append("==");
    } else if (n - i == 2) {
        const quint8 b0 = quint8(in[i]);
        const quint8 b1 = quint8(in[i + 1]);
        appendBase64Char(out, column, b0 >> 2);
        appendBase64Char(out, column, ((b0 & 0x03) << 4) | (b1 >> 4));
        appendBase64Char(out, column, (b1 & 0x0F) << 2);
        out.append('=');
    }
    return QString::fromLatin1(out);
}

int Base64Char(int index)
{
    if (index < 0 || index > 63)
        throw ComError(5, kSource, QStringLiteral("Invalid procedure call or argument"));
    return kAlphabet[index];
}

QString QPEncode(QStringView singleByteText)
{
    const QByteArray in = windows1252::fromUnicode(singleByteText);
    const qsizetype n = in.size();
    // The end of the text counts as a line end, so a final blank is escaped too. A CR counts only
    // with an LF right after it.
    auto lineEndsAt = [&in, n](qsizetype i) {
        return i >= n || in[i] == '\n' || (in[i] == '\r' && i + 1 < n && in[i + 1] == '\n');
    };

    QByteArray out;
    out.reserve(n + n / 8 + 8);
    qsizetype column = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char b = in[i];
        // Line ends are copied as they stand and restart the column count.
        if (b == '\n') {
            out.append('\n');
            column = 0;
            continue;
        }
        if (b == '\r' && i + 1 < n && in[i + 1] == '\n') {
            out.append("\r\n");
            ++i;
            column = 0;
            continue;
        }
        char token[3] = {b, 0, 0};
        qsizetype length = 1;
        // A blank that ends a line is escaped: transports and decoders may
        // strip trailing blanks.
        // RFC 2045 lets only printable ASCII stand for itself; a NUL may not
        // be in a message at all.
        const bool control = (quint8(b) < 0x20 && b != '\r') || b == 0x7F;
        // The cast to quint8 matters: where char is signed, a byte such as 0xE9 would be negative
        // and never exceed 127. It is written as "=E9", and "=" itself as "=3D".
        if (quint8(b) > 127 || b == '=' || control || (b == ' ' && lineEndsAt(i + 1))) {
            token[0] = '=';
            token[1] = hexdigits::kUpper[quint8(b) >> 4];
            token[2] = hexdigits::kUpper[quint8(b) & 0x0F];
            length = 3;
        }
        // A soft break itself takes one place ("="), except on a line's last token.
        const qsizetype limit = lineEndsAt(i + 1) ? kQPLineLength : kQPLineLength - 1;
        // A token is never split. At column 73 an escape of three characters fits if it ends the
        // line, since 76 is allowed there; otherwise the limit is 75 and the soft break comes
        // first.
        if (column + length > limit) {
            out.append("=\r\n");
            column = 0;
        }
        out.append(token, length);
        column += length;
    }
    return QString::fromLatin1(out);
}

QString UTF8Encode(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            out.append(c);
            continue;
        }
        // Both halves make one code, so U+1F600 gives F0 9F 98 80, and the second half is skipped.
        // A surrogate without its partner falls through to the test below and becomes "?".
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
            continue;
        }
        if (!encodableInUtf8(c.unicode())) {
            out.append(QLatin1Char('?'));
            continue;
        }
        appendUtf8(out, c.unicode());
    }
    return out;
}

QString UTF8EncodeChar(qint32 code)
{
    if (!encodableInUtf8(code))
        return QStringLiteral("?");
    QString out;
    appendUtf8(out, char32_t(code));
    return out;
}

quint8 ShiftLeft(quint8 byte, int count)
{
    if (count < 0)
        throw ComError(5, kSource, QStringLiteral("Invalid procedure call or argument"));
    // The shift is done on an int, and the cast drops what leaves the byte: 0xC1 shifted by 1 is
    // 0x182 and gives 0x82.
    return count >= 8 ? 0 : quint8(byte << count);
}

quint8 ShiftRight(quint8 byte, int count)
{
    if (count < 0)
        throw ComError(5, kSource, QStringLiteral("Invalid procedure call or argument"));
    return count >= 8 ? 0 : quint8(byte >> count);
}

QString UCS2HexDecode(QStringView hex)
{
    QString out;
    out.reserve(hex.size() / 4 + 1);
    // The bound of three digits lets a short last group in: "004100E" gives U+0041 and then
    // U+000E.
    for (qsizetype i = 0; i + 3 <= hex.size(); i += 4) {
        const QStringView group = hex.mid(i, qMin<qsizetype>(4, hex.size() - i));
        char16_t unit = 0;
        for (QChar c : group) {
            const int digit = hexdigits::DigitValue(c);
            if (digit < 0)
                throw ComError(13, kSource, QStringLiteral("Type mismatch"));
            // Four digits fill the 16 bits exactly, first digit highest.
            unit = char16_t((unit << 4) | digit);
        }
        out.append(QChar(unit));
    }
    return out;
}

} // namespace tessel::modCodecs
