#include "common/text/mailheader.h"

#include <QByteArray>
#include <QStringList>

namespace tessel::mailheader {

bool IsPlainAscii(const QString& value)
{
    for (const QChar ch : value) {
        if (ch.unicode() > 0x7E)
            return false;
    }
    return true;
}

namespace {

// atext of RFC 5322; characters beyond ASCII count as atext (RFC 6532).
bool IsAtext(QChar ch)
{
    static const QString kSymbols = QStringLiteral("!#$%&'*+-/=?^_`{|}~");
    return ch.unicode() > 0x7F || (ch.unicode() < 0x80 && ch.isLetterOrNumber()) || kSymbols.contains(ch);
}

bool IsDotAtom(const QString& text)
{
    if (text.isEmpty() || text.startsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('.')) ||
        text.contains(QStringLiteral("..")))
        return false;
    for (const QChar ch : text) {
        if (ch != QLatin1Char('.') && !IsAtext(ch))
            return false;
    }
    return true;
}

} // namespace

QString QuotedPairs(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString AngleAddress(const QString& address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const QString local = address.left(at);
    const bool quoted = local.size() >= 2 && local.startsWith(QLatin1Char('"')) && local.endsWith(QLatin1Char('"'));
    if (at < 0 || quoted || IsDotAtom(local))
        return QLatin1Char('<') + address + QLatin1Char('>');
    return QStringLiteral("<\"") + QuotedPairs(local) + QStringLiteral("\"") + address.mid(at) + QLatin1Char('>');
}

QString EncodeHeaderText(const QString& value)
{
    if (IsPlainAscii(value))
        return value;
    // A line holding an encoded word has at most 76 characters (RFC 2047):
    // 39 bytes make 52 base64 characters, a word of 64, which leaves room for
    // the field name ("Subject: ") on the first line. Words end between
    // whole characters, never inside a UTF-8 sequence.
    constexpr qsizetype kBytesPerWord = 39;
    QStringList words;
    QByteArray chunk;
    for (qsizetype i = 0; i < value.size();) {
        const qsizetype width = (value[i].isHighSurrogate() && i + 1 < value.size()) ? 2 : 1;
        const QByteArray bytes = value.mid(i, width).toUtf8();
        if (chunk.size() + bytes.size() > kBytesPerWord) {
            words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
            chunk.clear();
        }
        chunk += bytes;
        i += width;
    }
    if (!chunk.isEmpty())
        words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
    return words.join(QStringLiteral("\r\n "));
}

QString NameAndAddress(qsizetype column, const QString& encodedName, const QString& angleAddress)
{
    // The address joins the name's last line when that line stays within
    // 76 characters; otherwise it goes on a line of its own.
    const qsizetype lastBreak = encodedName.lastIndexOf(QLatin1String("\r\n"));
    const qsizetype lastLine = lastBreak < 0 ? column + encodedName.size() : encodedName.size() - lastBreak - 2;
    const QString separator = lastLine + 1 + angleAddress.size() > 76 ? QStringLiteral("\r\n ") : QStringLiteral(" ");
    return encodedName + separator + angleAddress;
}

} // namespace tessel::mailheader
