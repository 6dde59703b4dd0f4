#include "platform/rpc/noticeoutlet.h"

#include "platform/rpc/serverobject.h"

namespace tessel::rpc {

NoticeOutlet::NoticeOutlet(ServerObject& owner, BurstEnded burstEnded)
    : NoticeOutlet(owner, Limits{}, std::move(burstEnded))
{
}

NoticeOutlet::NoticeOutlet(ServerObject& owner, Limits limits, BurstEnded burstEnded)
    : owner_(owner), limits_(limits), burstEnded_(std::move(burstEnded)),
      self_(std::make_shared<NoticeOutlet*>(this))
{
}

NoticeOutlet::~NoticeOutlet()
{
    *self_ = nullptr;
}

bool NoticeOutlet::hasRoom(int outstandingLimit, qint64 bytesLimit) const
{
    return outstanding_ < outstandingLimit && owner_.unsentBytes() < bytesLimit;
}

NoticeOutlet::Result NoticeOutlet::raise(const QString& name, const QCborArray& args)
{
    if (!owner_.hasClient())
        return Result::NoClient;
    if (!hasRoom(limits_.maxOutstanding, limits_.maxUnsentBytes)) {
        ++missed_;
        return Result::Missed;
    }
    std::weak_ptr<NoticeOutlet*> self = self_;
    const bool sent = owner_.emitNotice(name, args, limits_.answerTimeoutMs, [self](bool answered) {
        if (const auto outlet = self.lock(); outlet && *outlet)
            (*outlet)->settled(answered);
    });
    if (!sent)
        return owner_.hasClient() ? (++missed_, Result::Missed) : Result::NoClient;
    ++outstanding_;
    return Result::Sent;
}

void NoticeOutlet::settled(bool answered)
{
    --outstanding_;
    // A time-out frees its place but says nothing about the client catching
    // up; only an answer with half the room free again ends a burst.
    if (!answered || missed_ == 0 || !hasRoom(limits_.maxOutstanding / 2 + 1, limits_.maxUnsentBytes / 2))
        return;
    const qint64 missed = std::exchange(missed_, 0);
    if (burstEnded_)
        burstEnded_(missed);
}

} // namespace tessel::rpc
