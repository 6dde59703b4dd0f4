#pragma once

#include "arbiter/rulehost.h"
#include "platform/service/gatewayturn.h"
#include "platform/wake/wakeup.h"

#include <QObject>
#include <QTimer>

namespace tessel {

// Tells the programs that take what a pass made (SMS to send, mail to
// deliver) that there is work: each one the kept writes give work.
void WakeAfterPass(const RuleHost::PassResult& result);

// The rules host as a running service: a pass at every polling interval
// (at once again when a queue held more than one pass takes), always from
// the base event loop. A wake-up from a program that stored work brings
// the pass forward; those that come during a pass make one more at most.
// A pass runs only while the host holds its lock in the database: the rules
// host of another installation on the same database that holds it makes
// this one a standby until it is gone.
class ArbiterService : public QObject {
    Q_OBJECT

public:
    explicit ArbiterService(RuleHost::Log log, QObject* parent = nullptr);

    void Start();
    void Stop();
    bool IsRunning() const { return running_; }

    RuleHost& Host() { return host_; }
    // Whether the last pass found another installation's rules host
    // holding the lock.
    bool StandingBy() const { return standby_; }

signals:
    void PassDone(const RuleHost::PassResult& result);

private:
    void OnTimer();
    void OnWoken();

    RuleHost::Log log_;
    RuleHost host_;
    QTimer timer_;
    wake::Listener wakeups_{wake::Program::RulesHost};
    service::GatewayTurn turn_;
    bool running_ = false;
    bool standby_ = false;
    bool inPass_ = false;
    bool wokenInPass_ = false;
};

} // namespace tessel
