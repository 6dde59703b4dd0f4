/*
 * Collects bytes in pending_ across calls and hands out a line at its line feed, or at the cap
 * when it grows too long.
 */
#include "ui/lineframer.h"

namespace tessel::ui {

QList<QString> LineFramer::feed(const QByteArray& bytes)
{
    QList<QString> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype end = lf < 0 ? bytes.size() : lf;
        if (!dropping_) {
            // With a cap of 4, "abcdef" gives the line "abcd" at once and "ef" is dropped; "abcd"
            // fits exactly and waits for its line feed.
            const qsizetype room = maxLine_ - pending_.size();
            pending_.append(bytes.constData() + start, qMin(room, end - start));
            if (end - start > room) {
                lines.append(QString::fromUtf8(pending_));
                pending_.clear();
                dropping_ = true;
            }
        }
        if (lf < 0)
            break;
        // The start of an overlong line was already handed out, so its line feed only ends the
        // dropping.
        if (!dropping_)
            lines.append(QString::fromUtf8(pending_));
        pending_.clear();
        dropping_ = false;
        start = lf + 1;
    }
    return lines;
}

void LineFramer::reset()
{
    pending_.clear();
    dropping_ = false;
}

QString lineSafe(const QString& field)
{
    QString safe = field;
    // Each character gets its own blank, so the length stays the same.
    safe.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return safe;
}

QString logFieldSafe(const QString& field)
{
    return lineSafe(field).replace(QLatin1Char('|'), QLatin1Char('/'));
}

} // namespace tessel::ui
