#pragma once

#include "arbiter/rulehost.h"

#include <QObject>
#include <QTimer>

namespace tessel {

// The rules host as a running service: a pass at every polling interval
// (at once again when a queue held more than one pass takes), always from
// the base event loop.
class ArbiterService : public QObject {
    Q_OBJECT

public:
    explicit ArbiterService(RuleHost::Log log, QObject* parent = nullptr);

    void Start();
    void Stop();
    bool IsRunning() const { return running_; }

    RuleHost& Host() { return host_; }

signals:
    void PassDone(const RuleHost::PassResult& result);

private:
    void OnTimer();

    RuleHost host_;
    QTimer timer_;
    bool running_ = false;
    bool inPass_ = false;
};

} // namespace tessel
