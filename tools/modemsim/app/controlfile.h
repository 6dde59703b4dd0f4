#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace tessel::modemsim {

// Follows a control file that another process appends lines to: each call
// of readLines() gives the complete lines added since the last call. Lines
// already complete when it is made are not taken: they were meant for an
// earlier run (a restarted simulator must not replay an old "quit"). A line
// still being written then is taken once it is complete.
class ControlFile {
public:
    explicit ControlFile(const QString& path);

    // False, with the reason, when the file cannot be read.
    bool readLines(QList<QByteArray>* lines, QString* error);

private:
    QFile file_;
    qint64 offset_ = 0;
    QByteArray partial_;
};

} // namespace tessel::modemsim
