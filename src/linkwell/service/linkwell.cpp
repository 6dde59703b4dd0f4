#include "linkwell/service/linkwell.h"

#include "linkwell/inbound/inboundservice.h"

#include "common/data/datahandler.h"
#include "common/dbconnection/configuredconnection.h"
#include "linkwell/core/connectormask.h"
#include "linkwell/core/logtext.h"
#include "linkwell/outbound/smsoutbound.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <utility>

namespace tessel::linkwell {

namespace {

std::atomic<qint16> instances{0};

// How soon a standby tick that came inside a nested wait comes back.
constexpr int kStandbyNestedRetryMs = 100;

struct MaskItem {
    const char* name;
    const char* defaultValue;
    quint8 bit;
};

// In the order they are read.
constexpr MaskItem kMaskItems[] = {
    {"Modx_Enabled", "1", connector::Modem},     {"Hlnk_Enabled", "0", connector::PhoneAdaptor},
    {"VF1_Enabled", "0", connector::Mail},       {"VF2_Enabled", "0", connector::SecondXml},
    {"TC1_Enabled", "0", connector::Xml},
};

// A stored 16-bit number; anything else is the type-mismatch failure.
qint16 ToInteger16(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < -32768 || value > 32767)
        throw ComError(13, QStringLiteral("Linkwell"), QStringLiteral("Type mismatch"));
    return qint16(value);
}

} // namespace

QString ModemSwitchText()
{
    return QStringLiteral(
        "The transport service did not start with the modem connector on (configuration row Linkwell, "
        "Modx_Enabled; on when missing). Without a modem, switch it off to use the XML or e-mail carrier: "
        "tessel-setting item set Linkwell Modx_Enabled 0; the Router starts the service again at its next check.");
}

Linkwell::Linkwell(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)),
      turn_(GatewayLock::Service::Transport, QStringLiteral("Linkwell"), QStringLiteral("The transport service"),
            [this](qint32 type, const QString& message) { Log(type, message); })
{
    turn_.DeferTakeoverNote();
    standbyTimer_.setSingleShot(true);
    connect(&standbyTimer_, &QTimer::timeout, this, &Linkwell::OnStandbyTick);
    retireTimer_.setSingleShot(true);
    connect(&retireTimer_, &QTimer::timeout, this, &Linkwell::DeleteRetired);
    unrecordedTimer_.setSingleShot(true);
    unrecordedTimer_.setInterval(service::GatewayTurn::StandbyRetryMs());
    connect(&unrecordedTimer_, &QTimer::timeout, this, [this] {
        if (QThread::currentThread()->loopLevel() <= 1)
            RecordStoppedOutcomes();
        else
            unrecordedTimer_.start(kStandbyNestedRetryMs);
    });
    if (instances.load() == 32767)
        throw ComError(6, QStringLiteral("Linkwell"), QStringLiteral("Overflow"));
    ++instances;
    if (!options_.endProcess)
        options_.endProcess = [] { std::_Exit(0); };
    if (!options_.outbound.dataHandlers)
        options_.outbound.dataHandlers = [] { return std::make_unique<DataHandler>(); };
    connect(&wakeups_, &wake::Listener::woken, this, [this] {
        if (oSMSOutbound)
            oSMSOutbound->Wake();
    });
    turn_.KeepLease();
    // A lock lost in the middle of a scan: no further item is sent.
    turn_.OnLost([this] {
        if (oSMSOutbound)
            oSMSOutbound->AbortSending = true;
        OnClaimsRefused();
    });
}

Linkwell::~Linkwell()
{
    try {
        StopInbound();
    } catch (...) {
    }
    oSMSOutbound.reset();
    for (const QPointer<SMSOutbound>& half : std::as_const(unrecorded_))
        delete half.data();
    for (const QPointer<SMSOutbound>& half : std::as_const(retired_))
        delete half.data();
}

qint16 Linkwell::InstanceCount()
{
    return instances.load();
}

