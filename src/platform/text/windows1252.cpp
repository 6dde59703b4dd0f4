#include "platform/text/windows1252.h"

#include <array>
#include <cstring>

namespace tessel::windows1252 {

namespace {

// Bytes 0x80 to 0x9F; every other byte stands for the character of its own code.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Where the first character at or above 0x80 stands, or the size: eight
// bytes of UTF-16 at a time.
qsizetype AsciiPrefix(const char16_t* chars, qsizetype size)
{
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        quint64 block;
        std::memcpy(&block, chars + i, sizeof block);
        if (block & 0xFF80FF80FF80FF80ULL)
            break;
    }
    while (i < size && chars[i] < 0x80)
        ++i;
    return i;
}

// Where the first byte from 0x80 to 0x9F stands, or the size: eight bytes at
// a time. Such a byte has its top bit set and the next two clear.
qsizetype FirstHighControl(const char* bytes, qsizetype size)
{
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 block;
        std::memcpy(&block, bytes + i, sizeof block);
        if (block & ~(block << 1) & ~(block << 2) & 0x8080808080808080ULL)
            break;
    }
    while (i < size && (quint8(bytes[i]) < 0x80 || quint8(bytes[i]) > 0x9F))
        ++i;
    return i;
}

} // namespace

char16_t toUnicode(quint8 byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kHighControls[byte - 0x80];
    return byte;
}

int fromUnicode(char32_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return int(ch);
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == ch)
            return int(0x80 + i);
    }
    return -1;
}

bool canEncode(QStringView text)
{
    for (const QChar c : text) {
        if (fromUnicode(char32_t(c.unicode())) < 0)
            return false;
    }
    return true;
}

QByteArray fromUnicode(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    const QChar* chars = text.data();
    const qsizetype size = text.size();
    // Most text is ASCII: that part is copied without a look at each character.
    const qsizetype ascii = AsciiPrefix(text.utf16(), size);
    for (qsizetype i = 0; i < ascii; ++i)
        out[i] = char(chars[i].unicode());
    qsizetype written = ascii;
    for (qsizetype i = ascii; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        if (c < 0x80) {
            out[written++] = char(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && chars[i + 1].isLowSurrogate()) {
            ++i; // one character, however many code units
            out[written++] = '?';
        } else {
            const int b = fromUnicode(char32_t(c));
            out[written++] = b < 0 ? '?' : char(b);
        }
    }
    bytes.truncate(written);
    return bytes;
}

QString toUnicode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString(0, Qt::Uninitialized); // empty, never null
    // Latin-1 gives every byte but 0x80 to 0x9F its character; those few are
    // mended after.
    QString text = QString::fromLatin1(bytes);
    const qsizetype size = bytes.size();
    qsizetype i = FirstHighControl(bytes.data(), size);
    if (i == size)
        return text;
    QChar* out = text.data();
    for (; i < size; ++i) {
        const quint8 byte = quint8(bytes[i]);
        if (byte >= 0x80 && byte <= 0x9F)
            out[i] = QChar(kHighControls[byte - 0x80]);
    }
    return text;
}

} // namespace tessel::windows1252
