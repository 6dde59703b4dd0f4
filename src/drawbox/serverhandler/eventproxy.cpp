#include "drawbox/serverhandler/eventproxy.h"

namespace tessel {

void EventProxy::ProxEventLog(qint32 MessageType, const QString& Source, const QString& Message)
{
    emit EventLog(MessageType, Source, Message);
}

void EventProxy::ProxKillServer(qint16 Index)
{
    emit KillServer(Index);
}

void EventProxy::ProxMessageReceived(const QString& ServerIP, const QString& FromAddress, const QString& ToAddress,
                                     const QString& MsgData, const QString& RawData, bool& SafeStored)
{
    emit MessageReceived(ServerIP, FromAddress, ToAddress, MsgData, RawData, SafeStored);
}

} // namespace tessel