void Linkwell::CheckPrevInstance()
{
    // An earlier object of this process still ends the send it had under
    // way: ending the process now would lose that send's outcome. The caller
    // tries again, as for any earlier instance.
    if (instances.load() > 1 && SMSOutbound::StopsUnderWay() > 0)
        throw ComError(7, QStringLiteral("Linkwell"),
                       QStringLiteral("An earlier instance of the transport service is still stopping"));
    if (instances.load() > 1) {
        StopService();
        options_.endProcess();
    }
}

void Linkwell::KillService()
{
    StopService();
    options_.endProcess();
}

QString Linkwell::QueryServiceInfo(QStringList& NameInfo, QStringList& ValueInfo)
{
    NameInfo = {QStringLiteral("Name"), QStringLiteral("Copyright"), QStringLiteral("Function")};
    ValueInfo = {QStringLiteral("Linkwell"), QStringLiteral("Copyright (C) Quillon"),
                 QStringLiteral("TesselServer SMS transport service")};
    return QString();
}

bool Linkwell::StartService()
{
    if (Initialising) {
        // A start or a takeover waits beneath this call: the service is as
        // that one leaves it (a standby that takes over is started).
        Log(6, QStringLiteral("The Linkwell is currently initialising. Patience..."));
        return IsRunning;
    }
    if (IsRunning)
        return true;
    Initialising = true;
    stopDue_ = false;
    failedTakeovers_ = 0;
    bool result = false;
    try {
        std::unique_ptr<DataHandler> data = options_.outbound.dataHandlers();
        data->TestConnection(QString());
        result = true;
    } catch (const ComError& e) {
        Log(3, QStringLiteral("Linkwell service cannot start due to a database connectivity error: %1 %2")
                   .arg(e.description(), databaseSettingsAdvice(e.description())));
    } catch (const std::exception& e) {
        Log(3, QStringLiteral("Linkwell service cannot start due to a database connectivity error: %1 %2")
                   .arg(QString::fromLocal8Bit(e.what()), databaseSettingsAdvice(QString())));
    }
    if (result && LastRunSending()) {
        // A Stop and a Start close together: the start is carried out once
        // the send the last run still ends is recorded (its driver is gone
        // by then), as a standby takes over.
        Log(5, QStringLiteral("The transport service's last run is still ending the send it had under way; the "
                              "service starts once that send is recorded"));
        startAfterLastRun_ = true;
        standby_ = true;
        IsRunning = true;
        Initialising = false;
        return true;
    }
    if (result && turn_.MayClaim()) {
        result = TakeWork();
        if (result)
            turn_.TookOver();
    } else if (result) {
        result = StartHalves(false);
        if (result)
            EnterStandby();
    }
    // Cleared on every way out, so that a failed start never blocks the next.
    Initialising = false;
    if (!result)
        turn_.Release();
    return !StopIfDue() && result;
}

QString DatabaseCauseText()
{
    return QStringLiteral("The transport service did not start: its database could not be written (busy, locked or "
                          "out of reach; the lines before say which). The modem connector is not the cause.");
}

bool Linkwell::StartHalves(bool shared)
{
    bool result = false;
    bool outboundUp = false;
    quint8 own = 0;
    SMSOutbound::StartFailure cause = SMSOutbound::StartFailure::Other;
    QString badSwitch;
    try {
        SetConnectorMask(0);
        const quint8 mask = ReadConnectorMask(*options_.outbound.dataHandlers(), &badSwitch);
        // A standby runs only what belongs to this installation.
        own = shared ? mask : quint8(mask & (connector::Modem | connector::PhoneAdaptor));
        SetConnectorMask(own);
        halvesUp_ = true;
        // Without a modem or a phone a standby has no outbound half: the
        // inbound half still reads the file queue.
        const bool outbound = shared || own != 0;
        if (!outbound || (outboundUp = StartOutbound(shared)))
            result = StartInbound();
        else if (oSMSOutbound)
            cause = oSMSOutbound->LastStartFailure();
    } catch (const ComError& failure) {
        ReportClassError(ErrorText(failure));
    } catch (const std::exception& failure) {
        ReportClassError(ErrorText(failure));
    }
    if (result)
        return true;
    // The modem driver may have gone between the halves: its loss ends this
    // process for the Router to start it again, as it does later; it is no
    // failed start to wait a check for.
    if (outboundUp && oSMSOutbound && HasConnector(own, connector::Modem))
        oSMSOutbound->CheckModemDriverNow();
    HaltHalves();
    // The modem connector is on unless switched off, so an installation
    // without a modem fails here until someone does; but only the modem's own
    // failure says so.
    if (!badSwitch.isEmpty())
        Log(2, badSwitch);
    else if (cause == SMSOutbound::StartFailure::Database)
        Log(2, DatabaseCauseText());
    else if (cause == SMSOutbound::StartFailure::Modem && HasConnector(own, connector::Modem))
        Log(2, ModemSwitchText());
    return false;
}

