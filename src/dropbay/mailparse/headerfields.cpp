#include "dropbay/mailparse/headerfields.h"

#include "dropbay/mailparse/charsetdecode.h"
#include "platform/text/windows1252.h"

#include <QByteArray>
#include <QList>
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

// The bytes of one encoded word's text, or a null array when it cannot be
// decoded.
QByteArray WordBytes(const QString& encoding, const QString& text)
{
    if (encoding.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0) {
        const auto decoded =
            QByteArray::fromBase64Encoding(ReceivedBytes(text), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return QByteArray();
        return decoded.decoded.isNull() ? QByteArray("") : decoded.decoded;
    }
    const QByteArray bytes = DecodeQ(text);
    if (bytes.isNull() && !text.isEmpty())
        return QByteArray();
    return bytes.isNull() ? QByteArray("") : bytes;
}

QString CharsetName(const QString& charset)
{
    // A language suffix (RFC 2231) is not part of the charset.
    return charset.section(QLatin1Char('*'), 0, 0).toLower();
}

// The text of the bytes of adjacent encoded words in one charset, or a null
// string when the charset is unknown or the bytes are not valid in it.
QString DecodeRun(const QString& name, const QByteArray& bytes)
{
    if (name == QLatin1String("iso-8859-1") || name == QLatin1String("windows-1252")
        || name == QLatin1String("us-ascii") || name == QLatin1String("latin1"))
        return windows1252::toUnicode(bytes);
    QStringDecoder decoder(DecoderName(name).toLatin1().constData());
    if (!decoder.isValid())
        return QString();
    QString result = decoder.decode(bytes);
    if (decoder.hasError())
        return QString();
    return result.isNull() ? QStringLiteral("") : result;
}

// The text of adjacent encoded words decoded one by one, or a null string
// when one of them cannot be. Each word of a stateful charset (ISO-2022-JP)
// ends in its initial state, so joined words put one escape sequence right
// after another, which the decoder refuses.
QString DecodeEachWord(const QString& name, const QList<QByteArray>& words)
{
    QString result(QLatin1String(""));
    for (const QByteArray& word : words) {
        const QString text = DecodeRun(name, word);
        if (text.isNull())
            return QString();
        result += text;
    }
    return result;
}

// The line of the block that begins at start, without its CR LF, and where
// the next one begins. A search for the CR alone is much cheaper than one
// for the pair, and a header has a handful of short lines.
QStringView LineAt(QStringView block, qsizetype start, qsizetype& next)
{
    qsizetype end = start;
    for (;; ++end) {
        end = block.indexOf(u'\r', end);
        if (end < 0 || end + 1 >= block.size()) {
            end = block.size();
            break;
        }
        if (block[end + 1] == u'\n')
            break;
    }
    next = end + 2;
    return block.mid(start, end - start);
}

} // namespace

QString HeaderBlock(const QString& Message)
{
    if (Message.startsWith(QLatin1String("\r\n")))
        return QString();
    // The empty line is found line by line, as the fields are.
    const QStringView text(Message);
    for (qsizetype start = 0, next = 0; start < text.size(); start = next) {
        const QStringView line = LineAt(text, start, next);
        if (next + 2 <= text.size() && text[next] == u'\r' && text[next + 1] == u'\n')
            return Message.left(start + line.size() + 2);
    }
    return Message;
}

QString HeaderField(const QString& Block, QStringView Name)
{
    const QStringView block(Block);
    const QChar first = Name.isEmpty() ? QChar() : Name.front().toCaseFolded();
    for (qsizetype start = 0, next = 0; start <= block.size(); start = next) {
        const QStringView line = LineAt(block, start, next);
        // Most lines are told apart by their first character, without a
        // look for the colon.
        if (!line.isEmpty() && !Name.isEmpty() && !line[0].isSpace() && line[0].toCaseFolded() != first)
            continue;
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0 || line[0] == u' ' || line[0] == u'\t')
            continue;
        // Blanks before the colon are the obsolete form of the same name.
        const QStringView name = line.left(colon).trimmed();
        if (name.size() != Name.size() || name.compare(Name, Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(colon + 1).toString();
        for (qsizetype more = next; more <= block.size(); more = next) {
            const QStringView folded = LineAt(block, more, next);
            if (folded.isEmpty() || (folded[0] != u' ' && folded[0] != u'\t'))
                break;
            value += QLatin1Char(' ');
            value += folded.mid(1);
        }
        return value.trimmed();
    }
    return QString();
}

QString DecodeEncodedWords(const QString& Value)
{
    // Most values hold no encoded word at all (the result as the loop below
    // would make it).
    if (!Value.contains(QLatin1String("=?"))) {
        QString result;
        result += Value;
        return result;
    }
    static const QRegularExpression kWord(QStringLiteral(R"(=\?([^?\s]+)\?([BbQq])\?([^?\s]*)\?=)"));
    // Adjacent encoded words in one charset are decoded together: a sender
    // may split a character's bytes between two words.
    struct Run {
        qsizetype start = -1, end = -1;
        QString charset;
        QByteArray bytes;
        QList<QByteArray> words; // each word's own bytes
    } run;
    QString result;
    qsizetype at = 0; // first character of Value not yet in result or run
    auto flushRun = [&] {
        if (run.start < 0)
            return;
        QString text = DecodeRun(run.charset, run.bytes);
        if (text.isNull() && run.words.size() > 1)
            text = DecodeEachWord(run.charset, run.words);
        result += text.isNull() ? Value.mid(run.start, run.end - run.start) : text;
        at = run.end;
        run = Run();
    };
    QRegularExpressionMatchIterator words = kWord.globalMatch(Value);
    while (words.hasNext()) {
        const QRegularExpressionMatch word = words.next();
        const QByteArray bytes = WordBytes(word.captured(2), word.captured(3));
        const QString charset = CharsetName(word.captured(1));
        const qsizetype from = run.start >= 0 ? run.end : at;
        const QString between = Value.mid(from, word.capturedStart() - from);
        // Blanks between two encoded words are not part of the text.
        const bool adjacent = run.start >= 0 && between.trimmed().isEmpty();
        if (bytes.isNull()) {
            flushRun();
            continue; // stays as written, copied with the text around it
        }
        if (adjacent && charset == run.charset) {
            run.bytes += bytes;
            run.words.append(bytes);
            run.end = word.capturedEnd();
            continue;
        }
        flushRun();
        if (!adjacent)
            result += Value.mid(at, word.capturedStart() - at);
        run.start = word.capturedStart();
        run.end = word.capturedEnd();
        run.charset = charset;
        run.bytes = bytes;
        run.words = {bytes};
    }
    flushRun();
    result += Value.mid(at);
    return result;
}

} // namespace tessel::mailparse
