#include "modemix/engine/unsolicited.h"

#include "modemix/codec/atreply.h"

namespace tessel::modemix {

namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kNotice = QStringLiteral("+CMT:");
const QString kStoredNotice = QStringLiteral("+CMTI:");

bool IsLineStart(const QString& buffer, qsizetype i)
{
    return i == 0 || buffer[i - 1] == u'\n' || buffer[i - 1] == u'\r';
}

// An unterminated last line that may still grow into a notice.
bool MayBecomeNotice(QStringView line)
{
    return !line.isEmpty() && (kNotice.startsWith(line) || kStoredNotice.startsWith(line) || line.startsWith(u"+CMT"));
}

} // namespace

std::optional<ErrorReport> TakeErrorReport(QString& buffer)
{
    static const struct {
        const char* prefix;
        const char* label;
    } kReports[] = {{"+CMS ERROR", "CMS Error: "}, {"+CME ERROR", "CME Error: "}};

    for (const auto& report : kReports) {
        const QString prefix = QLatin1String(report.prefix);
        if (!buffer.contains(prefix) || !buffer.contains(kCRLF))
            continue;
        qint16 start = 0;
        qint16 length = 0;
        const QString value = GetATValue(buffer, prefix, start, length, 1, false);
        if (value.isEmpty())
            continue;
        buffer.replace(start, length, QStringLiteral("ERROR\r\n"));
        if (buffer.startsWith(kCRLF))
            buffer.remove(0, 2);
        return ErrorReport{QLatin1String(report.label), value};
    }
    return std::nullopt;
}

qsizetype TakeNewMessageReports(QString& buffer, QStringList& reports)
{
    qsizetype i = 0;
    while (i < buffer.size()) {
        const qsizetype lineEnd = buffer.indexOf(kCRLF, i);
        if (!IsLineStart(buffer, i)) {
            i = lineEnd < 0 ? buffer.size() : lineEnd + 2;
            continue;
        }
        const QStringView line = QStringView(buffer).mid(i, lineEnd < 0 ? buffer.size() - i : lineEnd - i);
        qsizetype end = -1; // one past the notice's closing CR LF
        if (line.startsWith(kStoredNotice)) {
            if (lineEnd < 0)
                return i;
            end = lineEnd + 2;
        } else if (line.startsWith(kNotice)) {
            const qsizetype dataEnd = lineEnd < 0 ? -1 : buffer.indexOf(kCRLF, lineEnd + 2);
            if (dataEnd < 0)
                return i;
            end = dataEnd + 2;
        } else if (lineEnd < 0) {
            return MayBecomeNotice(line) ? i : -1;
        } else {
            i = lineEnd + 2;
            continue;
        }
        reports.append(buffer.mid(i, end - i));
        // The notice's own leading CR LF goes too, but not one that ends the line before it.
        const bool ownLead = i >= 2 && QStringView(buffer).mid(i - 2, 2) == kCRLF
                             && (i == 2 || (i >= 4 && QStringView(buffer).mid(i - 4, 2) == kCRLF));
        const qsizetype cutFrom = ownLead ? i - 2 : i;
        buffer.remove(cutFrom, end - cutFrom);
        i = cutFrom;
    }
    return -1;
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