bool Linkwell::TakeWork()
{
    // Nothing of the queue is touched before the lock is held: the items
    // left in flight may be another installation's at work. Nor before the
    // outcomes of an earlier run are written: its items would go out again.
    const auto databaseRefused = [this] {
        HaltHalves();
        Log(2, DatabaseCauseText());
        return false;
    };
    if (LastRunSending()) {
        HaltHalves();
        Log(4, QStringLiteral("The transport service's last run is still ending the send it had under way; the "
                              "service starts once that send is recorded"));
        return false;
    }
    if (!RecordStoppedOutcomes())
        return databaseRefused();
    // A standby's halves run for its own connectors only: they go on as
    // they are when those are all the enabled ones.
    bool keep = false;
    try {
        keep = halvesUp_ && oSMSOutbound && ConnectorMask() == ReadConnectorMask(*options_.outbound.dataHandlers());
    } catch (const std::exception& failure) {
        HaltHalves();
        ReportClassError(ErrorText(failure));
        return false;
    }
    if (keep && !oSMSOutbound->ReleaseLeftInFlight())
        return databaseRefused();
    if (!keep) {
        HaltHalves();
        if (!StartHalves(true))
            return false;
    }
    standby_ = false;
    IsRunning = true;
    failedTakeovers_ = 0;
    // Only now: the modem's stored messages have been listed, and no send
    // of a backlog held the modem while it was asked.
    if (oSMSOutbound)
        oSMSOutbound->StartPolling();
    QString problem;
    if (!wakeups_.listen(problem))
        Log(4, QStringLiteral("Wake-ups cannot be received (%1); outbound items are found at each poll only")
                   .arg(problem));
    return true;
}

void Linkwell::EnterStandby()
{
    standby_ = true;
    IsRunning = true;
    standbyTimer_.start(service::GatewayTurn::StandbyRetryMs());
}

void Linkwell::OnClaimsRefused()
{
    // The halves stop at the base loop, once the scan that found it is over.
    if (!IsRunning || standby_)
        return;
    standby_ = true;
    haltDue_ = true;
    standbyTimer_.start(0);
}

void Linkwell::OnStandbyTick()
{
    if (!standby_)
        return;
    if (Initialising || QThread::currentThread()->loopLevel() > 1) {
        standbyTimer_.start(kStandbyNestedRetryMs);
        return;
    }
    Initialising = true;
    stopDue_ = false;
    bool failed = false;
    bool takeover = false;
    if (std::exchange(haltDue_, false))
        HaltHalves();
    if (turn_.MayClaim()) {
        takeover = true;
        failed = !TakeWork();
        if (!failed)
            turn_.TookOver();
    } else if (!halvesUp_) {
        failed = !StartHalves(false);
        if (!failed)
            failedTakeovers_ = 0;
    }
    Initialising = false;
    if (StopIfDue())
        return;
    if (failed)
        RetryLater(takeover ? QStringLiteral("take over the work") : QStringLiteral("start again"));
    else if (standby_)
        standbyTimer_.start(service::GatewayTurn::StandbyRetryMs());
}

