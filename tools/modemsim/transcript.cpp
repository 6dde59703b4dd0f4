/*
 * Turns raw modem traffic into printable lines and back, so that a session can be kept as text and
 * compared. Escaping removes every line end from the bytes, which lets one newline end one record.
 * Reading splits a file at those newlines, cuts each line at its first space into tag and bytes,
 * and undoes the escapes.
 */
#include "modemsim/transcript.h"

#include "modemsim/hexdigit.h"

#include <QFile>

namespace tessel::modemsim {

QByteArray escapeBytes(QByteArrayView bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        // A plain char may be signed; 0xE9 would then be negative and index outside the digits.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\r':
            text += "\\r";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\\':
            text += "\\\\";
            break;
        default:
            if (u >= 0x20 && u < 0x7F) {
                text += c;
            } else {
                text += "\\x";
                text += digits[u >> 4];
                text += digits[u & 0x0F];
            }
        }
    }
    return text;
}

std::optional<QByteArray> unescapeBytes(QByteArrayView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '\\') {
            bytes += c;
            continue;
        }
        // A backslash at the very end has nothing to escape, so the whole text is refused.
        if (++i >= text.size())
            return std::nullopt;
        switch (text.at(i)) {
        case 'r':
            bytes += '\r';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'e':
            bytes += '\x1B';
            break;
        case '\\':
            bytes += '\\';
            break;
        case '"':
            bytes += '"';
            break;
        case 'x': {
            // Here i stands on the 'x' and both digits must follow: "\x1B" gives 1 * 16 + 11 = 27,
            // while "\x1" is refused.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexDigitValue(text.at(i + 1));
            const int low = hexDigitValue(text.at(i + 2));
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return bytes;
}

QByteArray formatTranscriptLine(QByteArrayView tag, QByteArrayView bytes)
{
    return tag.toByteArray() + ' ' + escapeBytes(bytes) + '\n';
}

std::optional<TranscriptLine> parseTranscriptLine(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    const qsizetype space = line.indexOf(' ');
    // The tag must not be empty, but the bytes may be: "TX " is valid, "TX" is not.
    if (space <= 0)
        return std::nullopt;
    const std::optional<QByteArray> bytes = unescapeBytes(line.sliced(space + 1));
    if (!bytes)
        return std::nullopt;
    return TranscriptLine{line.first(space).toByteArray(), *bytes};
}

QList<TranscriptLine> readTranscriptFile(const QString& path)
{
    QList<TranscriptLine> lines;
    QFile file(path);
    // A file that cannot be opened gives the same empty list as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QByteArray content = file.readAll();
    qsizetype start = 0;
    // Only text ended by a newline is parsed, and a malformed line is skipped without stopping the
    // rest.
    for (qsizetype end = content.indexOf('\n'); end >= 0; end = content.indexOf('\n', start)) {
        if (auto line = parseTranscriptLine(QByteArrayView(content).sliced(start, end - start)))
            lines.append(*line);
        start = end + 1;
    }
    return lines;
}

} // namespace tessel::modemsim
