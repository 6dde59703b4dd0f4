#pragma once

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
// in one commit, sends them with no transaction open, and writes the results
// in one commit: a taken item leaves the queue; recipients refused for a
// while (4xx, no answer) stay in it alone and wait for a retry (dead after
// five attempts); recipients refused for good (5xx) get a non-delivery report
// to the sender, or none, as DiscardNonDelivery says, and leave it; an
// untried item goes back to waiting. Only an item whose pass was killed
// after the server took it and before the commit can go out twice;
// everything else goes out once.
class OutboundRelay : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(qint32 messageType, const QString& message)>;

    static constexpr int kBatch = 50;
    static constexpr int kRetryMinutes = 5;

    OutboundRelay(const PortwaySettings& settings, Log log, QObject* parent = nullptr);
    ~OutboundRelay() override;

    // Gives items left claimed by a killed relay back, then passes every
    // PollingOut seconds.
    void Start();
    // Takes effect at the base loop: a running pass stops after its current
    // message and gives the rest back.
    void Stop();

    // One pass now; for tests. False when it could not run (another pass, or
    // called from a nested wait).
    bool RunPass();

signals:
    void EventLog(QString DateTime, int MessageType, QString Source, QString Message);

private:
    struct Item;

    void Pass();
    void Release(const QString& token);
    void StoreResults(const QList<Item>& items, const QString& token);
    bool WriteReport(DataHandler& data, const Item& item);
    static bool HasSenderToTell(const QString& from);

    PortwaySettings settings_;
    Log log_;
    std::unique_ptr<DataAccess> data_;
    QTimer timer_;
    bool passing_ = false;
    bool stopping_ = false;
    bool upstreamDownLogged_ = false;
};

} // namespace tessel
