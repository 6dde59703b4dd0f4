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

qsizetype TakeNewMessageReports(QString& buffer, QStringList& reports, bool textBodies)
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
            if (direct) {
                const ModemLine& data = lines[++i];
                report += buffer.mid(data.begin, data.end - data.begin) + kCRLF;
                // A delivered text of unknown length: what follows may be
                // more of it, never a notice.
                restOfText = data.uncertain;
            }
            reports.append(report);
            continue;
        }
        const qsizetype size = line.next - line.begin;
        kept += buffer.mid(line.begin, size);
        leadingBlank = !line.body && line.end == line.begin ? size : -1;
    }
    const QString tail = restOfText ? QString() : buffer.mid(rest);
    if (held < 0 && !tail.contains(u'\r') && !tail.contains(u'\n') && MayBecomeNotice(tail))
        held = kept.size();
    buffer = kept + tail;
    return held;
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
