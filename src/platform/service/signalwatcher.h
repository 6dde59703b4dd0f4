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

signals:
    void Stop(int signalNumber);

private:
    void OnReadable();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tessel
