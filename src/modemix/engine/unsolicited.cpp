#include "modemix/engine/unsolicited.h"

#include "modemix/engine/atwords.h"
#include "modemix/codec/atreply.h"
#include "modemix/engine/replyscan.h"

namespace tessel::modemix {

namespace {

const QString kNotice = QStringLiteral("+CMT:");

// An unterminated last line that may still grow into a notice.
bool MayBecomeNotice(QStringView line)
{
    return !line.isEmpty() && (kNotice.startsWith(line) || kStoredNotice.startsWith(line) || line.startsWith(u"+CMT"));
}

// The last line of a delivered text of unknown length that starts at line
// `first`: the one before a blank line that a notice follows. Nothing when
// no such notice has come yet (the text may still be arriving).
std::optional<size_t> LastLineOfUnknownText(const QString& buffer, const std::vector<ModemLine>& lines, size_t first)
{
    auto lineAt = [&](size_t n) { return QStringView(buffer).mid(lines[n].begin, lines[n].end - lines[n].begin); };
    for (size_t n = first + 1; n + 1 < lines.size(); ++n) {
        const bool blank = lines[n].begin == lines[n].end;
        if (blank && (lineAt(n + 1).startsWith(kNotice) || lineAt(n + 1).startsWith(kStoredNotice)))
            return n - 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<ErrorReport> TakeErrorReport(QString& buffer, bool textBodies)
{
    static const struct {
        const char* prefix;
        const char* label;
    } kReports[] = {{"+CMS ERROR:", "CMS Error: "}, {"+CME ERROR:", "CME Error: "}};

    // Whole lines only, and never a line of a message text.
    const std::vector<ModemLine> lines = SplitModemLines(buffer, textBodies);
    for (const auto& report : kReports) {
        for (const ModemLine& line : lines) {
            const QStringView text = QStringView(buffer).mid(line.begin, line.end - line.begin);
            if (line.body || !text.startsWith(QLatin1String(report.prefix)))
                continue;
            const QString value = text.mid(text.indexOf(u':') + 1).trimmed().toString();
            if (value.isEmpty())
                continue;
            buffer.replace(line.begin, line.next - line.begin, QStringLiteral("ERROR\r\n"));
            if (buffer.startsWith(kCRLF))
                buffer.remove(0, 2);
            return ErrorReport{QLatin1String(report.label), value};
        }
    }
    return std::nullopt;
}

qsizetype TakeNewMessageReports(QString& buffer, QStringList& reports, bool textBodies, bool inputQuiet)
{
    const std::vector<ModemLine> lines = SplitModemLines(buffer, textBodies);
    QString kept;
    qsizetype rest = lines.empty() ? 0 : lines.back().next;
    qsizetype held = -1;
    qsizetype leadingBlank = -1; // size of the blank line kept last, when it was the last kept
    bool restOfText = false;
    for (size_t i = 0; i < lines.size() && !restOfText; ++i) {
        const ModemLine& line = lines[i];
        const QString text = buffer.mid(line.begin, line.end - line.begin);
        const bool stored = !line.body && text.startsWith(kStoredNotice);
        const bool direct = !line.body && text.startsWith(kNotice);
        if (direct && i + 1 >= lines.size()) {
            // Its message still arriving: the notice and all after it stay.
            held = kept.size();
            rest = line.begin;
            break;
        }
        if (stored || direct) {
            // The blank line that leads a notice goes with it.
            if (leadingBlank >= 0)
                kept.chop(leadingBlank);
            leadingBlank = -1;
            QString report = text + kCRLF;
            if (direct && lines[i + 1].uncertain) {
                // A delivered text of unknown length runs on to the next
                // notice set off by a blank line, or to where the modem fell
                // quiet; a line of it is never a notice.
                const std::optional<size_t> last = LastLineOfUnknownText(buffer, lines, i + 1);
                if (!last && !inputQuiet) {
                    held = kept.size();
                    rest = line.begin;
                    break;
                }
                QString data = last ? buffer.mid(lines[i + 1].begin, lines[*last].end - lines[i + 1].begin)
                                    : buffer.mid(lines[i + 1].begin);
                while (!last && !data.isEmpty() && (data.back() == u'\r' || data.back() == u'\n'))
                    data.chop(1);
                report += data + kCRLF;
                reports.append(report);
                if (!last) {
                    restOfText = true;
                    break;
                }
                i = *last;
                leadingBlank = -1;
                continue;
            }
            if (direct) {
                const ModemLine& data = lines[++i];
                report += buffer.mid(data.begin, data.end - data.begin) + kCRLF;
            }
            reports.append(report);
            continue;
        }
        const qsizetype size = line.next - line.begin;
        kept += buffer.mid(line.begin, size);
        leadingBlank = !line.body && line.end == line.begin ? size : -1;
    }
    // A text of unknown end taken whole at the quiet takes what is left.
    const QString tail = restOfText ? QString() : buffer.mid(rest);
    if (held < 0 && !tail.contains(u'\r') && !tail.contains(u'\n') && MayBecomeNotice(tail))
        held = kept.size();
    buffer = kept + tail;
    return held;
}

bool HoldsDeliveryOfUnknownEnd(const QString& buffer)
{
    const std::vector<ModemLine> lines = SplitModemLines(buffer, true);
    for (size_t n = 0; n + 1 < lines.size(); ++n) {
        if (!lines[n].body && lines[n + 1].uncertain
            && QStringView(buffer).mid(lines[n].begin, lines[n].end - lines[n].begin).startsWith(kNotice))
            return true;
    }
    // A header whose text has not begun yet.
    return !lines.empty() && !lines.back().body
           && QStringView(buffer).mid(lines.back().begin, lines.back().end - lines.back().begin).startsWith(kNotice)
           && !IsPduDelivery(QStringView(buffer).mid(lines.back().begin, lines.back().end - lines.back().begin));
}

bool IsPduDelivery(QStringView header)
{
    if (!header.startsWith(kNotice))
        return false;
    const QStringView rest = header.mid(kNotice.size());
    // The length is the last field and follows the only comma outside quotes.
    qsizetype comma = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == u'"')
            quoted = !quoted;
        else if (rest[i] == u',' && !quoted) {
            if (comma >= 0)
                return false;
            comma = i;
        }
    }
    if (comma < 0)
        return false;
    bool number = false;
    return rest.mid(comma + 1).trimmed().toInt(&number) >= 0 && number;
}

std::optional<StoredNotice> ParseStoredNotice(const QString& report)
{
    if (!report.startsWith(kStoredNotice))
        return std::nullopt;
    const QString line = report.left(report.indexOf(u'\r') < 0 ? report.size() : report.indexOf(u'\r'));
    const QStringList fields = line.mid(kStoredNotice.size()).trimmed().split(u',');
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    const int location = fields.at(1).trimmed().toInt(&ok);
    if (!ok || location < 0 || location > 32767)
        return std::nullopt;
    return StoredNotice{StripQuotes(fields.at(0).trimmed()).toUpper(), qint16(location)};
}

} // namespace tessel::modemix
