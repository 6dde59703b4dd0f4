#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace tessel {

// The relay through which the sessions of a mail server reach their pool:
// each method raises its event with the same arguments and does nothing else.
// Every connection to it must be direct (same thread): MessageReceived
// carries the host's answer back by reference.
class EventProxy : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void ProxEventLog(qint32 MessageType, const QString& Source, const QString& Message);
    void ProxKillServer(qint16 Index);
    // Only the SMTP sessions hand over messages.
    void ProxMessageReceived(const QString& ServerIP, const QString& FromAddress, const QString& ToAddress,
                             const QString& MsgData, const QString& RawData, bool& SafeStored);

signals:
    void EventLog(qint32 MessageType, const QString& Source, const QString& Message);
    void KillServer(qint16 Index);
    void MessageReceived(const QString& ServerIP, const QString& FromAddress, const QString& ToAddress,
                         const QString& MsgData, const QString& RawData, bool& SafeStored);
};

} // namespace tessel
