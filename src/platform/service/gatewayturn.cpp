/*
 * Decides when a service may claim work and send it, by holding a database lock. MayClaim is the
 * regular entry: it takes or confirms the lock, starts the watch and the renewal timer, and logs
 * only when the state in was_ changes. With a lease, MaySend relies on a recent confirmation and
 * otherwise asks again through Renew, which the timer and the socket watch also use. A failed
 * renewal ends in Lose, which stops both and calls the lost_ handler.
 */
#include "platform/service/gatewayturn.h"

#include <utility>

#include <QSocketNotifier>
#include <QTimer>

namespace tessel::service {

GatewayTurn::GatewayTurn(GatewayLock::Service service, QString displayName, QString what, Log log,
                         QString connection)
    : lock_(service, std::move(connection)), displayName_(std::move(displayName)), what_(std::move(what)),
      log_(std::move(log))
{
}

GatewayTurn::~GatewayTurn()
{
    // Switched off before the members go, so it does not watch a socket that is being closed.
    if (watch_)
        watch_->setEnabled(false);
}

int GatewayTurn::LeaseMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TESSEL_LOCK_LEASE_MS", &ok);
    // Values under 30, or ones that are not numbers, fall back to 15000. The minimum keeps a third
    // of the lease at 10 ms or more.
    return ok && ms >= 30 ? ms : 15000;
}

int GatewayTurn::TakeoverGraceMs() const
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TESSEL_TAKEOVER_GRACE_MS", &ok);
    if (ok && ms >= 0)
        return ms;
    // With the default lease this is 15000 + 5000 = 20000 ms, so an earlier holder's lease has run
    // out with a third to spare.
    return leased_ ? LeaseMs() + LeaseMs() / 3 : 60000;
}

void GatewayTurn::KeepLease()
{
    leased_ = true;
    // With the default lease: checks limited to 5000 ms, idle limit 30000 ms, renewal each 5000
    // ms, so one late renewal does not use up the lease.
    lock_.SetCheckLimit(LeaseMs() / 3);
    lock_.SetIdleLimit(2 * LeaseMs());
    // Only created here. MayClaim starts it when it takes the lock, so KeepLease has to come
    // before that.
    renewal_ = std::make_unique<QTimer>();
    renewal_->setInterval(LeaseMs() / 3);
    QObject::connect(renewal_.get(), &QTimer::timeout, [this] { Renew(); });
}

bool GatewayTurn::GraceOver() const
{
    // False until the lock has been taken once; after that any one of the three reasons ends the
    // wait.
    return taken_.isValid()
           && (lock_.LostOnlyWithItsProcess() || earlierGone_ || taken_.elapsed() >= TakeoverGraceMs());
}

int GatewayTurn::StandbyRetryMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TESSEL_STANDBY_RETRY_MS", &ok);
    return ok && ms > 0 ? ms : 5000;
}

qint64 GatewayTurn::RetryPauseMs(int failures)
{
    constexpr qint64 longest = 5 * 60 * 1000;
    // With the default 5000 ms, failures 1, 2 and 3 give 5, 10 and 20 seconds, and the seventh
    // would give 320 but is cut to 300. The bound on the shift keeps the product within 64 bits.
    return qMin<qint64>(qint64(StandbyRetryMs()) << qBound(0, failures - 1, 16), longest);
}

