/*
 * Sends notices while the client's unread backlog is small and otherwise counts them as one burst.
 * raise() registers a single call-back per burst, through which unsentFell() ends the burst and
 * reports its count.
 */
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

NoticeOutlet::Result NoticeOutlet::raise(const QString& name, const QCborArray& args)
{
    if (!owner_.hasClient())
        return Result::NoClient;
    if (owner_.unsentBytes() < limits_.maxUnsentBytes && owner_.emitNotice(name, args))
        return Result::Sent;
    if (!owner_.hasClient())
        return Result::NoClient;
    // Only a burst's first miss registers the call-back. With the default limit, notices are held
    // back from 131072 unsent bytes and the burst ends at 65536.
    if (missed_++ == 0) {
        std::weak_ptr<NoticeOutlet*> self = self_;
        owner_.whenUnsentAtMost(limits_.maxUnsentBytes / 2, [self] {
            if (const auto outlet = self.lock(); outlet && *outlet)
                (*outlet)->unsentFell();
        });
    }
    return Result::Missed;
}

void NoticeOutlet::unsentFell()
{
    // Reset before the report, so that a notice missed during it starts a new burst with its own
    // call-back.
    const qint64 missed = std::exchange(missed_, 0);
    if (missed > 0 && burstEnded_)
        burstEnded_(missed);
}

} // namespace tessel::rpc
