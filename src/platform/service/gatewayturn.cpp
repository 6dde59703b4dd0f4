#include "platform/service/gatewayturn.h"

namespace tessel::service {

GatewayTurn::GatewayTurn(GatewayLock::Service service, QString displayName, QString what, Log log,
                         QString connection)
    : lock_(service, std::move(connection)), displayName_(std::move(displayName)), what_(std::move(what)),
      log_(std::move(log))
{
}

int GatewayTurn::StandbyRetryMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TESSEL_STANDBY_RETRY_MS", &ok);
    return ok && ms > 0 ? ms : 5000;
}

bool GatewayTurn::MayClaim()
{
    const GatewayLock::State state = lock_.Hold();
    if (!lock_.LostWhy().isEmpty() && was_ == Was::Held) {
        log_(3, QStringLiteral("%1 lost its lock in the database (%2); it claims no work until it holds it again.")
                    .arg(what_, lock_.LostWhy()));
        was_ = Was::Nothing;
    }
    switch (state) {
    case GatewayLock::State::Held:
        if (was_ == Was::Waiting || was_ == Was::Unavailable || (was_ == Was::Nothing && !lock_.LostWhy().isEmpty()))
            log_(5, QStringLiteral("%1 holds its lock in the database now and takes over the work.").arg(what_));
        if (lock_.JustTaken() && !lock_.Why().isEmpty())
            log_(4, QStringLiteral("%1 holds its lock in the database, but other installations cannot learn its "
                                   "name: %2").arg(what_, lock_.Why()));
        was_ = Was::Held;
        return true;
    case GatewayLock::State::HeldElsewhere:
        if (was_ != Was::Waiting)
            log_(5, QStringLiteral("A previous instance of the %1 has been detected. Please wait... %2 claims no work "
                                   "while another installation on this database (%3) holds its lock, and takes over "
                                   "when it is gone.")
                        .arg(displayName_, what_,
                             lock_.Holder().isEmpty() ? QStringLiteral("whose name cannot be read") : lock_.Holder()));
        was_ = Was::Waiting;
        return false;
    case GatewayLock::State::Unavailable:
        if (was_ != Was::Unavailable)
            log_(3, QStringLiteral("%1 cannot take its lock in the database (%2); it claims no work until it can.")
                        .arg(what_, lock_.Why()));
        was_ = Was::Unavailable;
        return false;
    }
    return false;
}

void GatewayTurn::Release()
{
    lock_.Release();
    was_ = Was::Nothing;
}

} // namespace tessel::service
