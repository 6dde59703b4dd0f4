#pragma once

#include "drawbox/serverhandler/serverhandler.h"

namespace tessel {

// The SMTP server's pool: SMTP sessions, the client address filter, and the
// mail domain named in its "listening" line.
class SmtpServerHandler : public ServerHandler {
    Q_OBJECT

public:
    explicit SmtpServerHandler(QObject* parent = nullptr);

    // Given to each new session: refuse recipients outside MyDomain.
    bool AuthDomain() const { return authDomain_; }
    void SetAuthDomain(bool value) { authDomain_ = value; }

protected:
    frmServer* CreateSession() override;
    QString BusyReply() const override;
    QString ListeningMessage(quint16 PortNumber) const override;

private:
    bool authDomain_ = false;
};

} // namespace tessel
