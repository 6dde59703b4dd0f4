#pragma once

#include "drawbox/serverhandler/serverhandler.h"

namespace tessel {

// The SMTP server's pool: SMTP sessions, the client address filter, and the
// mail domain named in its "listening" line.
class SmtpServerHandler : public ServerHandler {
    Q_OBJECT

public:
    explicit SmtpServerHandler(QObject* parent = nullptr);

    // Entries separated by ";" (see addressfilter.h); empty admits everyone.
    const QString& AcceptAddresses() const { return acceptAddresses_; }
    void SetAcceptAddresses(const QString& value) { acceptAddresses_ = value; }

    // Given to each new session: refuse recipients outside MyDomain.
    bool AuthDomain() const { return authDomain_; }
    void SetAuthDomain(bool value) { authDomain_ = value; }

protected:
    frmServer* CreateSession() override;
    bool AdmitsClient(const QString& RemoteHostIP) const override;
    QString ListeningMessage(quint16 PortNumber) const override;

private:
    QString acceptAddresses_;
    bool authDomain_ = false;
};

} // namespace tessel
