#include "modemix/manager/workerthread.h"

#include "modemix/manager/threadproxy.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

namespace tessel::modemix {

namespace {

constexpr int kLookMs = 10;

void ServeEventsUntil(const std::function<bool()>& done)
{
    QTimer look;
    look.start(kLookMs);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace

WorkerThread::WorkerThread(frmGSMComm::Options options, QObject* parent)
    : QThread(parent), options_(std::move(options))
{
}

WorkerThread::~WorkerThread()
{
    if (isRunning())
        Release();
}

ThreadProxy* WorkerThread::StartWorker()
{
    starter_ = QAbstractEventDispatcher::instance();
    start();
    ServeEventsUntil([this] { return ready_.load() || isFinished(); });
    return proxy_.load();
}

void WorkerThread::Release()
{
    quit();
    ServeEventsUntil([this] { return isFinished(); });
    wait();
}

void WorkerThread::run()
{
    {
        ThreadProxy proxy(options_);
        proxy_ = &proxy;
        ready_ = true;
        if (starter_)
            starter_->wakeUp();
        exec();
        proxy_ = nullptr;
    }
    // Anything posted to the worker after its loop ended is dropped with the thread.
}

} // namespace tessel::modemix
