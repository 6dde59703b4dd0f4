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
