/*
 * Runs the rules host under a supervisor's start and stop calls. Starting takes the installation
 * lock before it creates the ArbiterService, whose log lines leave through RaiseEventLog. The stop
 * call and the destructor both go through StopPasses, which ends the passes before it lets the
 * lock go.
 */
#include "arbiter/arbitercomponent.h"

#include "arbiter/arbiterservice.h"
#include "arbiter/instancelock.h"
#include "platform/service/instancelock.h"

namespace tessel {

namespace {
// A host that is still ending elsewhere gets a moment to let go.
constexpr int kLetGoMs = 5000;
} // namespace

ArbiterComponent::ArbiterComponent() : ServiceComponent(QStringLiteral("Arbiter")) {}

ArbiterComponent::~ArbiterComponent()
{
    StopPasses();
}

void ArbiterComponent::StopPasses()
{
    if (!service_)
        return;
    service_->Stop();
    // Deletion is left to the event loop: a stop that arrives from within a pass returns into
    // ArbiterService::OnTimer, which still reads its members.
    service_->deleteLater();
    service_ = nullptr;
    lock_.reset();
}

bool ArbiterComponent::OnStartService()
{
    if (IsRunning())
        return true;
    lock_ = LockForStart(kArbiterLockName, kLetGoMs, RuleHost::kSource, QStringLiteral("Arbiter"));
    if (!lock_)
        return false;
    service_ = new ArbiterService([this](qint32 type, const QString& source, const QString& message) {
        RaiseEventLog(type, source, message);
    });
    service_->Start();
    SetRunning(true);
    RaiseEventLog(5, RuleHost::kSource, QStringLiteral("Rules host service started"));
    return true;
}

bool ArbiterComponent::OnStopService()
{
    StopPasses();
    // Read before the flag is cleared, so that a stop without a start logs nothing.
    const bool wasRunning = IsRunning();
    SetRunning(false);
    if (wasRunning)
        RaiseEventLog(5, RuleHost::kSource, QStringLiteral("Rules host service stopped"));
    return true;
}

void ArbiterComponent::OnCheckPrevInstance()
{
    service::CheckInstanceLock(kArbiterLockName, QStringLiteral("Arbiter"), kLetGoMs);
}

QString ArbiterComponent::OnQueryServiceInfo() const
{
    if (!IsRunning() || !service_)
        return QStringLiteral("Arbiter: stopped");
    return QStringLiteral("Arbiter: polling every %1 ms").arg(service_->Host().Settings().PollingMs);
}

} // namespace tessel
