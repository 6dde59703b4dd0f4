#include "modemix/manager/workerthread.h"

#include "modemix/manager/threadproxy.h"
#include "platform/data/sqldataaccess.h"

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
    // The database connections the worker kept on this thread (its number
    // prefixes) are closed before the thread reports finished: once it has,
    // the process may end and tear down Qt's SQL globals, which closing them
    // at the thread's very end would still use.
    SqlDataAccess::CloseCachedConnections();
    // Anything posted to the worker after its loop ended is dropped with the thread.
}

} // namespace tessel::modemix
