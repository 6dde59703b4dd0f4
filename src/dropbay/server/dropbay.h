#pragma once

#include "drawbox/serverhandler/mailserver.h"

#include <QString>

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
// SafeStored is the host's answer.
class Dropbay : public MailServer {
    Q_OBJECT

public:
    explicit Dropbay(QObject* parent = nullptr);

    bool AuthDomain() const { return authDomain_; }
    void SetAuthDomain(bool value) { authDomain_ = value; }

    // Ports 1 to 65535. False after a reported failure.
    bool StartListening(qint32 PortNumber);
    bool StopListening();

signals:
    void MessageReceived(const QString& MsgDate, const QString& ServerIP, const QString& MsgID,
                         const QString& ContentType, const QString& FromAddress, const QString& FromName,
                         const QString& ToAddress, const QString& Subject, const QString& Body,
                         const QString& RawData, bool& SafeStored);

private:
    Dropbay(SmtpServerHandler* pool, QObject* parent);
    void OnPoolMessageReceived(const QString& ServerIP, const QString& FromAddress, const QString& ToAddress,
                               const QString& MsgData, const QString& RawData, bool& SafeStored);

    SmtpServerHandler* pool_;
    bool authDomain_ = false;
};

} // namespace tessel