void Linkwell::RetryLater(const QString& what)
{
    HaltHalves();
    turn_.Release();
    const qint64 pause = service::GatewayTurn::RetryPauseMs(++failedTakeovers_);
    Log(2, QStringLiteral("The transport service could not %1; it stands by and tries again in %2 seconds.")
               .arg(what)
               .arg(qMax<qint64>(1, pause / 1000)));
    standbyTimer_.start(int(pause));
}

bool Linkwell::StopIfDue()
{
    if (!std::exchange(stopDue_, false))
        return false;
    StopService();
    return true;
}

quint8 ReadConnectorMask(DataHandler& data, QString* badSwitch)
{
    quint8 mask = 0;
    for (const MaskItem& item : kMaskItems) {
        const QString value = data.ReadConfItem(QStringLiteral("Linkwell"), QLatin1String(item.name),
                                                 QLatin1String(item.defaultValue));
        qint16 number = 0;
        try {
            number = ToInteger16(value);
        } catch (const ComError&) {
            if (badSwitch)
                *badSwitch = QStringLiteral("The transport service did not start: the setting %1 of configuration "
                                            "row Linkwell holds '%2', which is not a number it can read; 1 turns "
                                            "that connector on, 0 off (tessel-setting item set Linkwell %1 0).")
                                 .arg(QLatin1String(item.name), value);
            throw;
        }
        if (number == 1)
            mask |= item.bit;
    }
    return mask;
}

bool Linkwell::HaltHalves()
{
    wakeups_.close();
    const bool stopped = StopInbound() && StopOutbound();
    SetConnectorMask(0);
    halvesUp_ = false;
    return stopped;
}

bool Linkwell::StopService()
{
    if (Initialising) {
        // A start waits in a nested loop beneath this call: stopping its
        // halves now would pull them from under it.
        stopDue_ = true;
        if (oSMSOutbound)
            oSMSOutbound->AbortSending = true;
        return true;
    }
    standbyTimer_.stop();
    standby_ = false;
    startAfterLastRun_ = false;
    haltDue_ = false;
    failedTakeovers_ = 0;
    if (!HaltHalves())
        return false;
    IsRunning = false;
    ReleaseTurnIfSettled();
    return true;
}

void Linkwell::FinishStops()
{
    // Each waits in a nested loop, which may change the list.
    const QList<QPointer<SMSOutbound>> halves = unrecorded_;
    for (const QPointer<SMSOutbound>& half : halves) {
        if (half)
            half->FinishStopNow();
    }
}

void Linkwell::ReleaseTurnIfSettled()
{
    // A standby elsewhere may take over, but not before what was sent here
    // is on record: it would give those items back and send them again.
    if (!IsRunning && !Initialising && unrecorded_.isEmpty())
        turn_.Release();
}

bool Linkwell::StartOutbound(bool shared)
{
    try {
        OutboundOptions outbound = options_.outbound;
        outbound.pollAtStart = false;
        // A standby's half leaves the queue alone.
        outbound.releaseAtStart = shared;
        outbound.mayClaim = [this] { return turn_.MayClaim(); };
        outbound.takeoverGraceOver = [this] { return turn_.GraceOver(); };
        outbound.maySend = [this] { return turn_.MaySend(); };
        oSMSOutbound = std::make_unique<SMSOutbound>(outbound);
        connect(oSMSOutbound.get(), &SMSOutbound::EventLog, this, &Linkwell::EventLog);
        connect(oSMSOutbound.get(), &SMSOutbound::ClaimsRefused, this, &Linkwell::OnClaimsRefused);
        connect(oSMSOutbound.get(), &SMSOutbound::Connector1Error, this, &Linkwell::OnConnector1Error);
        oSMSOutbound->LoggingMode = LoggingMode;
        return oSMSOutbound->GetConfig() && oSMSOutbound->StartService();
    } catch (const std::exception& failure) {
        const auto* com = dynamic_cast<const ComError*>(&failure);
        ReportClassError(com ? ErrorText(*com) : ErrorText(failure));
        return false;
    }
}

