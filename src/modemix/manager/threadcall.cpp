#include "modemix/manager/threadcall.h"

#include "platform/com/comerror.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

namespace tessel::modemix {

namespace {

// How often a waiting caller looks whether the other thread is still there.
constexpr int kCallLookMs = 50;

struct CallState {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    QAbstractEventDispatcher* caller = nullptr;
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
            state->done = true;
            if (state->caller)
                state->caller->wakeUp();
        },
        Qt::QueuedConnection);

    QTimer look;
    look.start(kCallLookMs);
    while (!state->done) {
        if (!alive || !thread || thread->isFinished())
            throw ComError(error::RemoteServerGone, QStringLiteral("Modx Connector"),
                           QStringLiteral("The device worker has ended"));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
}

} // namespace tessel::modemix
