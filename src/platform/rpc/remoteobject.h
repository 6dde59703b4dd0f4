#pragma once

#include <QCborArray>
#include <QCborValue>
#include <QObject>
#include <QPointer>
#include <memory>

namespace tessel::rpc {

class Connection;

// The answer to one event of a server's object, given after its handler has
// returned (RemoteObject::deferAnswer). The server goes on meanwhile; its own
// time-out counts as no answer. Use it on the object's thread. Dropped
// without send(), it answers with the event's arguments unchanged.
class EventAnswer {
public:
    EventAnswer(QPointer<Connection> link, qint64 id, QCborArray args);
    ~EventAnswer();
    EventAnswer(const EventAnswer&) = delete;
    EventAnswer& operator=(const EventAnswer&) = delete;

    // The event's arguments as they arrived.
    const QCborArray& args() const { return args_; }
    // Sends ARGS back as the handler's answers (the by-reference ones are
    // read from them); only the first call counts. False when the link is closed.
    bool send(const QCborArray& args);

private:
    QPointer<Connection> link_;
    qint64 id_;
    QCborArray args_;
    bool sent_ = false;
};

// A client's handle on an object in a server process. Calls wait for their
// reply in a nested event loop, so timers and the object's own events run
// meanwhile. Every failure is a ComError:
//   429 the object cannot be created;
//   462 the server process is gone (every call after it has ended);
//   0x800706BE the server process ended or dropped the link during the call,
//              or (create) an earlier server process is still ending;
//   0x8001011F no reply within the time-out;
//   otherwise what the server's method threw.
// Use it on the thread that created it. Releasing it (deleting) releases the
// server's object.
class RemoteObject : public QObject {
    Q_OBJECT
public:
    struct Options {
        int startTimeoutMs = 15000;       // starting the server and making the object
        int callTimeoutMs = 5 * 60 * 1000; // each call
    };

    // Makes an object of CLASSNAME in its server process, starting the server
    // program when no process of it runs. Throws ComError.
    static std::unique_ptr<RemoteObject> create(const QString& className, const Options& options);
    static std::unique_ptr<RemoteObject> create(const QString& className) { return create(className, Options{}); }
    ~RemoteObject() override;

    // Calls METHOD; ARGS that the server changes (the by-reference ones) come
    // back changed in ARGS.
    QCborValue callWithRefs(const QString& method, QCborArray& args);
    QCborValue call(const QString& method, const QCborArray& args = {});

    QCborValue getProperty(const QString& name) { return call(name); }
    void putProperty(const QString& name, const QCborValue& value) { call(name, QCborArray{value}); }

    QString className() const { return className_; }
    qint64 serverPid() const { return serverPid_; }
    bool isConnected() const;
    void setCallTimeout(int ms) { callTimeoutMs_ = ms; }
    // A call that waits for its reply now (beneath the caller) times out
    // within MS at the latest.
    void boundCallUnderWay(int ms);
    // For a client that takes only notices from the object (log lines):
    // see Connection::setNoticePacing. Calls are never held by it.
    void setNoticePacing(int intervalMs);

    // Inside a handler of eventRaised: the event is answered later, through
    // the returned answer, and not when the handlers return; what they leave
    // in ARGS is not sent. Outside a handler: null. A notice's answer sends
    // nothing: the server wants none.
    std::shared_ptr<EventAnswer> deferAnswer();

signals:
    // An event of the server's object. Handlers run in turn, on this object's
    // thread and connected directly; what they leave in ARGS goes back to the
    // object as the by-reference answers. The server waits for them.
    void eventRaised(const QString& name, QCborArray& args);
    // The link has closed (the server process ended or dropped it) and no
    // event of the object is still being handled; every later call fails.
    void linkClosed();

private:
    RemoteObject(const QString& className, int fd, int callTimeoutMs);

    QString className_;
    Connection* connection_;
    qint64 serverPid_ = 0;
    int callTimeoutMs_;
    struct Handling {
        qint64 id = 0;
        QCborArray args;
        bool replyWanted = true;
        bool deferred = false;
    };
    // The event whose handlers run now.
    Handling* handling_ = nullptr;
};

} // namespace tessel::rpc
