#include "linkwell/service/linkwell.h"

#include "linkwell/inbound/inboundservice.h"

#include "common/data/datahandler.h"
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
    standbyTimer_.setSingleShot(true);
    connect(&standbyTimer_, &QTimer::timeout, this, &Linkwell::OnStandbyTick);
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
}

qint16 Linkwell::InstanceCount()
{
    return instances.load();
}

void Linkwell::CheckPrevInstance()
{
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
        Log(6, QStringLiteral("The Linkwell is currently initialising. Patience..."));
        return false;
    }
    if (IsRunning)
        return true;
    Initialising = true;
    StartPending = true;
    try {
        std::unique_ptr<DataHandler> data = options_.outbound.dataHandlers();
        data->TestConnection(QString());
    } catch (const std::exception&) {
        Log(3, QStringLiteral("Linkwell service cannot start due to a database connectivity error"));
        StartPending = false;
        Initialising = false;
        return false;
    }
    bool result = true;
    // Nothing of the queue is touched before the lock is held: not even the
    // items left in flight, which may be another installation's at work.
    if (turn_.MayClaim()) {
        quint8 mask = 0;
        result = StartHalves(mask);
    } else {
        EnterStandby();
    }
    // Cleared on every way out, so that a failed start never blocks the next.
    StartPending = false;
    Initialising = false;
    return result;
}

QString DatabaseCauseText()
{
    return QStringLiteral("The transport service did not start: its database could not be written (busy, locked or "
                          "out of reach; the lines before say which). The modem connector is not the cause.");
}

bool Linkwell::StartHalves(quint8& mask)
{
    bool result = false;
    SMSOutbound::StartFailure cause = SMSOutbound::StartFailure::Other;
    try {
        SetConnectorMask(0);
        mask = ReadConnectorMask(*options_.outbound.dataHandlers());
        SetConnectorMask(mask);
        if (StartOutbound()) {
            if (StartInbound()) {
                IsRunning = true;
                result = true;
                // Only now: the modem's stored messages have been listed, and
                // no send of a backlog held the modem while it was asked.
                if (oSMSOutbound)
                    oSMSOutbound->StartPolling();
                QString problem;
                if (!wakeups_.listen(problem))
                    Log(4, QStringLiteral("Wake-ups cannot be received (%1); outbound items are found at each poll "
                                          "only").arg(problem));
            } else {
                StopOutbound();
            }
        } else if (oSMSOutbound) {
            cause = oSMSOutbound->LastStartFailure();
        }
    } catch (const ComError& failure) {
        ReportClassError(ErrorText(failure));
        result = false;
    } catch (const std::exception& failure) {
        ReportClassError(ErrorText(failure));
        result = false;
    }
    if (result)
        return true;
    turn_.Release();
    // The modem connector is on unless switched off, so an installation
    // without a modem fails here until someone does; but only the modem's own
    // failure says so.
    if (cause == SMSOutbound::StartFailure::Database)
        Log(2, DatabaseCauseText());
    else if (cause == SMSOutbound::StartFailure::Modem && HasConnector(mask, connector::Modem))
        Log(2, ModemSwitchText());
    return false;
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
    if (std::exchange(haltDue_, false))
        HaltHalves();
    if (!turn_.MayClaim()) {
        standbyTimer_.start(service::GatewayTurn::StandbyRetryMs());
        return;
    }
    standby_ = false;
    IsRunning = false;
    Initialising = true;
    StartPending = true;
    quint8 mask = 0;
    if (!StartHalves(mask))
        Log(2, QStringLiteral("The transport service could not take over from the other installation; it stays "
                              "stopped until it is started again."));
    StartPending = false;
    Initialising = false;
}

quint8 ReadConnectorMask(DataHandler& data)
{
    quint8 mask = 0;
    for (const MaskItem& item : kMaskItems) {
        const QString value = data.ReadConfItem(QStringLiteral("Linkwell"), QLatin1String(item.name),
                                                 QLatin1String(item.defaultValue));
        if (ToInteger16(value) == 1)
            mask |= item.bit;
    }
    return mask;
}

void Linkwell::HaltHalves()
{
    wakeups_.close();
    StopInbound();
    StopOutbound();
    SetConnectorMask(0);
}

bool Linkwell::StopService()
{
    if (standby_ && !StartPending) {
        standbyTimer_.stop();
        standby_ = false;
        haltDue_ = false;
        HaltHalves();
        IsRunning = false;
        turn_.Release();
        return true;
    }
    if (!IsRunning && !StartPending)
        return true;
    if (StartPending) {
        StopOutbound();
        StartPending = false;
        return true;
    }
    wakeups_.close();
    if (StopInbound() && StopOutbound()) {
        SetConnectorMask(0);
        IsRunning = false;
        // A standby elsewhere may take over.
        turn_.Release();
        return true;
    }
    return false;
}

bool Linkwell::StartOutbound()
{
    try {
        OutboundOptions outbound = options_.outbound;
        outbound.pollAtStart = false;
        outbound.mayClaim = [this] { return turn_.MayClaim(); };
        outbound.takeoverGraceOver = [this] { return turn_.GraceOver(); };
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
    try {
        oSMSOutbound->AbortSending = true;
        const bool stopped = oSMSOutbound->StopService();
        // Released from the event loop: a send of this half may still be
        // unwinding beneath this call.
        oSMSOutbound.release()->deleteLater();
        return stopped;
    } catch (const std::exception& failure) {
        const auto* com = dynamic_cast<const ComError*>(&failure);
        ReportClassError(com ? ErrorText(*com) : ErrorText(failure));
        return false;
    }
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
