#include "platform/rpc/serverprocess.h"

#include "platform/rpc/eventwait.h"
#include "platform/rpc/rpclog.h"
#include "platform/rpc/unixsocket.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tessel::rpc {

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool tryLock(int fd)
{
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &fl) == 0;
}

bool sameFile(int fd, const QByteArray& path)
{
    struct stat a{}, b{};
    return ::fstat(fd, &a) == 0 && ::stat(path.constData(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

bool socketAnswers(const QString& socketPath)
{
    int fd = -1;
    if (unixsocket::connectTo(socketPath, &fd, nullptr) != unixsocket::ConnectResult::Connected)
        return false;
    unixsocket::closeFd(fd);
    return true;
}

// The paths removed by an abrupt end, kept as bytes so that the ending
// thread needs no Qt.
struct ServerFiles {
    QMutex mutex;
    QByteArray socketPath;
    QByteArray pidFile;
};

ServerFiles& serverFiles()
{
    static ServerFiles files;
    return files;
}

void removeSocketFile()
{
    ServerFiles& f = serverFiles();
    QMutexLocker lock(&f.mutex);
    if (!f.socketPath.isEmpty())
        ::unlink(f.socketPath.constData());
}

[[noreturn]] void endNow(int exitCode)
{
    {
        ServerFiles& f = serverFiles();
        QMutexLocker lock(&f.mutex);
        if (!f.socketPath.isEmpty())
            ::unlink(f.socketPath.constData());
        if (!f.pidFile.isEmpty())
            ::unlink(f.pidFile.constData());
    }
    std::fflush(nullptr);
    ::_exit(exitCode);
}

} // namespace

PidFileLock::~PidFileLock()
{
    release();
}

PidFileLock::Result PidFileLock::acquire(const QString& pidFile, const QString& socketPath, int waitMs,
                                         QString* why)
{
    release();
    const QByteArray native = QFile::encodeName(pidFile);
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (why)
                *why = QStringLiteral("cannot open %1: %2").arg(pidFile, errnoText());
            return Result::Failed;
        }
        if (tryLock(fd)) {
            // The previous holder may have removed the file between our open
            // and our lock; then the lock is on a file nobody else will find.
            if (!sameFile(fd, native)) {
                ::close(fd);
                continue;
            }
            const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n';
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size()) {
                if (why)
                    *why = QStringLiteral("cannot write %1: %2").arg(pidFile, errnoText());
                ::close(fd);
                return Result::Failed;
            }
            fd_ = fd;
            path_ = pidFile;
            return Result::Acquired;
        }
        const int err = errno;
        ::close(fd);
        if (err != EAGAIN && err != EACCES) {
            if (why)
                *why = QStringLiteral("cannot lock %1: %2").arg(pidFile, QString::fromLocal8Bit(std::strerror(err)));
            return Result::Failed;
        }
        if (socketAnswers(socketPath))
            return Result::AlreadyRunning;
        if (deadline.hasExpired()) {
            if (why)
                *why = QStringLiteral("the server holding %1 neither serves nor ends").arg(pidFile);
            return Result::Failed;
        }
        QThread::msleep(50);
    }
}

void PidFileLock::release()
{
    if (fd_ < 0)
        return;
    // Remove while still locked, so no other server's file is removed.
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

pid_t pidFileHolder(const QString& pidFile)
{
    const int fd = ::open(QFile::encodeName(pidFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const int rc = ::fcntl(fd, F_GETLK, &fl);
    pid_t holder = -1;
    if (rc == 0 && fl.l_type == F_UNLCK) {
        holder = 0;
    } else if (rc == 0) {
        holder = fl.l_pid;
        if (holder <= 0) {
            // Locked from another pid namespace: fall back on the file's text.
            char buf[32] = {};
            const ssize_t n = ::pread(fd, buf, sizeof(buf) - 1, 0);
            holder = n > 0 ? pid_t(std::strtol(buf, nullptr, 10)) : -1;
        }
    }
    ::close(fd);
    return holder;
}

EndResult endServerProcess(const QString& pidFile, int graceMs)
{
    const pid_t pid = pidFileHolder(pidFile);
    // A pid file that nobody holds is left alone: the next server reuses it,
    // and removing it here could race with a server that is just starting.
    if (pid == 0)
        return EndResult::NotRunning;
    if (pid < 0 || pid == 1 || pid == ::getpid()) {
        qCWarning(lcRpc) << "Cannot end the server of" << pidFile << ": no usable process id";
        return EndResult::Failed;
    }
    auto gone = [&pidFile] { return pidFileHolder(pidFile) == 0; };
    if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) {
        qCWarning(lcRpc) << "Cannot signal the server process" << pid << ":" << errnoText();
        return EndResult::Failed;
    }
    if (waitUntil(gone, 20, QDeadlineTimer(graceMs)))
        return EndResult::Ended;
    qCWarning(lcRpc) << "The server process" << pid << "did not end within" << graceMs << "ms; killing it";
    if (::kill(pid, SIGKILL) != 0 && errno != ESRCH) {
        qCWarning(lcRpc) << "Cannot kill the server process" << pid << ":" << errnoText();
        return EndResult::Failed;
    }
    if (waitUntil(gone, 20, QDeadlineTimer(5000)))
        return EndResult::Killed;
    qCWarning(lcRpc) << "The server process" << pid << "is still there after SIGKILL";
    return EndResult::Failed;
}

void setServerFiles(const QString& socketPath, const QString& pidFile)
{
    ServerFiles& f = serverFiles();
    QMutexLocker lock(&f.mutex);
    f.socketPath = QFile::encodeName(socketPath);
    f.pidFile = QFile::encodeName(pidFile);
}

void endProcessSoon(int delayMs)
{
    removeSocketFile();
    std::thread([delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(qMax(0, delayMs)));
        endNow(0);
    }).detach();
}

void endProcessNow(int exitCode)
{
    endNow(exitCode);
}

} // namespace tessel::rpc
