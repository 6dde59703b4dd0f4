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
    // 75 characters per word: "=?UTF-8?B?" and "?=" leave 63 for base64,
    // which carries 45 bytes in 60 characters. Words end between whole
    // characters, never inside a UTF-8 sequence.
    constexpr qsizetype kBytesPerWord = 45;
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

} // namespace tessel::mailheader
