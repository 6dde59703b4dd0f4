/*
 * Keeps one server per pid file by holding a write lock on it, and ends such a server from inside
 * or from outside. The lock, not the number in the file, tells who the holder is. The outside path
 * goes from checkHolder, which proves the holder's program, to a process descriptor, a second look
 * at the lock, the signals, and then a wait until the lock is free. The inside path uses the paths
 * stored by setServerFiles, which are shared under a mutex with the thread that ends the process.
 */
#include "platform/rpc/serverprocess.h"

#include "platform/rpc/eventwait.h"
#include "platform/rpc/rpclog.h"
#include "platform/rpc/unixsocket.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tessel::rpc {

namespace {

QString errnoText()
{
    // Reads the current errno, so it must run before any other call that could change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool tryLock(int fd)
{
    // The zeroed start and length cover the whole file, whatever its size. F_SETLK does not wait:
    // it fails at once when another process holds the lock.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &fl) == 0;
}

bool sameFile(int fd, const QByteArray& path)
{
    // An inode number is unique only within its device, so both are compared. A path that no
    // longer exists makes stat fail and counts as a different file.
    struct stat a{}, b{};
    return ::fstat(fd, &a) == 0 && ::stat(path.constData(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

bool socketAnswers(const QString& socketPath)
{
    int fd = -1;
    if (unixsocket::connectTo(socketPath, &fd, nullptr) != unixsocket::ConnectResult::Connected)
        return false;
    // Only the fact of connecting matters, so the link is dropped without sending anything.
    unixsocket::closeFd(fd);
    return true;
}

// The paths removed by an abrupt end, kept as bytes so that the ending
// thread needs no Qt.
struct ServerFiles {
    // Guards both paths, since setServerFiles may run while another thread is ending the process.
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
    // Empty until setServerFiles has run. The path is kept after the removal, so endNow tries it
    // again, which does no harm while this process still holds the pid file.
    if (!f.socketPath.isEmpty())
        ::unlink(f.socketPath.constData());
}

[[noreturn]] void endNow(int exitCode)
{
    {
        ServerFiles& f = serverFiles();
        QMutexLocker lock(&f.mutex);
        // The socket goes before the pid file: once the pid file is gone, a new server can lock a
        // fresh one and bind its own socket, which a later unlink here would remove.
        if (!f.socketPath.isEmpty())
            ::unlink(f.socketPath.constData());
        if (!f.pidFile.isEmpty())
            ::unlink(f.pidFile.constData());
    }
    // _exit skips destructors, exit handlers and the flushing of stdio, so buffered output is
    // written out first.
    std::fflush(nullptr);
    ::_exit(exitCode);
}

// Only Proven lets endServerProcess send a signal.
enum class HolderState { None, Proven, Unseen, OtherProgram, Unreadable };

// The pid is set for Proven and OtherProgram, and stays 0 for the other states.
struct HolderCheck {
    HolderState state = HolderState::None;
    pid_t pid = 0;
};

// A server's pid file is named for its program.
QString programOf(const QString& pidFile)
{
    QString name = QFileInfo(pidFile).fileName();
    // For example "/run/demo.pid" gives "demo"; a name without the suffix is used whole.
    if (name.endsWith(QLatin1String(".pid")))
        name.chop(4);
    return name;
}

// By system call: the C library's own wrappers are not in every version.
int openPidFd(pid_t pid)
{
    // The descriptor stays bound to this one process even if its number is reused later. On
    // failure it is -1, with the reason in errno.
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

bool signalPidFd(int pidFd, int number)
{
    return ::syscall(SYS_pidfd_send_signal, pidFd, number, nullptr, 0) == 0;
}

QByteArray linkTarget(const QByteArray& path)
{
    char buf[4096];
    // readlink adds no terminator, so the length comes from its result. A failure gives an empty
    // array, which runsProgram treats as no proof.
    const ssize_t n = ::readlink(path.constData(), buf, sizeof(buf));
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

// Whether process PID runs PROGRAM, as /proc says; only a /proc of this
// process's own PID namespace speaks of the numbers it sees.
bool runsProgram(pid_t pid, const QString& program)
{
    // /proc/self names the reader in the namespace /proc was mounted for. If that differs from
    // getpid(), or /proc is absent, the numbers there could mean other processes.
    if (linkTarget("/proc/self") != QByteArray::number(qint64(::getpid())))
        return false;
    QByteArray exe = linkTarget("/proc/" + QByteArray::number(qint64(pid)) + "/exe");
    // A program replaced on disk while it runs is still this installation's.
    const QByteArray replaced(" (deleted)");
    if (exe.endsWith(replaced))
        exe.chop(replaced.size());
    return !exe.isEmpty() && QFileInfo(QFile::decodeName(exe)).fileName() == program;
}

HolderCheck checkHolder(const QString& pidFile)
{
    const pid_t pid = pidFileHolder(pidFile);
    if (pid == 0)
        return {HolderState::None, 0};
    // Must come before the test for negative values, because kHolderUnseen is itself negative.
    if (pid == kHolderUnseen)
        return {HolderState::Unseen, 0};
    if (pid < 0)
        return {HolderState::Unreadable, 0};
    // Never init, nor this process.
    if (pid == 1 || pid == ::getpid() || !runsProgram(pid, programOf(pidFile)))
        return {HolderState::OtherProgram, pid};
    return {HolderState::Proven, pid};
}

} // namespace

PidFileLock::~PidFileLock()
{
    release();
}

PidFileLock::Result PidFileLock::acquire(const QString& pidFile, const QString& socketPath, int waitMs,
                                         QString* why)
{
    // Drops an earlier lock before the open below: closing an old descriptor of the same file
    // afterwards would also drop the new lock.
    release();
    const QByteArray native = QFile::encodeName(pidFile);
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        // There is no O_TRUNC, because until the lock is ours the content belongs to another
        // server. Write access is needed for a write lock.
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
                // Tries again at once: the next open creates the file or finds the one that
                // replaced it.
                continue;
            }
            // Emptied first, since a shorter id would leave old digits behind: "678" written over
            // "12345" would read "678", then "5" on a second line.
            const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n';
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size()) {
                if (why)
                    *why = QStringLiteral("cannot write %1: %2").arg(pidFile, errnoText());
                ::close(fd);
                return Result::Failed;
            }
            // The descriptor must stay open from here on, as closing it gives up the lock.
            fd_ = fd;
            path_ = pidFile;
            return Result::Acquired;
        }
        // Saved because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        // Either of these two codes can mean that another process holds the lock; anything else is
        // a real error.
        if (err != EAGAIN && err != EACCES) {
            if (why)
                *why = QStringLiteral("cannot lock %1: %2").arg(pidFile, QString::fromLocal8Bit(std::strerror(err)));
            return Result::Failed;
        }
        if (socketAnswers(socketPath))
            return Result::AlreadyRunning;
        // Tested after a full try, so even a waitMs of 0 makes one attempt.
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
    // Makes a second call harmless, such as the destructor after an explicit release.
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
    // Opened without O_CREAT, so asking never creates a pid file. A missing file means no holder.
    const int fd = ::open(QFile::encodeName(pidFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    struct flock fl{};
    // Describes a write lock as a question only: it would conflict with a lock of either kind, so
    // any holder shows up.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const int rc = ::fcntl(fd, F_GETLK, &fl);
    ::close(fd);
    if (rc != 0)
        return -1;
    // F_GETLK sets the type to F_UNLCK when the lock could be had; otherwise it describes the lock
    // in the way.
    if (fl.l_type == F_UNLCK)
        return 0;
    // The kernel gives the holder's number in this namespace, or none.
    return fl.l_pid > 0 ? fl.l_pid : kHolderUnseen;
}

pid_t provenHolder(const QString& pidFile)
{
    const HolderCheck holder = checkHolder(pidFile);
    switch (holder.state) {
    case HolderState::None:
        return 0;
    case HolderState::Proven:
        return holder.pid;
    case HolderState::Unseen:
    case HolderState::OtherProgram:
    case HolderState::Unreadable:
        break;
    }
    // Callers must not pass this on to kill(), which reads -1 as every process it may signal.
    return -1;
}

QString holderNotEndedText(const QString& pidFile)
{
    // Looks again instead of taking an earlier result, so the state may have changed since the
    // caller's check; that is why None and Proven have texts too.
    const HolderCheck holder = checkHolder(pidFile);
    const QString program = programOf(pidFile);
    switch (holder.state) {
    case HolderState::Unseen:
        return QStringLiteral("The process that holds %1 runs in another PID namespace, out of this one's sight, so "
                              "it is not ended: end it from its own namespace, and run the Router in the namespace "
                              "of the programs it starts.")
            .arg(pidFile);
    case HolderState::OtherProgram:
        return QStringLiteral("Process %1 holds %2 but cannot be confirmed to run %3, so it is not ended: check it, "
                              "and end it by hand if it is a hung %3.")
            .arg(holder.pid)
            .arg(pidFile, program);
    case HolderState::Unreadable:
        return QStringLiteral("%1 cannot be read, so the process that holds it is not ended: check the file's "
                              "folder and its rights.")
            .arg(pidFile);
    case HolderState::None:
        return QStringLiteral("No process holds %1 any more.").arg(pidFile);
    case HolderState::Proven:
        break;
    }
    return QStringLiteral("Process %1 runs %2.").arg(holder.pid).arg(program);
}

bool groupMayBeEnded(pid_t program, pid_t group, pid_t ownGroup)
{
    // Program 500 in group 500 qualifies when the caller's group is 400. Had it stayed in group
    // 400, it would not, and neither would a failed getpgid's -1.
    return group > 1 && group == program && group != ownGroup;
}

EndResult endServerProcess(const QString& pidFile, int graceMs, EndScope scope)
{
    const HolderCheck holder = checkHolder(pidFile);
    switch (holder.state) {
    // A pid file that nobody holds is left alone: the next server reuses it,
    // and removing it here could race with a server that is just starting.
    case HolderState::None:
        return EndResult::NotRunning;
    case HolderState::Unseen:
    case HolderState::OtherProgram:
        qCWarning(lcRpc).noquote() << holderNotEndedText(pidFile);
        return EndResult::NotProven;
    case HolderState::Unreadable:
        qCWarning(lcRpc) << "Cannot end the server of" << pidFile << ": its pid file cannot be read";
        return EndResult::Failed;
    case HolderState::Proven:
        break;
    }
    const pid_t pid = holder.pid;
    // Pinned, the number can no longer come to name another process; the
    // lock, checked again, shows that it is still the holder.
    const int pidFd = openPidFd(pid);
    // The process ended after checkHolder saw it.
    if (pidFd < 0 && errno == ESRCH)
        return EndResult::NotRunning;
    // Without a descriptor there is no fallback to signalling by number, which might reach another
    // process.
    if (pidFd < 0) {
        qCWarning(lcRpc) << "Cannot reach the server process" << pid << ":" << errnoText();
        return EndResult::Failed;
    }
    const auto closePidFd = qScopeGuard([pidFd] { ::close(pidFd); });
    const pid_t now = pidFileHolder(pidFile);
    if (now == 0)
        return EndResult::NotRunning;
    // Also catches the negative answers, for an unreadable file or a holder out of sight.
    if (now != pid) {
        qCWarning(lcRpc) << "The server of" << pidFile << "changed while it was being ended; it is left alone";
        return EndResult::Failed;
    }
    const pid_t group = scope == EndScope::WithGroup ? ::getpgid(pid) : -1;
    const bool withGroup = scope == EndScope::WithGroup && groupMayBeEnded(pid, group, ::getpgrp());
    // The group is signalled first, so errno afterwards belongs to the server's own signal. ESRCH
    // counts as success, since the process has already ended.
    const auto signalServer = [&](int number) {
        if (withGroup)
            ::kill(-group, number);
        return signalPidFd(pidFd, number) || errno == ESRCH;
    };
    // Judged by the lock, which the kernel frees when the process ends. A negative answer counts
    // as not gone.
    auto gone = [&pidFile] { return pidFileHolder(pidFile) == 0; };
    if (!signalServer(SIGTERM)) {
        qCWarning(lcRpc) << "Cannot signal the server process" << pid << ":" << errnoText();
        return EndResult::Failed;
    }
    if (waitUntil(gone, 20, QDeadlineTimer(graceMs))) {
        // What it started in its group ends with it.
        if (withGroup)
            ::kill(-group, SIGKILL);
        return EndResult::Ended;
    }
    qCWarning(lcRpc) << "The server process" << pid << "did not end within" << graceMs << "ms; killing it";
    if (!signalServer(SIGKILL)) {
        qCWarning(lcRpc) << "Cannot kill the server process" << pid << ":" << errnoText();
        return EndResult::Failed;
    }
    // SIGKILL cannot be caught, but the kernel may need time to finish the process, so this wait
    // has its own five seconds, whatever graceMs was.
    if (waitUntil(gone, 20, QDeadlineTimer(5000)))
        return EndResult::Killed;
    qCWarning(lcRpc) << "The server process" << pid << "is still there after SIGKILL";
    return EndResult::Failed;
}

void setServerFiles(const QString& socketPath, const QString& pidFile)
{
    ServerFiles& f = serverFiles();
    QMutexLocker lock(&f.mutex);
    // Converted here, so that the ending thread only passes bytes to unlink.
    f.socketPath = QFile::encodeName(socketPath);
    f.pidFile = QFile::encodeName(pidFile);
}

void endProcessSoon(int delayMs)
{
    // Done in the caller's thread, before the delay starts.
    removeSocketFile();
    // Detached so that the caller can return and its reply go out; the delay is copied because the
    // thread outlives this call.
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
