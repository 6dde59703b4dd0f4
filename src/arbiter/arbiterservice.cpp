#include "arbiter/arbiterservice.h"

#include "platform/home/folderchanges.h"

#include <algorithm>
#include <utility>

namespace tessel {

ArbiterService::ArbiterService(RuleHost::Log log, QObject* parent)
    : QObject(parent), log_(log), host_(log),
      turn_(GatewayLock::Service::RulesHost, QStringLiteral("Arbiter"), QStringLiteral("The rules host"),
            [log](qint32 type, const QString& message) {
                if (log)
                    log(type, RuleHost::kSource, message);
            })
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ArbiterService::OnTimer);
    connect(&wakeups_, &wake::Listener::woken, this, &ArbiterService::OnWoken);
    // Behind a silent path the lock's session may be ended on the server
    // and another installation's rules host take over: this one's pass
    // commits only while its lease holds.
    turn_.KeepLease();
    host_.SetMayCommit([this] { return turn_.MaySend(); });
    // Wake-ups bring no pass forward until the lock is held again.
    turn_.OnLost([this] { standby_ = true; });
}

void WakeAfterPass(const RuleHost::PassResult& result)
{
    // Either queue's rules may make both: SMS (replies, the user's mail) and
    // mail (the user's SMS, notices to senders). A wake-up costs the waker
    // and the woken a switch each: only those with new work get one.
    if (result.wakeTransport)
        wake::notify(wake::Program::Transport);
    if (result.wakeMailGateway)
        wake::notify(wake::Program::MailGateway);
}

void ArbiterService::Start()
{
    running_ = true;
    QString problem;
    if (!wakeups_.listen(problem) && log_)
        log_(4, RuleHost::kSource,
             QStringLiteral("Wake-ups cannot be received (%1); new items are found at each poll only.").arg(problem));
    timer_.start(0);
}

void ArbiterService::Stop()
{
    running_ = false;
    timer_.stop();
    wakeups_.close();
    // A standby elsewhere may take over.
    turn_.Release();
    standby_ = false;
}

void ArbiterService::OnWoken()
{
    // A standby tries the lock at its own pace, whatever others store.
    if (!running_ || standby_)
        return;
    if (inPass_) {
        wokenInPass_ = true;
        return;
    }
    const int due = timer_.isActive() ? timer_.remainingTime() : -1;
    if (const int delay = wake::passDelayOnWake(due); delay != due)
        timer_.start(delay);
}

void ArbiterService::OnTimer()
{
    if (!running_ || inPass_)
        return;
    RuleHost::PassResult result;
    {
        // The lock's check and the pass read the folders' changes once.
        const home::FolderChangeScope foldersAtStart;
        standby_ = !turn_.MayClaim();
        if (standby_) {
            timer_.start(service::GatewayTurn::StandbyRetryMs());
            return;
        }
        inPass_ = true;
        result = host_.RunPass();
        inPass_ = false;
    }
    WakeAfterPass(result);
    emit PassDone(result);
    if (!running_)
        return;
    const bool more = result.moreWaiting && (result.inboundRemoved > 0 || result.outboundRemoved > 0);
    // The pass held the event loop: notices sent meanwhile still wait.
    const bool woken = std::exchange(wokenInPass_, false) || wakeups_.takePending();
    timer_.start(more ? 0 : woken ? std::min(wake::kGatherMs, host_.Settings().PollingMs) : host_.Settings().PollingMs);
}

} // namespace tessel
