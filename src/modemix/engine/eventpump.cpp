#include "modemix/engine/eventpump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace tessel::modemix {

void PumpEvents(int maxWaitMs)
{
    if (maxWaitMs <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // The timer only bounds the wait: its tick is an event that ends it.
    QTimer bound;
    bound.setSingleShot(true);
    bound.start(maxWaitMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace tessel::modemix
