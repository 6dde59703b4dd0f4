#include "arbiter/arbiterservice.h"

namespace tessel {

ArbiterService::ArbiterService(RuleHost::Log log, QObject* parent) : QObject(parent), host_(std::move(log))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ArbiterService::OnTimer);
}

void ArbiterService::Start()
{
    running_ = true;
    timer_.start(0);
}

void ArbiterService::Stop()
{
    running_ = false;
    timer_.stop();
}

void ArbiterService::OnTimer()
{
    if (!running_ || inPass_)
        return;
    inPass_ = true;
    const RuleHost::PassResult result = host_.RunPass();
    inPass_ = false;
    emit PassDone(result);
    if (!running_)
        return;
    const bool again = result.moreWaiting && (result.inboundRemoved > 0 || result.outboundRemoved > 0);
    timer_.start(again ? 0 : host_.Settings().PollingMs);
}

} // namespace tessel
