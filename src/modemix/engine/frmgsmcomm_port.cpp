// The serial port's life: opening and settling, shutting down, and the line
// supervisor that notices a modem going away and coming back.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/codec/atreply.h"
#include "modemix/codec/pdudecoder.h"
#include "modemix/codec/pduencoder.h"
#include "modemix/engine/eventpump.h"
#include "modemix/engine/gsmcommevents.h"
#include "modemix/engine/modemclock.h"
#include "modemix/serial/lineevents.h"
#include "modemix/serial/serialerrors.h"
#include "modemix/serial/serialport.h"
#include "platform/com/comerror.h"

namespace tessel::modemix {

namespace {

constexpr int kReinitSeconds = 20;
// How often a port whose device went away is opened again.
constexpr int kReopenSeconds = 5;

bool IsOpenFailure(qint32 number)
{
    return number == serialerror::InvalidPortNumber || number == serialerror::PortAlreadyOpen
           || number == serialerror::DeviceOpenFailed;
}

} // namespace

QString frmGSMComm::PortSettingsText() const
{
    return mySettings_->BaudRate() + u',' + mySettings_->Parity() + u',' + mySettings_->DataBits() + u','
           + mySettings_->StopBits();
}

bool frmGSMComm::OpenPort()
{
    const WorkScope work(*this);
    try {
        bool ok = false;
        const int port = DigitsOnly(mySettings_->COMPort()).toInt(&ok);
        if (!ok)
            throw ComError(13, QStringLiteral("Com Port Driver"),
                           QStringLiteral("Type mismatch: the port %1 has no number").arg(mySettings_->COMPort()));
        if (bShutdown)
            return false;
        Initialising = true;
        if (oSerialComm->IsOpen())
            Shutdown();

        if (!oSerialComm->IsOpen()) {
            try {
                oSerialComm->Open(port, PortSettingsText(), mySettings_->Handshaking(), true);
            } catch (const ComError& e) {
                if (!IsOpenFailure(e.number()))
                    throw;
                // Automatic mode probes every port; a missing one is no news there.
                if (globalSettings_->CommsMode() != 0) {
                    RaiseLog(6, QStringLiteral("%1. %2: %3").arg(e.number()).arg(mySettings_->COMPort(), e.description()));
                    // A device may be saved before its port is mapped: say so
                    // where the operator looks, not only in the detail lines.
                    if (e.number() == serialerror::InvalidPortNumber)
                        RaiseLog(3, QStringLiteral("The GSM device %1 cannot start: its port %2 is not mapped to a "
                                                   "device file on this machine. Map the port in the modem "
                                                   "configuration.")
                                        .arg(mySettings_->DeviceName(), mySettings_->COMPort()));
                }
                return false;
            }
            if (events_)
                events_->ComPortFound(qint16(port));
            if (globalSettings_->DSRCheck() == 1 && !oSerialComm->DSRHolding()) {
                oSerialComm->Close();
                RaiseLog(5, QStringLiteral("DSR line is low on ") + mySettings_->COMPort()
                                + QStringLiteral(". Aborting device initialisation"));
                return false;
            }
            iTimeOut = 5;
            RaiseLog(7, mySettings_->COMPort() + QStringLiteral(" Settings: ") + PortSettingsText().toUpper());
            WaitSeconds(1);
        }
        PortReady = true;
        PumpEvents();
        return true;
    } catch (...) {
        ReportError(3, std::current_exception());
        return false;
    }
}

bool frmGSMComm::AtIdlePoint() const
{
    // A set-up under way is cut short: nothing of it needs finishing.
    if (Initialising)
        return true;
    return (bDEVICESTATE & dsBusy) == 0 && PendingCommand.isEmpty() && !StoreProcessing && !Sending
           && !StateCheckActive && !InsideWork();
}

void frmGSMComm::ShutdownIfAsked()
{
    if (!shutdownAsked_ || !AtIdlePoint())
        return;
    shutdownAsked_ = false;
    idleShutdownTimer_->stop();
    Shutdown();
}

bool frmGSMComm::Shutdown()
{
    if (!AtIdlePoint()) {
        // Served inside the wait of a command: closing the port now would
        // cut that command and everything its caller still has to do
        // (deletes of stored messages among them).
        shutdownAsked_ = true;
        idleShutdownTimer_->start();
        return true;
    }
    try {
        AbandonPendingMessage();
        // The port is closed whatever the DSR line says: a worker that is
        // being released must not leave its port open and its timers running.
        if (mySettings_->Mode() == 0) {
            encoder_.reset();
            decoder_.reset();
        }
    } catch (...) {
        ReportError(3, std::current_exception());
    }
    return ShutdownComms();
}

bool frmGSMComm::ShutdownComms()
{
    bool ok = true;
    try {
        // A modem that may still be inside a send is not reset under it.
        if (IsReady() && !lateSend_)
            SendATCommand(QStringLiteral("ATZ"), QString(), QString(), false);
        PumpEvents();
    } catch (...) {
        ok = false;
        ReportError(3, std::current_exception());
    }
    // From here on nothing may fail: the port is closed and the timers stop in every case.
    bShutdown = true;
    StopSendTimer();
    StopStateTimer();
    StopBufferCheck();
    try {
        PumpEvents();
    } catch (...) {
        ok = false;
        ReportError(3, std::current_exception());
    }
    ReplyText.clear();
    if (oSerialComm->IsOpen())
        oSerialComm->Close();
    PortReady = false;
    portGone_ = false;
    bDEVICESTATE = 0;
    return ok;
}

void frmGSMComm::NoteDeviceLost()
{
    if (portGone_ || bShutdown || !PortReady)
        return;
    portGone_ = true;
    setUpFailureLogged_ = false;
    LogEvent(2, QStringLiteral("The port %1 (%2) has gone away; it is opened again every %3 seconds until it returns")
                    .arg(mySettings_->COMPort(), oSerialComm->DevicePath())
                    .arg(kReopenSeconds));
    // A command waiting for its reply sees the port gone and gives up.
    PortReady = false;
    RxBuffer.clear();
    ReplyText.clear();
    oSerialComm->Close();
    lastReopenTry_ = options_.clock->Now();
}

void frmGSMComm::TryReopenPort()
{
    if (!portGone_ || bShutdown || options_.clock->SecondsSince(lastReopenTry_) < kReopenSeconds)
        return;
    lastReopenTry_ = options_.clock->Now();
    bool ok = false;
    const int port = DigitsOnly(mySettings_->COMPort()).toInt(&ok);
    try {
        oSerialComm->Open(port, PortSettingsText(), mySettings_->Handshaking(), true);
    } catch (const ComError&) {
        return; // still gone; the loss has been logged
    }
    if (globalSettings_->DSRCheck() == 1 && !oSerialComm->DSRHolding()) {
        oSerialComm->Close();
        return;
    }
    LogEvent(5, QStringLiteral("The port %1 (%2) is back; setting the device up again")
                    .arg(mySettings_->COMPort(), oSerialComm->DevicePath()));
    portGone_ = false;
    PortReady = true;
    PendingCommand.clear();
    ReplyText.clear();
    RxBuffer.clear();
    SetStateFlag(dsIdle);
    WaitSeconds(1);
    if (SetUpAgain()) {
        restartSeen_ = false;
        return;
    }
    if (!setUpFailureLogged_) {
        LogEvent(2, QStringLiteral("The device on %1 could not be set up again; it is tried again every %2 seconds")
                        .arg(mySettings_->COMPort())
                        .arg(kReopenSeconds));
        setUpFailureLogged_ = true;
    }
    // Opened and set up afresh on the next try.
    PortReady = false;
    portGone_ = true;
    oSerialComm->Close();
    lastReopenTry_ = options_.clock->Now();
}

void frmGSMComm::OnComm(int code)
{
    const WorkScope work(*this);
    try {
        // A notice of a device that has since been closed or reopened is stale.
        if (code == lineevent::DeviceLost) {
            if (oSerialComm->IsLost())
                NoteDeviceLost();
            return;
        }
        if (Initialising)
            return;
        switch (code) {
        case lineevent::CTSChanged:
            if (oSerialComm->CTSHolding()) {
                PumpEvents();
                if (bDEVICESTATE & dsCommsLost) {
                    LogEvent(6, QStringLiteral("Communications has been restored"));
                    ClearStateFlag(dsCommsLost);
                    LogEvent(6, QStringLiteral("Reinitialising device in %1 seconds").arg(kReinitSeconds));
                    WaitSeconds(kReinitSeconds);
                    Init();
                }
            } else if (!(bDEVICESTATE & dsCommsLost)) {
                LogEvent(2, QStringLiteral("Communications has been lost"));
                SetStateFlag(dsCommsLost);
                PumpEvents();
            }
            break;
        case lineevent::SendThreshold:
        case lineevent::DSRChanged:
        case lineevent::CDChanged:
        case lineevent::Ring:
        case lineevent::EndOfFile:
            break;
        default:
            ReplyText = QStringLiteral("\r\nCOMMUNICATIONS ERROR:%1\r\n").arg(code);
            break;
        }
    } catch (...) {
        Initialising = false;
        ReportError(3, std::current_exception());
    }
}

} // namespace tessel::modemix
