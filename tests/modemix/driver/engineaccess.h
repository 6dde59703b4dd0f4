/*
 * Forwards calls and reads to members of the engine that a test could not reach otherwise, so that
 * a test can drive the transport by hand and look at its state. Nothing is stored here: the
 * functions are static and work on the engine passed to them. The references and pointers they
 * return belong to that engine and must not be used after it is gone.
 */
#pragma once

#include "modemix/engine/frmgsmcomm.h"
#include "modemix/engine/gsmcommevents.h"

#include <QTimer>

namespace tessel::modemix {

// Reaches the engine's private transport for the tests.
class GSMCommTestAccess {
public:
    static QString Send(frmGSMComm& e, const QString& command, const QString& expected = {},
                        const QString& tag = {}, bool final = false)
    {
        return e.SendATCommand(command, expected, tag, final);
    }
    // As a successful Init leaves it: idle, and line events heeded.
    static void MakeIdle(frmGSMComm& e)
    {
        e.SetStateFlag(dsIdle);
        e.Initialising = false;
    }
    static void ProcessBuffer(frmGSMComm& e, bool flush, bool acceptAny) { e.ProcessBuffer(flush, acceptAny); }
    static const QString& PendingCommand(const frmGSMComm& e) { return e.PendingCommand; }
    static const QString& RxBuffer(const frmGSMComm& e) { return e.RxBuffer; }
    // The table has one slot more than the storage has places: a storage of 20 gives 21.
    static size_t MemorySlots(const frmGSMComm& e) { return e.MemoryTable.size(); }
    static bool Initialising(const frmGSMComm& e) { return e.Initialising; }
    static bool PortReady(const frmGSMComm& e) { return e.PortReady; }
    static bool BufferPollRunning(const frmGSMComm& e) { return e.tmrChkBuffer->isActive(); }
    static bool SendTimerRunning(const frmGSMComm& e) { return e.tmrSendMessage->isActive(); }
    static int SendTimerInterval(const frmGSMComm& e) { return e.tmrSendMessage->interval(); }
    static bool StateTimerRunning(const frmGSMComm& e) { return e.tmrStateCheck->isActive(); }
    static GSMCommEvents* Sink(frmGSMComm& e) { return e.events_; }
};

} // namespace tessel::modemix
