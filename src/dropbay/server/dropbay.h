#pragma once

#include "drawbox/serverhandler/eventproxy.h"
#include "drawbox/serverhandler/mailserver.h"

#include <QString>

#include <functional>

namespace tessel {

class SmtpServerHandler;

// The SMTP server through which users' mail clients hand mail to the system.
// The host sets the properties, calls StartListening, and answers each
// MessageReceived by setting SafeStored once it has stored the message: only
// then does the client get "250". Everything else the server has to say
// comes as EventLog. The properties reach the pool at StartListening only.
// A session is closed at the second tick of its connection timer.
//
// MessageReceived must be handled through a direct connection (same thread):
// SafeStored is the host's answer, or the host takes DeferStored in the
// handler and answers through it once the message is stored; the session
// reads nothing more of its client until then.
class Dropbay : public MailServer {
    Q_OBJECT

public:
    explicit Dropbay(QObject* parent = nullptr);

    bool AuthDomain() const { return authDomain_; }
    void SetAuthDomain(bool value) { authDomain_ = value; }

    // Ports 1 to 65535. False after a reported failure.
    bool StartListening(qint32 PortNumber);
    bool StopListening();

    // Only inside a MessageReceived handler: SafeStored is answered later by
    // calling the answer returned (once); its ReplyStored may send the
    // client's "250" earlier, from another thread. Elsewhere it is empty.
    StoreAnswer DeferStored();

signals:
    void MessageReceived(const QString& MsgDate, const QString& ServerIP, const QString& MsgID,
                         const QString& ContentType, const QString& FromAddress, const QString& FromName,
                         const QString& ToAddress, const QString& Subject, const QString& Body,
                         const QString& RawData, bool& SafeStored);

private:
    Dropbay(SmtpServerHandler* pool, QObject* parent);
    void OnPoolMessageReceived(const QString& ServerIP, const QString& FromAddress, const QString& ToAddress,
                               const QString& MsgData, const QString& RawData, bool& SafeStored);
    void LogReceived(const QString& FromAddress, const QString& ServerIP);

    // The message being handed over, while its handler runs.
    struct Offered {
        QString FromAddress;
        QString ServerIP;
    };
    const Offered* offered_ = nullptr;

    SmtpServerHandler* pool_;
    bool authDomain_ = false;
};

} // namespace tessel
