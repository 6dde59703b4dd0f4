/*
 * Keeps the discovery messages in memory up to a limit and writes them to disk in one go.
 */
#include "modemconfig/discoverylog.h"

#include <QSaveFile>
#include <QStringEncoder>

namespace tessel::modemconfig {

bool DiscoveryLog::add(const QString& line)
{
    // With 32736 lines held, the next call leaves two: the notice and the new line.
    const bool full = lines_.size() >= kMaxLines;
    if (full) {
        lines_.clear();
        lines_.append(QStringLiteral("Log window full. Cleared by system"));
    }
    lines_.append(line);
    return full;
}

bool SaveDeviceLog(const QStringList& lines, const QString& path, QString& error)
{
    QStringEncoder encode(QStringEncoder::System);
    QByteArray text;
    for (const QString& line : lines)
        text += encode(line + QStringLiteral("\r\n"));
    // QSaveFile replaces the target only at commit(), so a failed save leaves the earlier log as
    // it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace tessel::modemconfig
