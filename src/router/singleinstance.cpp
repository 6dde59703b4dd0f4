/*
 * Lets one process at a time hold an flock on a lock file and leaves its process number there for
 * others to read. The lock decides who runs; the number is information only.
 */
#include "router/singleinstance.h"

#include "platform/home/installhome.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel::router {

QString SingleInstance::LockPath()
{
    return home::runDir() + QStringLiteral("/tessel-router.lock");
}

qint64 SingleInstance::Holder()
{
    QFile file(LockPath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Text that is no number gives 0. The number stays in the file after its writer ends, so it
    // means something only while the lock is held.
    return file.readLine(32).trimmed().toLongLong();
}

SingleInstance::~SingleInstance()
{
    if (fd_ >= 0)
        ::close(fd_);
}

SingleInstance::Result SingleInstance::Acquire(QString* why)
{
    const QString dir = home::runDir();
    if (!QDir().mkpath(dir)) {
        *why = QStringLiteral("the folder %1 cannot be created").arg(dir);
        return Result::Failed;
    }
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    const QByteArray path = QFile::encodeName(LockPath());
    // No O_TRUNC, which would wipe the holder's number before the lock is tested. O_CLOEXEC keeps
    // started programs from inheriting the descriptor and with it the lock.
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        *why = QStringLiteral("%1 cannot be opened: %2").arg(LockPath(), QString::fromLocal8Bit(std::strerror(errno)));
        return Result::Failed;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close may change errno.
        const int e = errno;
        ::close(fd_);
        fd_ = -1;
        if (e == EWOULDBLOCK)
            return Result::AlreadyRunning;
        *why = QStringLiteral("%1 cannot be locked: %2").arg(LockPath(), QString::fromLocal8Bit(std::strerror(e)));
        return Result::Failed;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd_, pid.constData(), size_t(pid.size()), 0);
    }
    return Result::Acquired;
}

} // namespace tessel::router
