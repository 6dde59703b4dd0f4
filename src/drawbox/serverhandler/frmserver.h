#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtGlobal>


namespace tessel {

class EventProxy;
class StreamSocket;

// The session object of a mail server: one accepted connection with its
// socket and its connection timer. The POP3 and SMTP sessions derive from it
// and give the protocol; this class gives what the pool needs of every
// session and the socket plumbing they share.
//
// Lifetime: the pool makes a session for a free slot, sets the public fields,
// calls AcceptConnection, and at the end calls Disconnect, Unload and Release.
// A session reports its own end once, through EndSession. Release may come
// while one of the session's own handlers is still running (the host can stop
// the server while it answers an event); the object then stays alive until
// that handler returns, with its relay cut off and its socket closed.
class frmServer : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultTimerInterval = 60000;

    explicit frmServer(QObject* parent = nullptr);
    ~frmServer() override;

    // Set by the pool before AcceptConnection.
    qint16 Index = 0;
    QPointer<EventProxy> Proxy;
    QString MyDomain;
    bool ForceDelete = false;
    int TimerInterval = kDefaultTimerInterval; // ms between connection timer ticks

    // Takes over the connection the pool accepted (the session becomes the
    // socket's parent) and greets the client.
    virtual void AcceptConnection(StreamSocket* Request, const QString& RemoteHostIP) = 0;

    // Closes the socket gracefully when it is not closed already.
    virtual void Disconnect();

    // Called once by the pool just before it lets go of the session.
    virtual void Unload() {}

    // For the pool only: the session is done for. Closes the socket at once
    // and deletes the object as soon as none of its handlers is running.
    void Release();
    bool IsReleased() const { return released_; }

protected:
    // Keeps the object alive while a handler of the session runs.
    class Busy {
    public:
        explicit Busy(frmServer& session);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        frmServer& session_;
    };

    // Adopts the accepted socket and connects its events to the handlers below.
    void AttachSocket(StreamSocket* socket);
    StreamSocket* Socket() const { return sckServer_; }

    // Starts the connection timer with TimerInterval.
    void StartConnectionTimer();
    void StopConnectionTimer();

    // Sends the text followed by CR LF, one byte per character through the
    // system's single-byte set. False when the connection is no longer there.
    // The line is queued; FlushReplies or the event loop writes it.
    bool SendLine(const QString& text);
    // The bytes SendLine sends for TEXT.
    static QByteArray LineBytes(const QString& text);
    // Writes what is queued now, in one go: the replies to a group of
    // commands leave together instead of after another turn of the loop.
    void FlushReplies();

    // The session's log line, relayed with LogSource().
    void Log(qint32 MessageType, const QString& Message);
    // Whether a line of the type would be written: worth formatting.
    bool Logs(qint32 MessageType) const;
    virtual QString LogSource() const;

    // Reports the session's end to the pool, once.
    void EndSession();
    bool HasEnded() const { return ended_; }

    // Socket and timer events, each called inside a Busy scope.
    virtual void OnDataArrival() = 0;
    virtual void OnClientClosed() = 0;
    virtual void OnConnectionTimer() = 0;
    // Queued replies went out; the client takes them again.
    virtual void OnRepliesSent() {}

private:
    void DetachSocket();

    StreamSocket* sckServer_ = nullptr;
    QTimer tmrConTimeout_;
    int busy_ = 0;
    bool released_ = false;
    bool ended_ = false;
};

} // namespace tessel
