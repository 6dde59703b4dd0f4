#include "platform/service/signalwatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tessel {

namespace {

int gSignalFds[2] = {-1, -1};

extern "C" void OnSignal(int number)
{
    const char byte = char(number);
    // Nothing else is safe in a signal handler; a full pipe only loses a
    // repeat of a signal that is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(gSignalFds[0], &byte, 1);
}

} // namespace

SignalWatcher::SignalWatcher(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalFds) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
        return;
    notifier_ = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::OnReadable);
}

bool SignalWatcher::WatchPauseAndContinue()
{
    if (!notifier_)
        return false;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    pauseWatched_ = ::sigaction(SIGTSTP, &action, nullptr) == 0 && ::sigaction(SIGCONT, &action, nullptr) == 0;
    return pauseWatched_;
}

SignalWatcher::~SignalWatcher()
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    if (pauseWatched_) {
        std::signal(SIGTSTP, SIG_DFL);
        std::signal(SIGCONT, SIG_DFL);
    }
    for (int& fd : gSignalFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalWatcher::OnReadable()
{
    char byte = 0;
    if (::read(gSignalFds[1], &byte, 1) != 1)
        return;
    const int number = int(byte);
    if (number == SIGTSTP)
        emit Pause();
    else if (number == SIGCONT)
        emit Continue();
    else
        emit Stop(number);
}

} // namespace tessel
