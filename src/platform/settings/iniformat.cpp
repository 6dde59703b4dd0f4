/*
 * Finds and sets entries in the bytes of an INI file. The content is split into lines that keep
 * their own terminators, so joining them gives back the same bytes and an edit keeps the text of
 * the other lines. Search and edit both classify lines with parseLine, so they agree on what is a
 * section or an entry. setEntry does not check its arguments; canWrite has to be asked first.
 */
#include "platform/settings/iniformat.h"

#include <QList>

#include <limits>

namespace tessel::settings::ini {

namespace {

struct Line {
    QByteArray text;
    QByteArray terminator; // "\n", "\r\n" or empty on a last line without one
};

enum class LineKind { Other, Section, Entry };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    QString name;
    QString value;
};

// "a\r\nb" gives "a" with "\r\n" and "b" with no terminator. A final newline adds no empty line
// after it, and empty content gives no lines.
QList<Line> splitLines(const QByteArray& content)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype nl = content.indexOf('\n', start);
        Line line;
        if (nl < 0) {
            line.text = content.mid(start);
            start = content.size();
        } else {
            line.text = content.mid(start, nl - start);
            line.terminator = "\n";
            if (line.text.endsWith('\r')) {
                line.text.chop(1);
                line.terminator = "\r\n";
            }
            start = nl + 1;
        }
        lines.append(line);
    }
    return lines;
}

QString stripQuotes(const QString& value)
{
    // The size check keeps a lone quote from counting as both ends. One pair is removed, so blanks
    // inside the quotes survive.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// Takes the bytes by value, so dropping the byte order mark does not change the line that setEntry
// writes back.
ParsedLine parseLine(QByteArray bytes, bool first)
{
    if (first && bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3); // byte order mark
    const QString text = QString::fromUtf8(bytes).trimmed();
    ParsedLine parsed;
    if (text.startsWith(u'[')) {
        // The last ']' closes the name, so "[a]b]" names "a]b", and text after it is ignored.
        // Without one, the rest of the line is the name.
        const qsizetype close = text.lastIndexOf(u']');
        parsed.kind = LineKind::Section;
        parsed.name = (close > 0 ? text.mid(1, close - 1) : text.mid(1)).trimmed();
    } else if (!text.startsWith(u';')) {
        // The first '=' divides the line: "a=b=c" is the entry "a" with the text "b=c".
        const qsizetype eq = text.indexOf(u'=');
        if (eq >= 0) {
            parsed.kind = LineKind::Entry;
            parsed.name = text.left(eq).trimmed();
            parsed.value = stripQuotes(text.mid(eq + 1).trimmed());
        }
    }
    return parsed;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// New lines take the first terminator found in the file, so an edit to a CRLF file adds CRLF
// lines.
QByteArray lineEnding(const QList<Line>& lines)
{
    for (const Line& line : lines) {
        if (!line.terminator.isEmpty())
            return line.terminator;
    }
    return "\n";
}

} // namespace

std::optional<QString> findEntry(const QByteArray& content, const QString& section, const QString& entry)
{
    const QList<Line> lines = splitLines(content);
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ParsedLine parsed = parseLine(lines[i].text, i == 0);
        // A section may appear more than once: the search goes on into later ones of the same
        // name, and the first matching entry wins.
        if (parsed.kind == LineKind::Section)
            inSection = sameName(parsed.name, section);
        else if (inSection && parsed.kind == LineKind::Entry && sameName(parsed.name, entry))
            return parsed.value;
    }
    return std::nullopt;
}

bool canWrite(const QString& section, const QString& entry, const QString& value)
{
    auto hasBreak = [](const QString& text) { return text.contains(u'\n') || text.contains(u'\r'); };
    if (hasBreak(section) || hasBreak(entry) || hasBreak(value))
        return false;
    // Trimmed because parseLine trims too: an entry named " ;x" would be read back as a comment,
    // and one starting with '[' as a section header.
    const QString name = entry.trimmed();
    return !entry.contains(u'=') && !name.startsWith(u'[') && !name.startsWith(u';');
}

// Only the first section of that name is searched. If the entry stands only in a later one, a new
// line is added to the first, where findEntry meets it earlier.
QByteArray setEntry(const QByteArray& content, const QString& section, const QString& entry, const QString& value)
{
    QList<Line> lines = splitLines(content);
    const QByteArray eol = lineEnding(lines);
    const QByteArray entryLine = entry.toUtf8() + '=' + value.toUtf8();

    // -1 means no such section, -2 that an existing line was replaced, and 0 or more that the
    // entry must be added to the section there.
    qsizetype sectionAt = -1;  // header of the first matching section
    qsizetype lastInside = -1; // last non-blank line of that section
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ParsedLine parsed = parseLine(lines[i].text, i == 0);
        if (parsed.kind == LineKind::Section) {
            if (sectionAt >= 0 && inSection)
                break; // the first matching section has ended
            inSection = sameName(parsed.name, section);
            if (inSection) {
                sectionAt = i;
                lastInside = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (parsed.kind == LineKind::Entry && sameName(parsed.name, entry)) {
            // The terminator stays as it was, so a last line without a newline still has none.
            lines[i].text = entryLine;
            sectionAt = -2; // done
            break;
        }
        if (!lines[i].text.trimmed().isEmpty())
            lastInside = i;
    }

    if (sectionAt >= 0) {
        if (lines[lastInside].terminator.isEmpty())
            lines[lastInside].terminator = eol;
        // Adding after the last non-blank line keeps the blank lines before the next section: y=2
        // set in "[A]\nx=1\n\n[B]\n" goes right below x=1.
        lines.insert(lastInside + 1, Line{entryLine, eol});
    } else if (sectionAt == -1) {
        // An unterminated last line would otherwise run together with the new header.
        if (!lines.isEmpty() && lines.last().terminator.isEmpty())
            lines.last().terminator = eol;
        lines.append(Line{'[' + section.toUtf8() + ']', eol});
        lines.append(Line{entryLine, eol});
    }

    QByteArray out;
    out.reserve(content.size() + entryLine.size() + 16);
    for (const Line& line : lines)
        out += line.text + line.terminator;
    return out;
}

// Reads an optional sign and the digits after it and ignores the rest: "12abc" gives 12. No
// digits, or a number outside 32 bits, gives nothing.
std::optional<qint32> leadingNumber(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    const qsizetype digitsStart = i;
    qint64 magnitude = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
        magnitude = magnitude * 10 + (t[i].unicode() - u'0');
        // Lets 2147483648 through, as it is valid with a minus sign; the check after the loop
        // refuses it without one. Stopping here also keeps a long row of digits from overflowing
        // the 64 bits.
        if (magnitude > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
        ++i;
    }
    if (i == digitsStart)
        return std::nullopt;
    const qint64 number = negative ? -magnitude : magnitude;
    if (number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(number);
}

} // namespace tessel::settings::ini