bool Linkwell::StopOutbound()
{
    if (!oSMSOutbound)
        return true;
    // Taken out first: a stop that comes again while this one waits finds
    // nothing left to stop.
    SMSOutbound* half = oSMSOutbound.release();
    bool stopped = false;
    try {
        half->AbortSending = true;
        stopped = half->StopService();
    } catch (const std::exception& failure) {
        const auto* com = dynamic_cast<const ComError*>(&failure);
        ReportClassError(com ? ErrorText(*com) : ErrorText(failure));
    }
    // A half whose stop waits for its scan may still record a send.
    if (half->PendingOutcomes() > 0 || half->Scanning()) {
        connect(half, &SMSOutbound::Stopped, this, [this] { unrecordedTimer_.start(0); }, Qt::QueuedConnection);
        unrecorded_.append(half);
        unrecordedTimer_.start(service::GatewayTurn::StandbyRetryMs());
        return stopped;
    }
    Retire(half);
    return stopped;
}

void Linkwell::Retire(SMSOutbound* half)
{
    retired_.append(half);
    retireTimer_.start(0);
}

void Linkwell::DeleteRetired()
{
    for (auto it = retired_.begin(); it != retired_.end();) {
        if (*it && ((*it)->Scanning() || QThread::currentThread()->loopLevel() > 1)) {
            ++it;
            continue;
        }
        delete it->data();
        it = retired_.erase(it);
    }
    if (!retired_.isEmpty())
        retireTimer_.start(kStandbyNestedRetryMs);
}

bool Linkwell::RecordStoppedOutcomes()
{
    for (auto it = unrecorded_.begin(); it != unrecorded_.end();) {
        if (*it && ((*it)->Scanning() || !(*it)->RecordPendingOutcomes())) {
            ++it;
            continue;
        }
        if (*it)
            Retire(it->data());
        it = unrecorded_.erase(it);
    }
    if (!unrecorded_.isEmpty()) {
        unrecordedTimer_.start(service::GatewayTurn::StandbyRetryMs());
        return false;
    }
    unrecordedTimer_.stop();
    ReleaseTurnIfSettled();
    // A start that waited for it goes on from the base loop.
    if (std::exchange(startAfterLastRun_, false) && standby_)
        standbyTimer_.start(0);
    return true;
}

bool Linkwell::StopPending() const
{
    if (SMSOutbound::StopsUnderWay() > 0)
        return true;
    for (const QPointer<SMSOutbound>& half : unrecorded_)
        if (half)
            return true;
    return false;
}

bool Linkwell::LastRunSending() const
{
    for (const QPointer<SMSOutbound>& half : unrecorded_)
        if (half && half->Scanning())
            return true;
    return false;
}

bool Linkwell::StartInbound()
{
    oSMSInbound = std::make_unique<InboundService>();
    connect(oSMSInbound.get(), &InboundService::EventLog, this, &Linkwell::EventLog);
    oSMSInbound->SetLoggingMode(QString::number(LoggingMode));
    const quint8 mask = ConnectorMask();
    oSMSInbound->SetConnectorMask(mask);
    if (HasConnector(mask, connector::Modem) && oSMSOutbound)
        oSMSInbound->SetGSMManager(oSMSOutbound->GSMManager());
    else if (HasConnector(mask, connector::PhoneAdaptor) && oSMSOutbound)
        oSMSInbound->SetSMSManager(oSMSOutbound->SMSManager());
    return oSMSInbound->GetConfig() && oSMSInbound->StartService();
}

bool Linkwell::StopInbound()
{
    if (!oSMSInbound)
        return true;
    const bool stopped = oSMSInbound->StopService();
    InboundService::Release(std::move(oSMSInbound));
    return stopped;
}

void Linkwell::ReportClassError(const QString& text)
{
    // A start cleans up after itself.
    if (!Initialising)
        StopService();
    Log(7, text);
}

void Linkwell::OnConnector1Error(qint32 /*number*/)
{
    Log(2, QStringLiteral("Modx Connector process state is down. Expect server restart"));
    options_.endProcess();
}

void Linkwell::Log(qint32 type, const QString& message)
{
    emit EventLog(NowText(), type, kConnectionHandlerSource, message);
}

} // namespace tessel::linkwell
