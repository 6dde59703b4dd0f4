#include "drawbox/serverhandler/eventproxy.h"

#include <utility>

namespace tessel {

void EventProxy::ProxEventLog(qint32 MessageType, const QString& Source, const QString& Message)
{
    emit EventLog(MessageType, Source, Message);
}

void EventProxy::ProxKillServer(qint16 Index)
{
    emit KillServer(Index);
}

bool EventProxy::ProxMessageReceived(const QString& ServerIP, const QString& FromAddress, const QString& ToAddress,
                                     const QString& MsgData, const QString& RawData, bool& SafeStored,
                                     StoreAnswer Later)
{
    // Handlers do not wait, but one that runs the event loop must not see
    // its caller's answer as its own.
    auto outerLater = std::exchange(later_, std::move(Later));
    const bool outerDeferred = std::exchange(deferred_, false);
    emit MessageReceived(ServerIP, FromAddress, ToAddress, MsgData, RawData, SafeStored);
    const bool deferred = std::exchange(deferred_, outerDeferred);
    later_ = std::move(outerLater);
    return deferred;
}

StoreAnswer EventProxy::DeferStored()
{
    if (!later_)
        return {};
    deferred_ = true;
    return std::exchange(later_, {});
}

} // namespace tessel
