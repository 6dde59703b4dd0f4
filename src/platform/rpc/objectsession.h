#pragma once

#include "platform/rpc/connection.h"
#include "platform/rpc/serverobject.h"

#include <QObject>
#include <functional>
#include <memory>

namespace tessel::rpc {

// The server side of one client object: its link, and the object made on the
// client's first request. Lives and ends on the object's thread.
class ObjectSession : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<ServerObject>()>;

    // Who destroys the object once its client has let it go.
    enum class Release {
        // The session, once no code of the object is left waiting in a nested
        // event loop on this thread.
        WhenIdle,
        // The session's owner, by destroying the session: a thread of the
        // object's own ends its event loop on finished() and destroys the
        // session after it, when nothing of the object is on its stack.
        ByOwner,
    };

    // CREATE is the client's create request read from FD, LEFTOVER what was
    // read after it.
    ObjectSession(int fd, const Frame& create, const QByteArray& leftover, const QString& className,
                  Factory factory, Release release = Release::WhenIdle, QObject* parent = nullptr);
    ~ObjectSession() override;

    ServerObject::EventReply raiseEvent(const QString& name, const QCborArray& args, int timeoutMs);
    bool raiseEventNoWait(const QString& name, const QCborArray& args, int timeoutMs,
                          ServerObject::EventAnswered answered);
    bool raiseNotice(const QString& name, const QCborArray& args);
    void whenUnsentAtMost(qint64 bytes, std::function<void()> done);
    // The program is ending with the client still linked: the object may
    // finish its work, and what it sent goes out before the link closes.
    void programEnding();
    bool inCall() const { return callDepth_ > 0; }
    bool hasClient() const { return connection_->isOpen(); }
    qint64 unsentBytes() const { return connection_->unsentBytes(); }

signals:
    // The client has let the object go; the object is gone, or (ByOwner)
    // goes with the session.
    void finished();

private:
    void handle(Connection::Dispatch& d);
    void create(Connection::Dispatch& d);
    void call(Connection::Dispatch& d);
    void release();
    ServerObject::EventReply replyFrom(const Connection::Outcome& o, const QString& name, const QCborArray& args,
                                       int timeoutMs);

    Connection* connection_;
    QString className_;
    Factory factory_;
    Release releaseBy_;
    std::unique_ptr<ServerObject> object_;
    int callDepth_ = 0;
    int eventDepth_ = 0;
    bool releaseWanted_ = false;
    bool released_ = false;
    bool warnedNoClient_ = false;
    bool clientGoneTold_ = false;
};

} // namespace tessel::rpc
