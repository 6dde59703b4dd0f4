/*
 * Builds and tears down the engine and gives the rest of the class its shared helpers for state
 * bits, timers, logging and waits. The constructor connects port events and timer ticks to their
 * handlers but starts no timer; the Start methods do that, with periods scaled by the clock.
 * Failures and log lines end in RaiseLog, which passes them to the event sink.
 */
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/engine/atwords.h"
#include "modemix/codec/localnumber.h"
#include "modemix/codec/pdudecoder.h"
#include "modemix/codec/pduencoder.h"
#include "modemix/engine/eventpump.h"
#include "modemix/engine/gsmcommevents.h"
#include "modemix/engine/modemclock.h"
#include "modemix/engine/offeranswers.h"
#include "modemix/serial/serialport.h"
#include "modemix/serial/termiosport.h"
#include "platform/com/comerror.h"

#include <QTimer>

namespace tessel::modemix {

namespace {

// Real time between two looks at the port while a command waits; input wakes
// the wait earlier.
constexpr int kPumpSliceMs = 20;

} // namespace

frmGSMComm::frmGSMComm(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      mySettings_(std::make_unique<GSMDeviceSettings>()),
      globalSettings_(std::make_unique<GlobalDvcSettings>())
{
    // Must come before the first Scale call below, which uses the clock without a null test.
    if (!options_.clock)
        options_.clock = ModemClock::RealTime();
    oSerialComm = options_.portFactory ? options_.portFactory() : std::make_unique<TermiosSerialPort>();
    connect(oSerialComm.get(), &SerialPort::LineEvent, this, &frmGSMComm::OnComm);

    tmrChkBuffer = new QTimer(this);
    tmrStateCheck = new QTimer(this);
    tmrSendMessage = new QTimer(this);
    connect(tmrChkBuffer, &QTimer::timeout, this, &frmGSMComm::OnBufferTimer);
    connect(tmrSendMessage, &QTimer::timeout, this, &frmGSMComm::OnSendTimer);
    connect(tmrStateCheck, &QTimer::timeout, this, &frmGSMComm::OnStateTimer);
    // A shutdown asked for while the engine was at work runs once the
    // handler that did that work has returned.
    idleShutdownTimer_ = new QTimer(this);
    idleShutdownTimer_->setInterval(options_.clock->Scale(100));
    // Qt calls slots in the order they were connected, so this loop has to stay below the connects
    // above: ShutdownIfAsked then runs after the timer's own handler.
    for (QTimer* timer : {tmrChkBuffer, tmrSendMessage, tmrStateCheck, idleShutdownTimer_})
        connect(timer, &QTimer::timeout, this, &frmGSMComm::ShutdownIfAsked);
    localNumbers_ = std::make_unique<LocalNumberTest>(
        options_.prefixSource, [this](const QString& why) { RaiseLog(3, DevicePrefix() + why); });

    MemoryTable.resize(11);
    // Answers come from the manager's thread: they are applied on this one.
    offerAnswers_ = std::make_shared<OfferAnswers>(
        [this] { QMetaObject::invokeMethod(this, [this] { TakeOfferAnswers(); }, Qt::QueuedConnection); });
}

frmGSMComm::~frmGSMComm()
{
    // Answers still to come change nothing any more.
    offerAnswers_->Detach();
    // The port goes before the timers and settings it may still reach.
    if (oSerialComm)
        oSerialComm->disconnect(this);
    // With the signals already disconnected, closing the port here cannot call OnComm on a
    // half-destroyed engine.
    oSerialComm.reset();
}

bool frmGSMComm::IsReady() const
{
    // SetDeviceState stores its byte unchecked and can leave idle and busy both set, so busy is
    // tested as well.
    return PortReady && (bDEVICESTATE & dsIdle) && !(bDEVICESTATE & dsBusy) && !(bDEVICESTATE & dsCommsLost);
}

// Takes one flag at a time: a combined mask would match neither comparison and skip the exclusion.
// From 5 (idle, battery warned), setting dsBusy clears 1 and adds 2, giving 6.
void frmGSMComm::SetStateFlag(quint8 bit)
{
    if (bit == dsBusy)
        bDEVICESTATE &= quint8(~dsIdle);
    else if (bit == dsIdle)
        bDEVICESTATE &= quint8(~dsBusy);
    bDEVICESTATE |= bit;
}

// Clearing busy does not bring idle back: 6 becomes 4, and IsReady stays false until dsIdle is
// set.
void frmGSMComm::ClearStateFlag(quint8 bit)
{
    bDEVICESTATE &= quint8(~bit);
}

void frmGSMComm::StartBufferCheck()
{
    // Answers to offered messages free locations to delete and room to offer more.
    tmrChkBuffer->start(receiveDue_ ? 0 : options_.clock->Scale(100));
}

void frmGSMComm::StopBufferCheck()
{
    tmrChkBuffer->stop();
}

void frmGSMComm::StartStateTimer()
{
    // The setting's value only turns the timer on or off here; the period is the same for any
    // nonzero value.
    if (globalSettings_->StateChkInterval() != 0)
        tmrStateCheck->start(options_.clock->Scale(60000));
    else
        tmrStateCheck->stop();
}

void frmGSMComm::StopStateTimer()
{
    tmrStateCheck->stop();
}

void frmGSMComm::StartSendTimer()
{
    tmrSendMessage->start(options_.clock->Scale(50));
}

void frmGSMComm::StopSendTimer()
{
    tmrSendMessage->stop();
}

void frmGSMComm::StartStateCheck()
{
    StartStateTimer();
}

QString frmGSMComm::DevicePrefix() const
{
    return QStringLiteral("[") + mySettings_->DeviceName() + u'-' + mySettings_->COMPort() + QStringLiteral("] ");
}

void frmGSMComm::LogEvent(qint32 level, const QString& message)
{
    RaiseLog(level, DevicePrefix() + message);
}

void frmGSMComm::RaiseLog(qint32 level, const QString& message)
{
    if (events_)
        events_->EventLog(level, kSource, message);
}

// Rethrows the stored exception to sort it by type. The pointer must not be null, as rethrowing an
// empty one is undefined.
void frmGSMComm::ReportError(qint32 level, std::exception_ptr failure)
{
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const ComError& e) {
        text = QStringLiteral("%1: %2. %3").arg(e.source()).arg(e.number()).arg(e.description());
    } catch (const std::exception& e) {
        text = QStringLiteral("%1: %2. %3").arg(kSource).arg(51).arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        text = QStringLiteral("%1: %2. %3").arg(kSource).arg(51).arg(QStringLiteral("Unknown failure"));
    }
    RaiseLog(level, text);
}

int frmGSMComm::PumpSliceMs() const
{
    // A clock that shortens waits shortens the slice too (at a tenth, 20 ms becomes 2), while a
    // slower one keeps 20.
    return qMin(kPumpSliceMs, options_.clock->Scale(kPumpSliceMs));
}

void frmGSMComm::WaitSeconds(int seconds, bool atLeast)
{
    const qint64 start = options_.clock->Now();
    auto done = [&] {
        // For seconds = 1, the default ends once the count reaches 2, and atLeast already at 1.
        const qint64 passed = options_.clock->SecondsSince(start);
        return atLeast ? passed >= seconds : passed > seconds;
    };
    // Other handlers run inside this loop, so callers must expect engine state to have changed on
    // return.
    while (!done())
        PumpEvents(PumpSliceMs());
}

} // namespace tessel::modemix
