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

    // Starts the SMTP server with the settings, and for outbound mail either
    // the POP3 server or, when OutboundService is on, the outbound relay;
    // false, with all stopped, when a server cannot listen.
    bool Start(const PortwaySettings& settings);

    // Stops the relay and both servers; the POP3 sessions give back what they held.
    // SMTP clients whose mail is being committed get their answer first.
    void Stop();

    // For an owner that goes before this object can: stops it, raises
    // nothing through Log from then on, and deletes it once control is
    // back at the event loop (a relay pass may be on the stack).
    void Release();

    // How long a stop waits for the mail being committed.
    static constexpr int kStopWaitMs = 10000;

    // Inside the SMTP server's MessageReceived handler: stores one received
    // message as an inbound gateway item, and answers the session through
    // the server's deferred answer once it is stored (committed with the
    // messages that arrived with it) or refused; the client's "250" waits
    // for that. A non-delivery report (null reverse path) is dropped with a
    // log line unless DiscardNonDelivery routes it: true at once then.
    bool StoreMessage(const QString& MsgDate, const QString& ServerIP, const QString& MsgID,
                      const QString& ContentType, const QString& FromAddress, const QString& FromName,
                      const QString& ToAddress, const QString& Subject, const QString& Body);

    static const QString kSource;

private:
    void Write(qint32 MessageType, const QString& Message);
    void Raise(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message);

    Log log_;
    std::unique_ptr<DataHandler> data_;
    Dropbay* smtp_ = nullptr;
    Drawbox* pop3_ = nullptr;
    GroupStore* store_ = nullptr;
    OutboundRelay* relay_ = nullptr;
    bool routeNonDelivery_ = false;
    bool stopped_ = false;
};

} // namespace tessel
