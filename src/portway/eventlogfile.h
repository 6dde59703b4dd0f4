#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

namespace tessel {

// Where the mail gateway's log lines go: standard error and the
// installation's log file, one line per entry. A log mode decides which
// message types pass (0: below 5, 1: below 7, 2: all).
class EventLogFile {
public:
    explicit EventLogFile(const QString& path);

    void SetLogMode(qint16 mode) { logMode_ = mode; }

    // One entry; line breaks inside the message become blanks, so that an
    // entry is always one line.
    void Write(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message);

    // The same, dated now.
    void Write(qint32 MessageType, const QString& Source, const QString& Message);

    // Whether the file could be opened (the lines still reach standard error).
    bool IsFileOpen() const { return file_.isOpen(); }

    static QString FormatLine(const QString& DateTime, qint32 MessageType, const QString& Source,
                              const QString& Message);

private:
    bool Passes(qint32 MessageType) const;

    QFile file_;
    qint16 logMode_ = 2;
};

} // namespace tessel
