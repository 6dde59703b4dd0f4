#pragma once

#include "portway/portwaysettings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tessel {

class DataHandler;
class Drawbox;
class Dropbay;
class GroupStore;
class OutboundRelay;

// The mail gateway: hosts the SMTP server, which hands each received message
// over to be stored as an inbound gateway item, and the POP3 server, through
// which users collect their mail drops. Every log line of both servers and
// of the store goes to the log.
class Portway : public QObject {
    Q_OBJECT

public:
    // Where every log entry goes: (DateTime, MessageType, Source, Message).
    using Log = std::function<void(const QString&, qint32, const QString&, const QString&)>;

    explicit Portway(Log log, QObject* parent = nullptr);
    ~Portway() override;

    // Starts both servers with the settings, and the outbound relay when
    // OutboundService is on; false, with all stopped, when either server
    // cannot listen.
    bool Start(const PortwaySettings& settings);

    // Stops the relay and both servers; the POP3 sessions give back what they held.
    void Stop();

    // Stores one received message as an inbound gateway item; true only once
    // it is stored (committed with the messages that arrived with it), which
    // is what the SMTP client's "250" waits for. A non-delivery report (null
    // reverse path) is dropped with a log line unless DiscardNonDelivery
    // routes it.
    bool StoreMessage(const QString& MsgDate, const QString& ServerIP, const QString& MsgID,
                      const QString& ContentType, const QString& FromAddress, const QString& FromName,
                      const QString& ToAddress, const QString& Subject, const QString& Body);

    static const QString kSource;

private:
    void Write(qint32 MessageType, const QString& Message);

    Log log_;
    std::unique_ptr<DataHandler> data_;
    Dropbay* smtp_ = nullptr;
    Drawbox* pop3_ = nullptr;
    GroupStore* store_ = nullptr;
    OutboundRelay* relay_ = nullptr;
    bool routeNonDelivery_ = false;
};

} // namespace tessel
