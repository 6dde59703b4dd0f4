// Loaded into a driver process by its test (LD_PRELOAD). A database
// connection that a thread other than the main one removes is removed only
// once the program has begun to end (its static objects, Qt SQL's among
// them, are gone by then), or after half a second. A thread that still
// removes its connections after it was joined then meets the end of the
// program at every stop, not once in many.
#include <QSqlDatabase>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> programEnding{false};

// Registered before main: runs after the handlers of every static object
// made since, and keeps the process a moment for the late removal.
void onProgramEnd()
{
    programEnding = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

[[gnu::constructor]] void watchProgramEnd()
{
    std::atexit(onProgramEnd);
}

} // namespace

void QSqlDatabase::removeDatabase(const QString& connectionName)
{
    using Remove = void (*)(const QString&);
    static const auto real =
        reinterpret_cast<Remove>(::dlsym(RTLD_NEXT, "_ZN12QSqlDatabase14removeDatabaseERK7QString"));
    if (::syscall(SYS_gettid) != ::getpid()) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!programEnding && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    real(connectionName);
}
