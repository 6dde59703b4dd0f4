#pragma once

#include <QString>
#include <sys/types.h>

// The life of a server process: its pid file (locked while it runs), ending it
// from inside after a reply, and ending one left behind from outside.
namespace tessel::rpc {

// Held by a running server for its whole life. The pid file is locked, so a
// pid file whose lock is free belongs to no running server.
class PidFileLock {
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    PidFileLock() = default;
    ~PidFileLock();
    PidFileLock(const PidFileLock&) = delete;
    PidFileLock& operator=(const PidFileLock&) = delete;

    // Takes the lock of PIDFILE and writes this process's id into it. When
    // another process holds it: AlreadyRunning if that server accepts links
    // on SOCKETPATH; otherwise it is ending, and this waits up to WAITMS for it.
    Result acquire(const QString& pidFile, const QString& socketPath, int waitMs, QString* why);
    // Removes the pid file and gives the lock up.
    void release();

private:
    int fd_ = -1;
    QString path_;
};

// The process that holds the lock of PIDFILE: 0 when none does, -1 when the
// file cannot be read. Not for a server's own pid file: closing any descriptor
// of a file drops the process's lock on it.
pid_t pidFileHolder(const QString& pidFile);

enum class EndResult {
    NotRunning, // no server holds the pid file
    Ended,      // it ended after SIGTERM
    Killed,     // it ignored SIGTERM for GRACEMS and was killed
    Failed,     // it could not be signalled or is still there
};

// Ends the server that holds PIDFILE: SIGTERM, then SIGKILL after GRACEMS.
// Waits in a nested event loop, so the caller's timers keep running.
EndResult endServerProcess(const QString& pidFile, int graceMs = 5000);

// Inside a server: the files to remove when the process ends abruptly.
void setServerFiles(const QString& socketPath, const QString& pidFile);

// Ends this process DELAYMS from now without clean-up, whatever its threads
// are doing. The socket file goes at once, so that new clients start a new server.
void endProcessSoon(int delayMs);

// Ends this process at once without clean-up; a call in progress fails at its caller.
[[noreturn]] void endProcessNow(int exitCode = 0);

} // namespace tessel::rpc
