#pragma once

#include "platform/data/gatewaylock.h"

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace tessel::service {

// A service's turn at its database's work: it claims work only while it
// holds its gateway lock (gatewaylock.h). Another installation's same
// service holding it makes this one a standby that tries again now and
// then, on the previous-instance path, and takes over once the other is
// gone. Each change is logged once. A holder that can no longer show that it
// holds the lock stops at once: the lock's session is watched, and told to
// the service the moment it ends. A service that sends keeps a lease besides:
// it renews the lock on a timer and hands work on only while its last
// confirmed check is younger than the lease, since a holder cut off from the
// server (or hung) may not learn its loss before another takes over.
class GatewayTurn {
public:
    using Log = std::function<void(qint32 type, const QString& message)>;

    // How long a standby waits between its tries: 5 seconds, or
    // TESSEL_STANDBY_RETRY_MS (tests).
    static int StandbyRetryMs();
    // How long a standby waits after FAILURES takeovers in a row failed
    // (1 or more): StandbyRetryMs, doubling with each, 5 minutes at most.
    static qint64 RetryPauseMs(int failures);
    // How long a holder that keeps a lease may go on sending after its last
    // confirmed check of the lock: 15 seconds, or TESSEL_LOCK_LEASE_MS
    // (tests). Its checks run every third of it and wait that long at most;
    // the server ends a lock session silent for two leases.
    static int LeaseMs();
    // How long a new holder leaves the work that an earlier holder claimed
    // before giving it back: with a lease, the earlier holder's lease and the
    // check that may end it (lease and a third); without, 60 seconds, longer
    // than a holder takes to see its loss and end the send it is in. Or
    // TESSEL_TAKEOVER_GRACE_MS (tests).
    int TakeoverGraceMs() const;

    // DISPLAYNAME as the Router names the service ("Arbiter"); WHAT the
    // part that claims ("The rules host").
    GatewayTurn(GatewayLock::Service service, QString displayName, QString what, Log log,
                QString connection = QString());
    ~GatewayTurn();
    GatewayTurn(const GatewayTurn&) = delete;
    GatewayTurn& operator=(const GatewayTurn&) = delete;

    // LOST is called from the event loop as soon as the lock is found lost
    // while held, between the service's own questions; the service stops
    // claiming and sending then.
    void OnLost(std::function<void()> lost) { lost_ = std::move(lost); }

    // The service sends: it keeps a lease (before the first MayClaim).
    void KeepLease();
    // Whether the service may claim work now.
    bool MayClaim();
    // Whether the service may hand work to a sender now: with a lease, its
    // last confirmed check is younger than it, or one made now (within its
    // time limit) confirms it. False once the lock is found lost (and LOST
    // told).
    bool MaySend();
    // Whether the last MayClaim took the lock anew: work that a holder that
    // is gone left claimed may be given back now, and only now.
    bool JustTaken() const { return lock_.JustTaken(); }
    // Whether the grace after the last take is over: whatever was claimed
    // before it is no longer in the hands of a holder that still works. No
    // grace where the lock goes only with its holder's process, nor after a
    // holder that was a process of this very home that is gone.
    bool GraceOver() const;
    // Lets the lock go (a stop); the next MayClaim takes it again.
    void Release();

    // For a service whose takeover can still fail once it holds the lock:
    // "takes over the work" is logged by TookOver, once the takeover has
    // worked, and not by MayClaim.
    void DeferTakeoverNote() { deferTakeoverNote_ = true; }
    void TookOver();

private:
    enum class Was { Nothing, Held, Waiting, WaitingOnOwnId, Unavailable };

    void NoteLost();
    void Watch();
    // The watch's socket is closed with the session: silenced before
    // anything that may let the lock go.
    void Unwatch();
    void OnSessionActivity();
    // A check of the lock held; a loss stops the watch and the renewals and
    // is told to the service.
    bool Renew();
    void Lose();

    GatewayLock lock_;
    QString displayName_;
    QString what_;
    Log log_;
    Was was_ = Was::Nothing;
    bool deferTakeoverNote_ = false;
    QString takeoverNote_; // held back until TookOver
    std::function<void()> lost_;
    std::unique_ptr<QSocketNotifier> watch_;
    QElapsedTimer taken_;
    bool earlierGone_ = false;
    bool leased_ = false;
    std::unique_ptr<QTimer> renewal_;
    // When the last check that confirmed the lock was asked.
    QElapsedTimer confirmed_;
};

} // namespace tessel::service
