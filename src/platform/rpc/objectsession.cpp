/*
 * Serves one client link: requests arrive through the connection's handler, the Create request
 * makes the object through the factory, and later calls are passed to its invoke(), with
 * exceptions turned into error replies. Events go the other way over the same connection, and
 * their outcomes are turned into an EventReply. Since a call can raise an event and an event's
 * wait can let in another call, two depth counters record what is still on the stack. When the
 * link finishes, release() uses them, and the thread's event loop level, to put off destroying the
 * object until none of its code is running.
 */
#include "platform/rpc/objectsession.h"

#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/rpclog.h"
#include "platform/rpc/serverprocess.h"

#include <QCborMap>
#include <QThread>
#include <QTimer>
#include <unistd.h>
#include <utility>

namespace tessel::rpc {

namespace {

// How often a release waits for the thread's nested event loops to end.
constexpr int kIdleCheckMs = 10;

RemoteError toRemote(const ComError& e)
{
    return RemoteError{e.number(), e.source(), e.description()};
}

} // namespace

ObjectSession::ObjectSession(int fd, const Frame& create, const QByteArray& leftover, const QString& className,
                             Factory factory, Release release, QObject* parent)
    : QObject(parent), connection_(new Connection(fd, leftover, this, create)), className_(className),
      factory_(std::move(factory)), releaseBy_(release)
{
    connection_->setRequestHandler([this](Connection::Dispatch& d) { handle(d); });
    connect(connection_, &Connection::finished, this, &ObjectSession::release);
}

ObjectSession::~ObjectSession()
{
    // Answers still due would reach an object that is going.
    connection_->dropPendingRequests();
    // The object is destroyed with this session's members, after this body; cleared here, its
    // pointer cannot lead its destructor back into a session half gone.
    if (object_)
        object_->session_ = nullptr;
}

void ObjectSession::handle(Connection::Dispatch& d)
{
    switch (d.request.kind) {
    case FrameKind::Create:
        create(d);
        break;
    case FrameKind::Call:
        call(d);
        break;
    default:
        // A client may only create and call, so a frame of another kind, such as an Event, is
        // answered with an error.
        d.reply.error = toRemote(methodNotSupported(className_, d.request.name));
        break;
    }
}

void ObjectSession::create(Connection::Dispatch& d)
{
    // One link carries one object. A second Create is refused and leaves the first object as it
    // was.
    if (object_) {
        d.reply.error = toRemote(cannotCreate(className_, QStringLiteral("this link already has its object")));
        return;
    }
    try {
        object_ = factory_();
    } catch (const ComError& e) {
        d.reply.error = toRemote(e);
        return;
    } catch (const std::exception& e) {
        d.reply.error = toRemote(cannotCreate(className_, QString::fromLocal8Bit(e.what())));
        return;
    }
    if (!object_) {
        d.reply.error = toRemote(cannotCreate(className_, QStringLiteral("the class made no object")));
        return;
    }
    // Set only after the factory has returned and the object is known to exist, so the object's
    // constructor runs without a session.
    object_->session_ = this;
    QCborMap info;
    info.insert(QStringLiteral("pid"), qint64(::getpid()));
    d.reply.result = info;
    // The reply to Create carries only the process id as its result, which the client side keeps
    // as the server's pid.
    d.reply.args = {};
}

void ObjectSession::call(Connection::Dispatch& d)
{
    if (!object_) {
        d.reply.error = toRemote(cannotCreate(className_, QStringLiteral("call before the object was made")));
        return;
    }
    // Calls nest when one arrives during emitEvent(); each keeps its own
    // "end the process after the reply" request.
    ServerObject* object = object_.get();
    // If the outer call has asked for an end in 500 ms, the nested one starts at -1, meaning no
    // end asked for. When it returns, 500 is put back, so the process does not end before the
    // outer reply.
    const int outerEnd = object->endAfterReplyMs_;
    object->endAfterReplyMs_ = -1;
    ++callDepth_;
    try {
        d.reply.result = object->invoke(d.request.name, d.reply.args);
    } catch (const ComError& e) {
        d.reply.error = toRemote(e);
    } catch (const std::exception& e) {
        d.reply.error = RemoteError{rpcerror::ServerFault, className_,
                                    QStringLiteral("%1 failed: %2").arg(d.request.name, QString::fromLocal8Bit(e.what()))};
    } catch (...) {
        d.reply.error = RemoteError{rpcerror::ServerFault, className_,
                                    QStringLiteral("%1 failed with an unknown exception").arg(d.request.name)};
    }
    --callDepth_;
    // The client let go while this was running. The release is queued, not called, because the
    // reply in d is still being filled in and the caller's frames are still on the stack.
    if (callDepth_ == 0 && eventDepth_ == 0 && releaseWanted_)
        QMetaObject::invokeMethod(this, &ObjectSession::release, Qt::QueuedConnection);
    const int endMs = object->endAfterReplyMs_;
    object->endAfterReplyMs_ = outerEnd;
    // Left to run after the reply, for which the client is still waiting. Only the number is
    // captured, so the step does not depend on the object.
    if (endMs >= 0)
        d.afterReply = [endMs] { endProcessSoon(endMs); };
}

ServerObject::EventReply ObjectSession::raiseEvent(const QString& name, const QCborArray& args, int timeoutMs)
{
    ServerObject::EventReply out{false, args};
    if (QThread::currentThread() != thread()) {
        qCWarning(lcRpc) << "Event" << name << "of" << className_ << "raised off the object's thread; not sent";
        return out;
    }
    // The client may let go while this waits: the object is released only
    // once the wait has returned and the object's own code has unwound.
    ++eventDepth_;
    // The wait can let further calls in, and the client's going too. With eventDepth_ raised,
    // release() then only notes that it is wanted.
    const Connection::Outcome o = connection_->request(FrameKind::Event, name, args, timeoutMs);
    if (--eventDepth_ == 0 && releaseWanted_)
        QMetaObject::invokeMethod(this, &ObjectSession::release, Qt::QueuedConnection);
    return replyFrom(o, name, args, timeoutMs);
}

// Unlike raiseEvent(), this leaves eventDepth_ alone, so an answer still due does not hold the
// object back; release() and the destructor drop the pending requests instead. False when called
// off the object's thread, in which case answered is not called.
bool ObjectSession::raiseEventNoWait(const QString& name, const QCborArray& args, int timeoutMs,
                                     ServerObject::EventAnswered answered)
{
    if (QThread::currentThread() != thread()) {
        qCWarning(lcRpc) << "Event" << name << "of" << className_ << "raised off the object's thread; not sent";
        return false;
    }
    // The completion runs only while the link, a child of this session, lives.
    return connection_->requestWithoutWaiting(
        FrameKind::Event, name, args, timeoutMs,
        [this, name, args, timeoutMs, answered = std::move(answered)](const Connection::Outcome& o) {
            answered(replyFrom(o, name, args, timeoutMs));
        });
}

bool ObjectSession::raiseNotice(const QString& name, const QCborArray& args)
{
    if (QThread::currentThread() != thread()) {
        qCWarning(lcRpc) << "Event" << name << "of" << className_ << "raised off the object's thread; not sent";
        return false;
    }
    return connection_->sendNotice(name, args);
}

void ObjectSession::programEnding()
{
    // Nothing is left to do when no object was made, when it has been released, or when the link
    // is closed and its output could not go out.
    if (!object_ || released_ || !connection_->isOpen())
        return;
    object_->programEnding();
    // Must follow the object's own programEnding(), which may still queue events or notices.
    connection_->flushOut();
}

void ObjectSession::whenUnsentAtMost(qint64 bytes, std::function<void()> done)
{
    connection_->whenUnsentAtMost(bytes, std::move(done));
}

ServerObject::EventReply ObjectSession::replyFrom(const Connection::Outcome& o, const QString& name,
                                                  const QCborArray& args, int timeoutMs)
{
    // Starts as unanswered with the arguments as raised, so whatever went wrong the caller gets
    // back an array of the size it sent.
    ServerObject::EventReply out{false, args};
    using S = Connection::Outcome::Status;
    switch (o.status) {
    case S::Answered:
        out.answered = true;
        // The caller reads answers by position. If 3 arguments went out and 2 came back, the event
        // counts as answered but the original 3 are returned.
        if (o.args.size() == args.size())
            out.args = o.args;
        else
            qCWarning(lcRpc) << "The handler of" << name << "answered" << o.args.size() << "arguments for"
                             << args.size() << "; answers dropped";
        break;
    case S::Failed:
        qCWarning(lcRpc) << "The client's handler of" << className_ << name << "failed:" << o.error.number
                         << o.error.description;
        break;
    case S::TimedOut:
        qCWarning(lcRpc) << "The client did not answer event" << name << "of" << className_ << "within" << timeoutMs
                         << "ms";
        break;
    case S::PeerGone:
    case S::CallFailed:
        // An object may go on raising events long after its client has left; one warning per
        // session keeps them from flooding the log.
        if (!warnedNoClient_) {
            qCWarning(lcRpc) << "The client of" << className_ << "is gone; event" << name << "and later ones not delivered";
            warnedNoClient_ = true;
        }
        break;
    case S::Abandoned:
        qCWarning(lcRpc) << "Event" << name << "of" << className_ << "abandoned: the program is ending";
        break;
    }
    return out;
}

void ObjectSession::release()
{
    // Told once, though release() may run many times, and told before the checks below, so the
    // object hears of it even while one of its calls is still running.
    if (object_ && !std::exchange(clientGoneTold_, true))
        object_->clientGone();
    // The link has closed and no call is running: the client let go. An
    // event still waiting for the client keeps the object until it returns.
    if (eventDepth_ > 0 || callDepth_ > 0) {
        // The outermost call() or raiseEvent() sees this flag on its way out and queues release()
        // again.
        releaseWanted_ = true;
        return;
    }
    if (released_)
        return;
    // The object is left alive here and goes when the owner destroys the session, so no idle check
    // is needed.
    if (releaseBy_ == Release::ByOwner) {
        released_ = true;
        emit finished();
        return;
    }
    // The object's own code (a timer's work, a task it queued) may be waiting
    // in a nested event loop further up this thread's stack, outside any call
    // or event: the object goes once that has returned.
    if (thread()->loopLevel() > 1) {
        // Level 1 is the thread's own loop alone. At level 2 or more this looks again every 10 ms
        // until the nested loops have returned.
        QTimer::singleShot(kIdleCheckMs, this, &ObjectSession::release);
        return;
    }
    // Set before the object is destroyed, so that a release() still queued or timed returns early
    // instead of emitting finished() twice.
    released_ = true;
    connection_->dropPendingRequests();
    if (object_)
        object_->session_ = nullptr;
    object_.reset();
    emit finished();
}

} // namespace tessel::rpc
