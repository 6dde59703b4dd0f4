#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// File primitives of the settings store: whole-file reads, exclusive locks
// between processes and threads, and atomic replacement. Each returns a
// status of storestatus.h.
namespace tessel::settings {

// The status for an errno value.
qint32 statusFromErrno(int err);

// Reads a whole file; NotFound when it does not exist.
qint32 readWholeFile(const QString& path, QByteArray& data);

// An exclusive flock held for the object's life. Each object opens its own
// descriptor, so locks exclude threads of one process as well as processes.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Locks a lock file that is never replaced, creating it (mode 0600).
    qint32 lockFile(const QString& lockPath);

    // Locks a file that writers replace by renaming: after the lock is taken
    // the path must still name the locked file, else the lock is taken again
    // on the new one. NotFound when the file is gone.
    qint32 lockReplaceable(const QString& path);

private:
    void release();
    int fd_ = -1;
};

// Replaces a file with data so that readers see the old or the new content,
// never a mix: a temporary file in the same folder is written, flushed to
// disk and renamed over the path; then the folder is flushed too.
qint32 replaceFile(const QString& path, const QByteArray& data, mode_t mode);

// Creates a folder and any missing parents; new folders get mode 0700.
qint32 makeFolders(const QString& path);

} // namespace tessel::settings
