#pragma once

#include "drawbox/serverhandler/eventproxy.h"
#include "drawbox/serverhandler/frmserver.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <functional>

class QHostAddress;

namespace tessel {

class ComError;
class EventProxy;
class StreamSocket;
class TcpListener;

// The listener and session pool of a mail server: one listening socket and a
// fixed number of session slots. Each accepted connection gets a session in
// the first free slot; a slot is freed when its session ends. Sessions reach
// the pool through one shared EventProxy; their log lines come out of the
// pool's EventLog with the source "ServerHandler Class".
//
// A mail server derives from it and says how a session is made
// (CreateSession), which clients it admits (AdmitsClient) and what it says
// when it starts listening (ListeningMessage). Everything runs on the
// thread that created the object.
class ServerHandler : public QObject {
    Q_OBJECT

public:
    // Protocol is the name in the log lines: "POP3" or "SMTP".
    explicit ServerHandler(const QString& Protocol, QObject* parent = nullptr);
    ~ServerHandler() override;

    bool IsAlive() const { return true; }

    // Number of slots of the next StartServer; 8 at first.
    qint16 MaxConnections() const { return maxConnections_; }
    void SetMaxConnections(qint16 value) { maxConnections_ = value; }

    // Copied into each new session.
    const QString& MyDomain() const { return myDomain_; }
    void SetMyDomain(const QString& value) { myDomain_ = value; }
    bool ForceDelete() const { return forceDelete_; }
    void SetForceDelete(bool value) { forceDelete_ = value; }

    // Entries separated by ";" (see addressfilter.h); empty admits everyone.
    const QString& AcceptAddresses() const { return acceptAddresses_; }
    void SetAcceptAddresses(const QString& value) { acceptAddresses_ = value; }

    // Tick interval of each new session's connection timer, in ms (60000);
    // tests shorten it.
    int SessionTimerInterval() const { return sessionTimerInterval_; }
    void SetSessionTimerInterval(int ms) { sessionTimerInterval_ = ms; }

    // Sizes the pool and listens on PortNumber (1 to 65535, every address).
    // Reports a port in use, any other failure and a start while already
    // listening, and returns false then. A pool of fewer than one slot cannot
    // be sized: that throws ComError 9.
    bool StartServer(quint16 PortNumber);

    // Stops listening and ends every session without its end-of-session
    // work (each one's Unload runs). Throws ComError 91 when not listening.
    void StopServer();

    // Puts an accepted connection into the first free slot; false when every
    // slot is taken (the caller then closes the connection).
    bool CreateServerInstance(StreamSocket* Request, const QString& RemoteHostIP);

    // Ends the session in slot Index and frees the slot; nothing for an empty
    // slot or an index outside the pool.
    void KillServerInstance(qint16 Index);

    bool IsListening() const;
    quint16 Port() const { return port_; }
    qint16 SlotCount() const { return qint16(slots_.size()); }
    frmServer* Session(qint16 Index) const;

    // The text form of a client address: dotted for IPv4 (also when it came
    // mapped into IPv6), the usual form otherwise.
    static QString ClientAddressText(const QHostAddress& address);

    // Only inside a MessageReceived handler (SMTP): SafeStored is answered
    // later by calling the function returned (once). Elsewhere it is empty.
    StoreAnswer DeferStored();

    // Whether a session's line of a type would pass the server's filter
    // (asked at each line, so a change of the filter counts at once).
    void SetLogFilter(std::function<bool(qint32 MessageType)> filter);

signals:
    void EventLog(qint32 MessageType, const QString& Source, const QString& Message);
    // Relayed from the sessions (SMTP only); see EventProxy.
    void MessageReceived(const QString& ServerIP, const QString& FromAddress, const QString& ToAddress,
                         const QString& MsgData, const QString& RawData, bool& SafeStored);

protected:
    // A new, not yet connected session for a slot.
    virtual frmServer* CreateSession() = 0;
    // Whether a client at this address may connect (the accepted-address
    // list); a refused one is logged.
    virtual bool AdmitsClient(const QString& RemoteHostIP) const;
    // The line a client gets when every slot is taken, before the close.
    virtual QString BusyReply() const = 0;
    // The type-6 line once listening.
    virtual QString ListeningMessage(quint16 PortNumber) const;

    // The listener's error event: close it, report, stop and listen again on
    // the same port.
    void OnListenerError(int Number, const QString& Description);

    void RaiseLog(qint32 MessageType, const QString& Message);
    void ReportError(const ComError& error);

    const QString& Protocol() const { return protocol_; }

private:
    void OnConnectionRequest(int descriptor, const QHostAddress& peer);
    void CloseListener();
    void ReleaseAllSessions(bool unload);

    QString protocol_;
    QPointer<TcpListener> oListener_;
    QList<QPointer<frmServer>> slots_;
    qint16 maxConnections_ = 8;
    QString myDomain_;
    QString acceptAddresses_;
    bool forceDelete_ = false;
    int sessionTimerInterval_ = frmServer::kDefaultTimerInterval;
    quint16 port_ = 0;
    EventProxy* oEProxy_ = nullptr;
};

} // namespace tessel
