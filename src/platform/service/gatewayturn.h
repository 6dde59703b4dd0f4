#pragma once

#include "platform/data/gatewaylock.h"

#include <QString>
#include <QtGlobal>

#include <functional>

namespace tessel::service {

// A service's turn at its database's work: it claims work only while it
// holds its gateway lock (gatewaylock.h). Another installation's same
// service holding it makes this one a standby that tries again now and
// then, on the previous-instance path, and takes over once the other is
// gone. Each change is logged once.
class GatewayTurn {
public:
    using Log = std::function<void(qint32 type, const QString& message)>;

    // How long a standby waits between its tries: 5 seconds, or
    // TESSEL_STANDBY_RETRY_MS (tests).
    static int StandbyRetryMs();

    // DISPLAYNAME as the Router names the service ("Arbiter"); WHAT the
    // part that claims ("The rules host").
    GatewayTurn(GatewayLock::Service service, QString displayName, QString what, Log log,
                QString connection = QString());

    // Whether the service may claim work now.
    bool MayClaim();
    // Whether the last MayClaim took the lock anew: work that a holder that
    // is gone left claimed may be given back now, and only now.
    bool JustTaken() const { return lock_.JustTaken(); }
    // Lets the lock go (a stop); the next MayClaim takes it again.
    void Release();

private:
    enum class Was { Nothing, Held, Waiting, Unavailable };

    GatewayLock lock_;
    QString displayName_;
    QString what_;
    Log log_;
    Was was_ = Was::Nothing;
};

} // namespace tessel::service
