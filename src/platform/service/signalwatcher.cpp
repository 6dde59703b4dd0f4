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

// Each handler holds the other watched signals off until it has written its
// number: one that came in its middle would otherwise be written first, and a
// pause sent just after a continue would be read before it.
bool Watch(int number)
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int held : {SIGTERM, SIGINT, SIGTSTP, SIGCONT, SIGHUP})
        sigaddset(&action.sa_mask, held);
    action.sa_flags = SA_RESTART;
    return ::sigaction(number, &action, nullptr) == 0;
}

} // namespace

SignalWatcher::SignalWatcher(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalFds) != 0)
        return;
    if (!Watch(SIGTERM) || !Watch(SIGINT))
        return;
    notifier_ = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::OnReadable);
}

bool SignalWatcher::WatchPauseAndContinue()
{
    if (!notifier_)
        return false;
    pauseWatched_ = Watch(SIGTSTP) && Watch(SIGCONT);
    return pauseWatched_;
}

bool SignalWatcher::WatchHangUp()
{
    if (!notifier_)
        return false;
    // A handler, not SIG_IGN: an ignored signal stays ignored in the
    // programs this one starts.
    hangUpWatched_ = Watch(SIGHUP);
    return hangUpWatched_;
}

SignalWatcher::~SignalWatcher()
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    if (pauseWatched_) {
        std::signal(SIGTSTP, SIG_DFL);
        std::signal(SIGCONT, SIG_DFL);
    }
    if (hangUpWatched_)
        std::signal(SIGHUP, SIG_DFL);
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
    else if (number == SIGHUP)
        emit HangUp();
    else
        emit Stop(number);
}

} // namespace tessel
