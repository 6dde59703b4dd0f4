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

// The process that holds the lock of PIDFILE, as this process sees it: 0 when
// none does, kHolderUnseen when one does that runs in a PID namespace this
// process cannot see into, -1 when the file cannot be read. The number written
// in the file is never used: it is its writer's, and from another namespace it
// names another process. Not for a server's own pid file: closing any
// descriptor of a file drops the process's lock on it.
constexpr pid_t kHolderUnseen = -2;
pid_t pidFileHolder(const QString& pidFile);

// PIDFILE's holder when it is proven to be the program the file is named for
// (the lock's holder as seen from here, running that program's executable):
// its pid; 0 when no process holds the file; -1 when the holder is not proven,
// which holderNotEndedText explains. Only a proven holder is ever signalled.
pid_t provenHolder(const QString& pidFile);

// Why PIDFILE's holder is not ended, and what the operator can do; for a log line.
QString holderNotEndedText(const QString& pidFile);

// Whether GROUP, the process group of PROGRAM, may be signalled along with
// it: only a group the program leads, never group 0 or 1 (kill() reads
// those as "the caller's group" and "every process"), never OWNGROUP.
bool groupMayBeEnded(pid_t program, pid_t group, pid_t ownGroup);

enum class EndResult {
    NotRunning, // no server holds the pid file
    Ended,      // it ended after SIGTERM
    Killed,     // it ignored SIGTERM for GRACEMS and was killed
    NotProven,  // its holder is not proven to be the program: nothing was signalled
    Failed,     // it could not be signalled or is still there
};

enum class EndScope {
    Process,   // the server process alone
    WithGroup, // and the process group it leads, with whatever it started there
};

// Ends the proven server that holds PIDFILE: SIGTERM, then SIGKILL after
// GRACEMS. Waits in a nested event loop, so the caller's timers keep running.
EndResult endServerProcess(const QString& pidFile, int graceMs = 5000, EndScope scope = EndScope::Process);

// Inside a server: the files to remove when the process ends abruptly.
void setServerFiles(const QString& socketPath, const QString& pidFile);

// Ends this process DELAYMS from now without clean-up, whatever its threads
// are doing. The socket file goes at once, so that new clients start a new server.
void endProcessSoon(int delayMs);

// Ends this process at once without clean-up; a call in progress fails at its caller.
[[noreturn]] void endProcessNow(int exitCode = 0);

} // namespace tessel::rpc
