/*
 * Runs the mail gateway as a supervised service. A start takes the instance lock, reads the
 * settings and builds a gateway, and keeps lock and gateway only once the gateway's servers have
 * started. From then on the two are held together, and StopGateway, shared by the stop and the
 * destructor, gives both up.
 */
#include "portway/portwayservice.h"

#include "platform/com/comerror.h"
#include "platform/service/instancelock.h"
#include "portway/portway.h"
#include "portway/portwaysettings.h"

namespace tessel {

PortwayService::PortwayService()
    : ServiceComponent(QStringLiteral("Portway"))
{
}

PortwayService::~PortwayService()
{
    StopGateway();
}

void PortwayService::StopGateway()
{
    if (!gateway_)
        return;
    // A relay pass or a mail session may be waiting on the stack; the
    // gateway goes once control is back at the base loop, and what reaches
    // it meanwhile must not log through this object, which may be gone.
    gateway_->Release();
    gateway_ = nullptr;
    // The lock goes last, after Release has stopped the servers, so that another holder waiting
    // for it does not start while this gateway still runs.
    lock_.reset();
}

bool PortwayService::OnStartService()
{
    // A second start must end here: further on it would ask for the lock this object already
    // holds.
    if (IsRunning())
        return true;
    std::unique_ptr<QLockFile> lock = LockForStart(kLockName, kLetGoMs, Portway::kSource, QStringLiteral("mail gateway"));
    if (!lock)
        return false;
    const PortwaySettings settings = PortwaySettings::Read();
    auto* gateway = new Portway([this](const QString& DateTime, qint32 MessageType, const QString& Source,
                                       const QString& Message) { RaiseEventLog(DateTime, MessageType, Source, Message); });
    if (!gateway->Start(settings)) {
        // gateway_ is not set yet, so StopGateway would not find this object; the local lock is
        // let go on return.
        gateway->deleteLater();
        return false;
    }
    gateway_ = gateway;
    lock_ = std::move(lock);
    const QString relayed = QStringLiteral("relayed to ") + settings.SMTPSrv;
    if (!settings.ServersEnabled)
        info_ = QStringLiteral("SMTP and POP3 servers disabled, outbound mail %1")
                    .arg(settings.OutboundService ? relayed : QStringLiteral("waiting"));
    else
        info_ = QStringLiteral("SMTP on port %1, outbound mail %2")
                    .arg(settings.SMTPSvrPort)
                    .arg(settings.OutboundService ? relayed
                                                  : QStringLiteral("collected over POP3 on port %1").arg(settings.POP3SvrPort));
    SetRunning(true);
    RaiseEventLog(5, Portway::kSource, QStringLiteral("Mail gateway service started"));
    return true;
}

bool PortwayService::OnStopService()
{
    StopGateway();
    // Read before the flag is cleared, so that stopping a stopped service logs nothing.
    const bool wasRunning = IsRunning();
    SetRunning(false);
    if (wasRunning)
        RaiseEventLog(5, Portway::kSource, QStringLiteral("Mail gateway service stopped"));
    return true;
}

void PortwayService::OnCheckPrevInstance()
{
    service::CheckInstanceLock(kLockName, QStringLiteral("Portway"), kLetGoMs);
}

QString PortwayService::OnQueryServiceInfo() const
{
    return IsRunning() ? QStringLiteral("Portway: ") + info_ : QStringLiteral("Portway: stopped");
}

} // namespace tessel
