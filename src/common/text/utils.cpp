#include "common/text/utils.h"

#include "common/text/hexdigits.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/random.h>

namespace tessel::modUtils {

namespace {

constexpr char16_t kEuroSign = 0x20AC;
constexpr char16_t kRightSingleQuote = 0x2019;

// Fills the buffer from the kernel's secure random source.
bool secureRandomBytes(void* buffer, size_t length)
{
    auto* out = static_cast<unsigned char*>(buffer);
    size_t filled = 0;
    while (filled < length) {
        const ssize_t got = getrandom(out + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += size_t(got);
    }
    return true;
}

} // namespace

QString GetDefaultCharSet()
{
    return QStringLiteral("Windows-1252");
}

QString CreateGUIDString()
{
    std::array<quint8, 16> bytes{};
    if (!secureRandomBytes(bytes.data(), bytes.size()))
        return QString();
    bytes[6] = quint8((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = quint8((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    // Written straight as the stripped form: 32 upper-case digits.
    QString id(int(bytes.size() * 2), Qt::Uninitialized);
    QChar* out = id.data();
    for (const quint8 b : bytes) {
        *out++ = QLatin1Char(hexdigits::kUpper[b >> 4]);
        *out++ = QLatin1Char(hexdigits::kUpper[b & 0x0F]);
    }
    return id;
}

QString StripGUIDChars(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c != u'{' && c != u'}' && c != u'-')
            out.append(c);
    }
    return out;
}

QString GetDayName(int day)
{
    static const char* const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    if (day < 1 || day > 7)
        return QString();
    return QString::fromLatin1(names[day - 1]);
}

QString GetMonthName(int month)
{
    static const char* const names[] = {"January", "February", "March", "April", "May", "June", "July",
                                        "August", "September", "October", "November", "December"};
    if (month < 1 || month > 12)
        return QString();
    return QString::fromLatin1(names[month - 1]);
}

QString ReplaceCRLF(QStringView text, QStringView replacement)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out.append(replacement);
            ++i;
        } else if (c.unicode() > 31) {
            out.append(c);
        }
    }
    return out;
}

QString PadHex2(const QString& text)
{
    return text.size() == 1 ? QLatin1Char('0') + text : text;
}

QString PadHex4(const QString& text)
{
    if (text.size() >= 1 && text.size() <= 3)
        return QString(4 - text.size(), QLatin1Char('0')) + text;
    return text;
}

QString StringToUCS2Hex(QStringView text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    QString out(text.size() * 4, Qt::Uninitialized);
    QChar* p = out.data();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        *p++ = QLatin1Char(digits[(u >> 12) & 0xF]);
        *p++ = QLatin1Char(digits[(u >> 8) & 0xF]);
        *p++ = QLatin1Char(digits[(u >> 4) & 0xF]);
        *p++ = QLatin1Char(digits[u & 0xF]);
    }
    return out;
}

QString ConvertEuroSign(QStringView text, qint32 mode)
{
    QString out;
    out.reserve(text.size() + 8);
    if (mode == 1) {
        for (QChar c : text) {
            if (c == kEuroSign) {
                out.append(c);
                out.append(QLatin1Char('e'));
            } else if (c == kRightSingleQuote) {
                out.append(QLatin1Char('\''));
            } else {
                out.append(c);
            }
        }
        return out;
    }
    for (QChar c : text) {
        if (c == kEuroSign)
            out.append(QLatin1String("EUR"));
        else
            out.append(c);
    }
    return out;
}

namespace {

// Whether one of the four UTF-16 characters in the block is below 0x0E, as
// CR and LF are.
bool HasCharBelowCr(quint64 block)
{
    constexpr quint64 kLanes = 0x0001000100010001ULL;
    return ((block - 0x0E * kLanes) & ~block & 0x8000 * kLanes) != 0;
}

// Where the first CR or LF stands that is not part of a CR LF, or -1.
qsizetype FirstLoneLineEnd(QStringView text)
{
    const QChar* chars = text.data();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        // Lines are mostly characters far above CR.
        i = SkipPlainBlocks(text.utf16(), i, size, [](quint64 block) { return !HasCharBelowCr(block); });
        if (i == size)
            break;
        const char16_t c = chars[i].unicode();
        if (c == u'\r' && i + 1 < size && chars[i + 1] == u'\n')
            i += 2;
        else if (c == u'\r' || c == u'\n')
            return i;
        else
            ++i;
    }
    return -1;
}

// The text with its lone line ends as CR LF, the first of them at first.
QString WithCanonicalLineEnds(QStringView text, qsizetype first)
{
    const QChar* chars = text.data();
    const qsizetype size = text.size();
    // At worst every remaining character is a lone line end.
    QString out(first + 2 * (size - first), Qt::Uninitialized);
    QChar* write = out.data();
    std::copy(chars, chars + first, write);
    write += first;
    for (qsizetype i = first; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        if (c == u'\r' || c == u'\n') {
            *write++ = u'\r';
            *write++ = u'\n';
            if (c == u'\r' && i + 1 < size && chars[i + 1] == u'\n')
                ++i;
        } else {
            *write++ = chars[i];
        }
    }
    out.truncate(write - out.constData());
    return out;
}

} // namespace

QString CanonicalLineEnds(QStringView text)
{
    const qsizetype first = FirstLoneLineEnd(text);
    if (first >= 0)
        return WithCanonicalLineEnds(text, first);
    // Never null: a body stored from it is text, not a missing value.
    return text.isEmpty() ? QString(QLatin1String("")) : text.toString();
}

QString CanonicalLineEnds(const QString& text)
{
    // Mail as received is nearly always canonical already: then it is
    // shared, not copied.
    const qsizetype first = FirstLoneLineEnd(text);
    if (first >= 0)
        return WithCanonicalLineEnds(text, first);
    return text.isEmpty() ? QString(QLatin1String("")) : text;
}

} // namespace tessel::modUtils
