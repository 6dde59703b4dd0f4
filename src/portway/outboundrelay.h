#pragma once

#include "platform/service/gatewayturn.h"
#include "platform/wake/wakeup.h"
#include "portway/portwaysettings.h"

#include <QObject>
#include <QList>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace tessel {

class DataAccess;
class DataHandler;

// Hands e-mail for users (outbound gateway items) to the upstream SMTP server
// with Sendrel, every PollingOut seconds. A pass claims a batch of due items
// in one commit, sends them with no transaction open, and writes each
// message's result in a commit of its own before the next leaves: a taken
// item leaves the queue; recipients refused for a while (4xx, no answer)
// stay in it alone and wait for a retry (dead after five attempts);
// recipients refused for good (5xx) get a non-delivery report to the sender,
// or none, as DiscardNonDelivery says, and leave it; an untried item goes
// back to waiting. A result that cannot be stored ends the pass; it is kept
// and stored before anything is claimed, sent or given back, also by a relay
// restarted in the same process. Only the message on the wire when the
// process was killed can go out twice; everything else goes out once.
// Nothing is claimed or given back unless the relay holds its lock in the
// database: while another installation's relay on the same database holds
// it, this one stands by.
class OutboundRelay : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(qint32 messageType, const QString& message)>;

    static constexpr int kBatch = 50;
    static constexpr int kRetryMinutes = 5;
    static constexpr int kFirstStoreRetryMs = 1000;
    static constexpr int kNestedRetryMs = 20;

    OutboundRelay(const PortwaySettings& settings, Log log, QObject* parent = nullptr);
    ~OutboundRelay() override;

    // Passes every PollingOut seconds; the first gives items left claimed by
    // a killed relay back.
    void Start();
    // Takes effect at the base loop: a running pass stops after its current
    // message and gives the rest back. Results not yet stored get one more
    // try here; the lock is kept while they are unstored.
    void Stop();

    // One pass now; for tests. False when it could not run (another pass, or
    // called from a nested wait).
    bool RunPass();

signals:
    void EventLog(QString DateTime, int MessageType, QString Source, QString Message);

private:
    struct Item;
    struct UnstoredResults;

    // Results of a pass whose commit failed. They outlive the relay, so
    // that one started again in this process stores them before it gives
    // claimed items back.
    static UnstoredResults& Unstored();

    void Pass();
    void OnWoken();
    bool Release(const QString& token);
    bool StoreUnstored();
    bool StoreResults(const QList<Item>& items, const QString& token, bool giveBack);
    void ReleaseTurnOnceStored();
    bool WriteReport(DataHandler& data, const Item& item);
    static bool HasSenderToTell(const QString& from);

    PortwaySettings settings_;
    Log log_;
    std::unique_ptr<DataAccess> data_;
    QTimer timer_;
    QTimer storeRetry_;
    // A wake-up from the rules host brings the next pass forward; those
    // that come during a pass make one more at most.
    wake::Listener wakeups_{wake::Program::MailGateway};
    QTimer wakeTimer_;
    bool woken_ = false;
    int storeRetryMs_ = kFirstStoreRetryMs;
    service::GatewayTurn turn_;
    // Another installation's relay holds the lock: tries at its own pace.
    bool standby_ = false;
    bool releaseOwed_ = false;
    bool passing_ = false;
    bool stopping_ = false;
    bool upstreamDownLogged_ = false;
};

} // namespace tessel