bool GatewayTurn::MayClaim()
{
    // Started before the question, so that the time the answer takes counts against the lease.
    QElapsedTimer asked;
    asked.start();
    // The lock's own traffic on this socket would otherwise set the notifier off.
    if (watch_)
        watch_->setEnabled(false);
    const GatewayLock::State state = lock_.Hold();
    // Runs before the switch, so a lock lost and retaken within one call is logged first as lost,
    // then as taken over.
    if (!lock_.LostWhy().isEmpty())
        NoteLost();
    if (state != GatewayLock::State::Held) {
        Unwatch();
        if (renewal_)
            renewal_->stop();
    }
    switch (state) {
    case GatewayLock::State::Held:
        confirmed_ = asked;
        // A fresh take starts the grace period anew and needs a new notifier for the new session's
        // socket.
        if (lock_.JustTaken()) {
            taken_.start();
            earlierGone_ = lock_.EarlierHolderGone();
            Watch();
            if (renewal_)
                renewal_->start();
        } else if (watch_) {
            watch_->setEnabled(true);
        }
        if (!lock_.Ended().isEmpty() && lock_.EndedItsOwn())
            log_(4, QStringLiteral("%1 ended a session that it had left itself on the database server (%2), "
                                   "which still held its lock.").arg(what_, lock_.Ended()));
        else if (!lock_.Ended().isEmpty())
            log_(4, QStringLiteral("%1 found its lock held by a session of this installation that is gone (%2); that "
                                   "session was ended.").arg(what_, lock_.Ended()));
        // A first take at start-up, with nothing lost before, stays silent.
        if (was_ == Was::Waiting || was_ == Was::WaitingOnOwnId || was_ == Was::Unavailable
            || (was_ == Was::Nothing && !lock_.LostWhy().isEmpty())) {
            const QString note = QStringLiteral("%1 holds its lock in the database now and takes over the work.").arg(what_);
            // Kept until TookOver confirms that the work really started.
            if (deferTakeoverNote_)
                takeoverNote_ = note;
            else
                log_(5, note);
        }
        if (lock_.JustTaken() && !lock_.Why().isEmpty())
            log_(4, QStringLiteral("%1 holds its lock in the database, but %2").arg(what_, lock_.Why()));
        was_ = Was::Held;
        return true;
    case GatewayLock::State::HeldElsewhere:
        if (lock_.HeldUnderOwnId()) {
            // Logged on entering this state only, not at each retry.
            if (was_ != Was::WaitingOnOwnId)
                log_(2, QStringLiteral("%1 finds its lock held under this installation's own id by another machine, "
                                       "by a container on this one, or by this one before it started again (%2). "
                                       "A copy of this installation's "
                                       "home needs an id of its own: remove installation.id from the copy's home "
                                       "before it starts. %1 claims no work while that one holds the lock.")
                            .arg(what_, lock_.Holder().isEmpty() ? QStringLiteral("its name cannot be read")
                                                                 : lock_.Holder()));
            was_ = Was::WaitingOnOwnId;
            return false;
        }
        if (was_ != Was::Waiting)
            log_(5, QStringLiteral("A previous instance of the %1 has been detected. Please wait... %2 claims no work "
                                   "while another installation on this database (%3) holds its lock, and takes over "
                                   "when it is gone.")
                        .arg(displayName_, what_,
                             lock_.Holder().isEmpty() ? QStringLiteral("whose name cannot be read") : lock_.Holder()));
        was_ = Was::Waiting;
        return false;
    case GatewayLock::State::Unavailable:
        // A refused file stays refused until someone mends it: an error.
        if (was_ != Was::Unavailable && lock_.FileRefused())
            log_(2, QStringLiteral("%1 cannot take its lock in the database, and claims no work until the file is "
                                   "mended; it goes on by itself then. %2")
                        .arg(what_, lock_.Why()));
        else if (was_ != Was::Unavailable)
            log_(3, QStringLiteral("%1 cannot take its lock in the database (%2); it claims no work until it can.")
                        .arg(what_, lock_.Why()));
        was_ = Was::Unavailable;
        return false;
    }
    return false;
}

bool GatewayTurn::MaySend()
{
    if (!leased_)
        return true;
    if (!lock_.IsHeld())
        return false;
    // A confirmation younger than the lease saves a question to the database for each send.
    if (lock_.LostOnlyWithItsProcess() || (confirmed_.isValid() && confirmed_.elapsed() < LeaseMs()))
        return true;
    return Renew();
}

bool GatewayTurn::Renew()
{
    if (!lock_.IsHeld())
        return false;
    QElapsedTimer asked;
    asked.start();
    if (watch_)
        watch_->setEnabled(false);
    if (lock_.Verify()) {
        confirmed_ = asked;
        if (watch_)
            watch_->setEnabled(true);
        return true;
    }
    // Verify could not confirm the lock, so it counts as lost.
    Lose();
    return false;
}

void GatewayTurn::Lose()
{
    Unwatch();
    if (renewal_)
        renewal_->stop();
    NoteLost();
    // Called last, so the handler finds the watch and timer stopped and the loss already logged.
    if (lost_)
        lost_();
}

void GatewayTurn::Release()
{
    Unwatch();
    if (renewal_)
        renewal_->stop();
    lock_.Release();
    // Given up on purpose: with was_ no longer Held, the next MayClaim logs no loss, and lost_ is
    // not called.
    was_ = Was::Nothing;
}

void GatewayTurn::Unwatch()
{
    if (!watch_)
        return;
    // Disabling works at once, while the deletion waits for the event loop; no signal can come in
    // between.
    watch_->setEnabled(false);
    // It may be the one whose signal runs now.
    watch_.release()->deleteLater();
}

void GatewayTurn::TookOver()
{
    // A takeover that failed and was released keeps its note for the try that works.
    if (!takeoverNote_.isEmpty())
        log_(5, std::exchange(takeoverNote_, QString()));
}

void GatewayTurn::NoteLost()
{
    // Lose and the next MayClaim may both report the same loss; only the first finds Held and logs
    // it.
    if (was_ != Was::Held)
        return;
    log_(3, QStringLiteral("%1 lost its lock in the database (%2); it claims no work until it holds it again.")
                .arg(what_, lock_.LostWhy()));
    was_ = Was::Nothing;
}

void GatewayTurn::Watch()
{
    Unwatch();
    const int socket = lock_.SessionSocket();
    // Without a handler to tell, or a socket to watch, a loss is noticed only by MayClaim or a
    // renewal.
    if (!lost_ || socket < 0)
        return;
    watch_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    // Renew disables this notifier before it asks, so the reply does not trigger it again.
    QObject::connect(watch_.get(), &QSocketNotifier::activated, [this] { OnSessionActivity(); });
}

void GatewayTurn::OnSessionActivity()
{
    // The idle session hears from the server only when it ends it (or
    // with a notice): which one is for the lock itself to say.
    Renew();
}

} // namespace tessel::service
