#pragma once

#include <QString>
#include <QStringList>

namespace tessel::modemconfig {

// The discovery window's log: every message of the run in order, at most
// 32736 lines; the line after that empties it and starts it again with
// "Log window full. Cleared by system".
class DiscoveryLog {
public:
    static constexpr qsizetype kMaxLines = 32736;

    // Adds a line; true when the log was emptied first.
    bool add(const QString& line);
    const QStringList& lines() const { return lines_; }

private:
    QStringList lines_;
};

// Replaces the file's content with the lines, each ended by CR LF, in the
// system's text encoding. The folder must exist. False with the reason.
bool SaveDeviceLog(const QStringList& lines, const QString& path, QString& error);

} // namespace tessel::modemconfig
