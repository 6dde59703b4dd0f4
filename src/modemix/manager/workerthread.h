#pragma once

#include "modemix/engine/frmgsmcomm.h"

#include <QThread>
#include <atomic>

class QAbstractEventDispatcher;

namespace tessel::modemix {

class ThreadProxy;

// A thread of its own for one device worker. The worker is made on the
// thread when it starts and unloaded there when the thread ends.
class WorkerThread : public QThread {
    Q_OBJECT
public:
    explicit WorkerThread(frmGSMComm::Options options, QObject* parent = nullptr);
    ~WorkerThread() override;

    // Starts the thread and waits, serving the caller's events, until its
    // worker exists.
    ThreadProxy* StartWorker();
    // Ends the thread's event loop and waits, serving the caller's events,
    // until the worker is unloaded and the thread has ended.
    void Release();

protected:
    void run() override;

private:
    frmGSMComm::Options options_;
    std::atomic<ThreadProxy*> proxy_{nullptr};
    std::atomic<bool> ready_{false};
    QAbstractEventDispatcher* starter_ = nullptr;
};

} // namespace tessel::modemix
