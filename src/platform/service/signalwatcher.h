#pragma once

#include <QObject>

class QSocketNotifier;

namespace tessel {

// Turns SIGTERM and SIGINT into a Qt signal on the event loop's thread: the
// handler only writes the signal number into a socket pair, which the loop
// reads. One watcher per process.
class SignalWatcher : public QObject {
    Q_OBJECT

public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    // False when the socket pair or the handlers could not be set up.
    bool IsReady() const { return notifier_ != nullptr; }

    // Also turns SIGTSTP into Pause and SIGCONT into Continue, for a program
    // whose work can be paused (SIGTSTP then no longer stops the process).
    // False when the handlers could not be set up.
    bool WatchPauseAndContinue();

    // Also turns SIGHUP into HangUp, for a program that must outlive the
    // hang-up of the terminal or session it was started from. False when the
    // handler could not be set up.
    bool WatchHangUp();

signals:
    void Stop(int signalNumber);
    void Pause();
    void Continue();
    void HangUp();

private:
    void OnReadable();

    QSocketNotifier* notifier_ = nullptr;
    bool pauseWatched_ = false;
    bool hangUpWatched_ = false;
};

} // namespace tessel
