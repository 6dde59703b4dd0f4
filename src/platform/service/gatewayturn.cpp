#include "platform/service/gatewayturn.h"

#include <utility>

#include <QSocketNotifier>

namespace tessel::service {

GatewayTurn::GatewayTurn(GatewayLock::Service service, QString displayName, QString what, Log log,
                         QString connection)
    : lock_(service, std::move(connection)), displayName_(std::move(displayName)), what_(std::move(what)),
      log_(std::move(log))
{
}

GatewayTurn::~GatewayTurn() = default;

int GatewayTurn::TakeoverGraceMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TESSEL_TAKEOVER_GRACE_MS", &ok);
    return ok && ms >= 0 ? ms : 60000;
}

bool GatewayTurn::GraceOver() const
{
    return taken_.isValid() && (lock_.LostOnlyWithItsProcess() || taken_.elapsed() >= TakeoverGraceMs());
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
    if (!lock_.LostWhy().isEmpty())
        NoteLost();
    if (state != GatewayLock::State::Held)
        watch_.reset();
    switch (state) {
    case GatewayLock::State::Held:
        if (lock_.JustTaken()) {
            taken_.start();
            Watch();
        }
        if (!lock_.Ended().isEmpty())
            log_(4, QStringLiteral("%1 found its lock held by a session of this installation that is gone (%2); that "
                                   "session was ended.").arg(what_, lock_.Ended()));
        if (was_ == Was::Waiting || was_ == Was::Unavailable || (was_ == Was::Nothing && !lock_.LostWhy().isEmpty())) {
            const QString note = QStringLiteral("%1 holds its lock in the database now and takes over the work.").arg(what_);
            if (deferTakeoverNote_)
                takeoverNote_ = note;
            else
                log_(5, note);
        }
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
    watch_.reset();
    lock_.Release();
    was_ = Was::Nothing;
}

void GatewayTurn::TookOver()
{
    // A takeover that failed and was released keeps its note for the try that works.
    if (!takeoverNote_.isEmpty())
        log_(5, std::exchange(takeoverNote_, QString()));
}

void GatewayTurn::NoteLost()
{
    if (was_ != Was::Held)
        return;
    log_(3, QStringLiteral("%1 lost its lock in the database (%2); it claims no work until it holds it again.")
                .arg(what_, lock_.LostWhy()));
    was_ = Was::Nothing;
}

void GatewayTurn::Watch()
{
    watch_.reset();
    const int socket = lock_.SessionSocket();
    if (!lost_ || socket < 0)
        return;
    watch_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    QObject::connect(watch_.get(), &QSocketNotifier::activated, [this] { OnSessionActivity(); });
}

void GatewayTurn::OnSessionActivity()
{
    // The idle session hears from the server only when it ends it (or
    // with a notice): which one is for the lock itself to say.
    if (lock_.Verify())
        return;
    watch_.release()->deleteLater();
    NoteLost();
    if (lost_)
        lost_();
}

} // namespace tessel::service
