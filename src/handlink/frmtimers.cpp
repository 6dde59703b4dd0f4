/*
 * Keeps the shared timing values and runs the timers that pace the listener's periodic work. Ticks
 * leave as signals, and each object copies its timings when made, so later changes do not reach
 * it.
 */
#include "handlink/frmtimers.h"

#include <QCoreApplication>
#include <QMutex>

namespace tessel::handlink {

namespace {
// Guards currentTimings; both accessors copy the whole struct under it, so a reader gets no
// half-written set.
QMutex timingsLock;
DeviceTimings currentTimings;
} // namespace

DeviceTimings deviceTimings()
{
    QMutexLocker lock(&timingsLock);
    return currentTimings;
}

void setDeviceTimings(const DeviceTimings& timings)
{
    QMutexLocker lock(&timingsLock);
    currentTimings = timings;
}

frmTimers::frmTimers(const DeviceTimings& timings, QObject* parent) : QObject(parent), timings_(timings)
{
    // One tick per start; a further check needs another StartMessageCheck().
    tmrGetMessages.setSingleShot(true);
    connect(&tmrStatusCheck, &QTimer::timeout, this, &frmTimers::StatusCheckTick);
    connect(&tmrGetMessages, &QTimer::timeout, this, &frmTimers::GetMessagesTick);
    // The alert timer only marks that an alert is active; its tick does nothing.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &frmTimers::CloseAbnormally);
}

void frmTimers::StartStatusCheck()
{
    tmrStatusCheck.start(timings_.statusCheckMs);
}

void frmTimers::StopStatusCheck()
{
    tmrStatusCheck.stop();
}

void frmTimers::StartMessageCheck()
{
    tmrGetMessages.start(timings_.getMessagesMs);
}

void frmTimers::StopMessageCheck()
{
    tmrGetMessages.stop();
}

void frmTimers::StartAlert()
{
    // Starting a running timer would begin its interval again, so a repeated alert leaves it
    // alone.
    if (!tmrAlert.isActive())
        tmrAlert.start(timings_.alertMs);
}

void frmTimers::StopAlert()
{
    tmrAlert.stop();
}

void frmTimers::Unload()
{
    unloaded_ = true;
    tmrStatusCheck.stop();
    tmrGetMessages.stop();
    tmrAlert.stop();
}

void frmTimers::CloseAbnormally()
{
    if (unloaded_)
        return;
    // Sets unloaded_ before the signal goes out, so a second call, even from a connected slot,
    // reports nothing.
    Unload();
    emit ClosedAbnormally();
}

} // namespace tessel::handlink
