/*
 * Tails a control file by byte offset. The constructor picks the starting offset, and each poll
 * reads from there to the end, hands out the lines that end in a newline and keeps the rest for
 * the next poll.
 */
#include "controlfile.h"

namespace tessel::modemsim {

ControlFile::ControlFile(const QString& path)
    : file_(path)
{
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly))
        return; // made later by the other process: every line is new
    const QByteArray earlier = existing.readAll();
    // With no newline, lastIndexOf gives -1 and the offset is 0. "quit\nres" gives 5, so only
    // "res" is still to be read.
    offset_ = earlier.lastIndexOf('\n') + 1;
}

bool ControlFile::readLines(QList<QByteArray>* lines, QString* error)
{
    if (!file_.isOpen() && !file_.open(QIODevice::ReadOnly)) {
        // the other process may not have made the file yet
        if (!file_.exists())
            return true;
        *error = QStringLiteral("cannot open %1: %2").arg(file_.fileName(), file_.errorString());
        return false;
    }
    if (file_.size() < offset_) {
        *error = QStringLiteral("%1 was truncated; lines already run are not run again").arg(file_.fileName());
        offset_ = file_.size();
        partial_.clear();
        return false;
    }
    if (!file_.seek(offset_)) {
        *error = QStringLiteral("cannot read %1: %2").arg(file_.fileName(), file_.errorString());
        return false;
    }
    const QByteArray added = file_.readAll();
    offset_ += added.size();
    partial_ += added;
    qsizetype start = 0;
    for (qsizetype end = partial_.indexOf('\n'); end >= 0; end = partial_.indexOf('\n', start)) {
        lines->append(partial_.mid(start, end - start));
        start = end + 1;
    }
    // "a\nb\nc" leaves start at 4, so "c" waits for its newline.
    partial_.remove(0, start);
    return true;
}

} // namespace tessel::modemsim
