#include "modemix/manager/threadcall.h"

#include "platform/com/comerror.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <memory>

namespace tessel::modemix {

namespace {

// How often a waiting caller looks whether the other thread is still there.
constexpr int kCallLookMs = 50;

// The worker marks the call done and wakes the caller under one lock, and
// the caller reads "done" and lets go of its dispatcher under it: a caller
// that has returned (its thread, or the whole program, may end next) is never
// woken through a dispatcher that may be gone.
struct CallState {
    QMutex lock;
    bool done = false;
    std::exception_ptr failure;
    QAbstractEventDispatcher* caller = nullptr;

    void Finish()
    {
        QMutexLocker held(&lock);
        done = true;
        if (caller)
            caller->wakeUp();
    }
    bool Done()
    {
        QMutexLocker held(&lock);
        return done;
    }
    void Abandon()
    {
        QMutexLocker held(&lock);
        caller = nullptr;
    }
};

} // namespace

void RunOn(QObject* target, const std::function<void()>& work)
{
    if (!target)
        throw ComError(error::RemoteServerGone, QStringLiteral("Modx Connector"),
                       QStringLiteral("The object called no longer exists"));
    if (target->thread() == QThread::currentThread()) {
        work();
        return;
    }

    auto state = std::make_shared<CallState>();
    state->caller = QAbstractEventDispatcher::instance();
    QPointer<QObject> alive(target);
    QThread* thread = target->thread();

    // The work refers to the caller's variables; the caller waits until it has
    // run, or until it never can (target or its thread gone, which discards it).
    QMetaObject::invokeMethod(
        target,
        [state, &work] {
            try {
                work();
            } catch (...) {
                state->failure = std::current_exception();
            }
            state->Finish();
        },
        Qt::QueuedConnection);

    QTimer look;
    look.start(kCallLookMs);
    while (!state->Done()) {
        if (!alive || !thread || thread->isFinished()) {
            state->Abandon();
            throw ComError(error::RemoteServerGone, QStringLiteral("Modx Connector"),
                           QStringLiteral("The device worker has ended"));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
}

} // namespace tessel::modemix
