#include "dropbay/mailparse/headerfields.h"

#include "common/text/windows1252.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

namespace tessel::mailparse {

namespace {

QByteArray ReceivedBytes(QStringView text)
{
    // Received text holds one character per byte; those are the bytes.
    return windows1252::fromUnicode(text);
}

QByteArray DecodeQ(QStringView text)
{
    QByteArray bytes;
    const QByteArray raw = ReceivedBytes(text);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '_') {
            bytes += ' ';
        } else if (c == '=' && i + 2 < raw.size()) {
            bool ok = false;
            const int value = raw.mid(i + 1, 2).toInt(&ok, 16);
            if (!ok)
                return {};
            bytes += char(value);
            i += 2;
        } else if (c == '=') {
            return {};
        } else {
            bytes += c;
        }
    }
    return bytes;
}

// The text of one encoded word, or a null string when it cannot be decoded.
QString DecodeWord(const QString& charset, const QString& encoding, const QString& text)
{
    QByteArray bytes;
    if (encoding.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0) {
        const auto decoded =
            QByteArray::fromBase64Encoding(ReceivedBytes(text), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return QString();
        bytes = *decoded;
    } else {
        bytes = DecodeQ(text);
        if (bytes.isNull() && !text.isEmpty())
            return QString();
    }
    // A language suffix (RFC 2231) is not part of the charset.
    const QString name = charset.section(QLatin1Char('*'), 0, 0).toLower();
    if (name == QLatin1String("iso-8859-1") || name == QLatin1String("windows-1252")
        || name == QLatin1String("us-ascii") || name == QLatin1String("latin1"))
        return windows1252::toUnicode(bytes);
    QStringDecoder decoder(name.toLatin1().constData());
    if (!decoder.isValid())
        return QString();
    QString result = decoder.decode(bytes);
    if (decoder.hasError())
        return QString();
    return result.isNull() ? QStringLiteral("") : result;
}

} // namespace

QString HeaderBlock(const QString& Message)
{
    if (Message.startsWith(QLatin1String("\r\n")))
        return QString();
    const qsizetype end = Message.indexOf(QLatin1String("\r\n\r\n"));
    return end < 0 ? Message : Message.left(end + 2);
}

QString HeaderField(const QString& Block, QStringView Name)
{
    const QStringList lines = Block.split(QLatin1String("\r\n"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0 || line[0] == u' ' || line[0] == u'\t')
            continue;
        // Blanks before the colon are the obsolete form of the same name.
        if (QStringView(line).left(colon).trimmed().compare(Name, Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(colon + 1);
        for (qsizetype next = i + 1; next < lines.size(); ++next) {
            const QString& more = lines[next];
            if (more.isEmpty() || (more[0] != u' ' && more[0] != u'\t'))
                break;
            value += QLatin1Char(' ') + more.mid(1);
        }
        return value.trimmed();
    }
    return QString();
}

QString DecodeEncodedWords(const QString& Value)
{
    static const QRegularExpression kWord(QStringLiteral(R"(=\?([^?\s]+)\?([BbQq])\?([^?\s]*)\?=)"));
    QString result;
    qsizetype at = 0;
    bool lastWasEncoded = false;
    QRegularExpressionMatchIterator words = kWord.globalMatch(Value);
    while (words.hasNext()) {
        const QRegularExpressionMatch word = words.next();
        const QString between = Value.mid(at, word.capturedStart() - at);
        const QString decoded = DecodeWord(word.captured(1), word.captured(2), word.captured(3));
        if (decoded.isNull()) {
            result += between + word.captured(0);
            lastWasEncoded = false;
        } else {
            // Blanks between two encoded words are not part of the text.
            if (!(lastWasEncoded && between.trimmed().isEmpty()))
                result += between;
            result += decoded;
            lastWasEncoded = true;
        }
        at = word.capturedEnd();
    }
    result += Value.mid(at);
    return result;
}

} // namespace tessel::mailparse
