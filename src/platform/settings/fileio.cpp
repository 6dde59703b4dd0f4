/*
 * Reads, locks and replaces settings files through POSIX calls and turns errno into status codes.
 * A replacement is written to a temporary file beside the target, synced and renamed over it, so a
 * reader opens either the old content or the new, never a half. The rename puts another inode at
 * the path, which is why a lock on such a file has to be checked against the path once it is held.
 * replaceFile takes no lock itself: writers that must not undo each other's changes hold a
 * FileLock around their read and replacement.
 */
#include "platform/settings/fileio.h"

#include "platform/settings/storestatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel::settings {

namespace {

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

int openRetrying(const char* path, int flags, mode_t mode = 0)
{
    // A symbolic link planted where a settings file belongs is not followed.
    if (!(flags & O_DIRECTORY))
        flags |= O_NOFOLLOW;
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of programs started from here; an inherited copy
        // would keep a lock alive after release().
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int flockRetrying(int fd)
{
    int rc;
    do {
        // Waits without a time limit until the other holder lets go.
        rc = ::flock(fd, LOCK_EX);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// A write may take only part of the data: if 4096 of 10000 bytes go, the loop continues with the
// other 5904. On false, errno is still that of the failed write.
bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// A rename is a change to the folder, so the folder must be synced as well for the new name to
// survive a power cut.
qint32 syncFolderOf(const QString& path)
{
    const QByteArray folder = nativePath(QFileInfo(path).absolutePath());
    const int fd = openRetrying(folder.constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return statusFromErrno(errno);
    const int rc = ::fsync(fd);
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    return rc < 0 ? statusFromErrno(err) : status::Success;
}

} // namespace

qint32 statusFromErrno(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return status::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return status::AccessDenied;
    case ENOSPC:
    case EDQUOT:
        return status::DiskFull;
    default:
        return status::IoFailed;
    }
}

// On failure DATA is empty, never a partial file.
qint32 readWholeFile(const QString& path, QByteArray& data)
{
    data.clear();
    const QByteArray native = nativePath(path);
    const int fd = openRetrying(native.constData(), O_RDONLY);
    if (fd < 0)
        return statusFromErrno(errno);
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            data.clear();
            return statusFromErrno(err);
        }
        data.append(buffer, n);
    }
    ::close(fd);
    return status::Success;
}

FileLock::~FileLock() { release(); }

void FileLock::release()
{
    if (fd_ >= 0) {
        ::close(fd_); // closing the descriptor drops the lock
        fd_ = -1;
    }
}

qint32 FileLock::lockFile(const QString& lockPath)
{
    // Lets go of any earlier lock, even if the new one then fails. Without this, locking the same
    // path twice would wait for itself, since flock treats two opens as rivals even in one
    // process.
    release();
    const QByteArray native = nativePath(lockPath);
    const int fd = openRetrying(native.constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return statusFromErrno(errno);
    if (flockRetrying(fd) < 0) {
        const int err = errno;
        ::close(fd);
        return statusFromErrno(err);
    }
    fd_ = fd;
    return status::Success;
}

qint32 FileLock::lockReplaceable(const QString& path)
{
    release();
    const QByteArray native = nativePath(path);
    // Suppose a writer holds inode 10 and renames inode 11 over the path. The waiter then gets its
    // lock on inode 10, which no longer has this name; the comparison below sees 10 against 11,
    // and it starts again with the new file.
    for (;;) {
        const int fd = openRetrying(native.constData(), O_RDONLY);
        if (fd < 0)
            return statusFromErrno(errno);
        struct stat locked {};
        struct stat current {};
        if (flockRetrying(fd) < 0 || ::fstat(fd, &locked) < 0) {
            const int err = errno;
            ::close(fd);
            return statusFromErrno(err);
        }
        if (::stat(native.constData(), &current) < 0) {
            const int err = errno;
            ::close(fd);
            return statusFromErrno(err);
        }
        if (locked.st_dev == current.st_dev && locked.st_ino == current.st_ino) {
            fd_ = fd;
            return status::Success;
        }
        ::close(fd); // another writer replaced the file while we waited
    }
}

qint32 replaceFile(const QString& path, const QByteArray& data, mode_t mode)
{
    // In the target's own folder, because rename cannot cross file systems. mkostemp fills in the
    // X's in place.
    QByteArray temp = nativePath(path) + ".XXXXXX";
    int fd;
    do {
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return statusFromErrno(errno);

    // The caller's errno is passed by value before close and unlink can change it.
    auto failWith = [&](int err) {
        ::close(fd);
        ::unlink(temp.constData());
        return statusFromErrno(err);
    };
    // mkostemp makes the file 0600; fchmod sets MODE exactly, without the umask.
    if (::fchmod(fd, mode) < 0)
        return failWith(errno);
    if (!writeAll(fd, data))
        return failWith(errno);
    // Must come before the rename, or a crash could leave the new name on incomplete content.
    if (::fsync(fd) < 0)
        return failWith(errno);
    // failWith is not used from here on: it would close the descriptor a second time.
    if (::close(fd) < 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return statusFromErrno(err);
    }
    if (::rename(temp.constData(), nativePath(path).constData()) < 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return statusFromErrno(err);
    }
    // An error from here comes after the rename: the path already has the new content.
    return syncFolderOf(path);
}

qint32 makeFolders(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    QString current = absolute;
    // With only /a present, /a/b/c gives the list /a/b, /a/b/c, parents first, as mkdir needs
    // them. The root is its own parent, which ends the walk.
    while (!QFileInfo(current).isDir()) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& folder : missing) {
        if (::mkdir(nativePath(folder).constData(), 0700) == 0)
            continue;
        // Another process may have made the folder since the walk above; that counts as success.
        if (errno != EEXIST)
            return statusFromErrno(errno);
        if (!QFileInfo(folder).isDir())
            return status::IoFailed; // a file stands where the folder belongs
    }
    return status::Success;
}

} // namespace tessel::settings
