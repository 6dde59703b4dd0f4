#include "platform/rpc/connection.h"

#include "platform/rpc/linksocket.h"
#include "platform/rpc/rpclog.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/unixsocket.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace tessel::rpc {

namespace {

void takeReply(Connection::Outcome& out, const Frame& reply)
{
    if (reply.error) {
        out.status = Connection::Outcome::Status::Failed;
        out.error = *reply.error;
    } else {
        out.status = Connection::Outcome::Status::Answered;
        out.result = reply.result;
        out.args = reply.args;
    }
}

} // namespace

struct Connection::Waiter {
    QEventLoop* loop = nullptr;
    QTimer* timer = nullptr;
    std::optional<Frame> reply;
    bool timedOut = false;
};

Connection::Connection(int fd, const QByteArray& leftover, QObject* parent, std::optional<Frame> first)
    : QObject(parent), socket_(new LinkSocket(fd, this))
{
    if (!socket_->isOpen()) {
        qCWarning(lcRpc) << "Cannot take over a link:" << socket_->errorString();
        socket_->abort();
        // Owners learn of the dead link the usual way, once they are listening.
        QMetaObject::invokeMethod(this, &Connection::maybeFinish, Qt::QueuedConnection);
        return;
    }
    open_ = true;
    connect(socket_, &LinkSocket::readyRead, this, &Connection::readAvailable);
    connect(socket_, &LinkSocket::bytesWritten, this, &Connection::checkUnsent);
    connect(socket_, &LinkSocket::ended, this, [this] {
        if (open_ && socket_->hasFailed())
            qCWarning(lcRpc) << "Link failed:" << socket_->errorString();
        onClosed();
    });
    if (first) {
        // Handled from the event loop, once the owner has set the handler.
        incoming_.enqueue(std::move(*first));
        scheduleProcessing();
    }
    if (!leftover.isEmpty()) {
        decoder_.feed(leftover);
        // Decode on the next pass of the event loop, when a handler is set.
        QMetaObject::invokeMethod(this, &Connection::readAvailable, Qt::QueuedConnection);
    }
}

Connection::~Connection()
{
    open_ = false;
    for (Waiter* w : std::as_const(waiters_))
        w->loop->quit();
}

void Connection::close()
{
    if (!open_)
        return;
    markClosed();
    socket_->abort();
}

Connection::Outcome Connection::request(FrameKind kind, const QString& name, const QCborArray& args,
                                        int timeoutMs)
{
    Outcome out;
    if (!open_) {
        out.status = Outcome::Status::PeerGone;
        return out;
    }
    Frame frame;
    frame.kind = kind;
    frame.id = nextId_++;
    frame.name = name;
    frame.args = args;

    QEventLoop loop;
    Waiter waiter;
    waiter.loop = &loop;
    waiters_.insert(frame.id, &waiter);
    QTimer timer;
    timer.setSingleShot(true);
    waiter.timer = &timer;
    connect(&timer, &QTimer::timeout, &loop, [&waiter, &loop] {
        waiter.timedOut = true;
        loop.quit();
    });
    timer.start(timeoutMs);

    // A peer that had already gone before this request was sent counts as
    // gone, not as a call that failed on the way.
    const bool goneBeforeSend = unixsocket::peerHasClosed(socket_->descriptor());
    // The reply is read the moment it comes, behind the notices before it.
    if (paced_)
        watchInput();
    QPointer<Connection> guard(this);
    if (!write(frame)) {
        waiters_.remove(frame.id);
        out.status = open_ && !goneBeforeSend ? Outcome::Status::CallFailed : Outcome::Status::PeerGone;
        return out;
    }
    // Requests of the peer that came before this wait are handled during it,
    // even when their processing was posted before the wait began.
    if (!incoming_.isEmpty())
        scheduleProcessing();
    if (!waiter.reply && open_)
        loop.exec();
    if (!guard) {
        out.status = Outcome::Status::Abandoned;
        return out;
    }
    waiters_.remove(frame.id);

    if (waiter.reply) {
        takeReply(out, *waiter.reply);
        handleEventsAhead();
    } else if (!open_) {
        out.status = goneBeforeSend ? Outcome::Status::PeerGone : Outcome::Status::CallFailed;
    } else if (waiter.timedOut) {
        out.status = Outcome::Status::TimedOut;
    } else {
        out.status = Outcome::Status::Abandoned;
    }
    return out;
}

void Connection::boundWaits(int withinMs)
{
    for (Waiter* w : std::as_const(waiters_)) {
        if (w->timer && w->timer->remainingTime() > withinMs)
            w->timer->start(withinMs);
    }
}

void Connection::handleEventsAhead()
{
    // Events the peer raised without waiting, before it replied, are handled
    // before the request returns, as they would be had the peer waited for
    // them: a caller sees the log lines of a call before its result.
    QPointer<Connection> guard(this);
    while (guard && open_ && !incoming_.isEmpty() && incoming_.head().kind == FrameKind::Event) {
        const Frame event = incoming_.dequeue();
        dispatch(event);
    }
}

bool Connection::requestWithoutWaiting(FrameKind kind, const QString& name, const QCborArray& args, int timeoutMs,
                                       Completion done)
{
    if (!open_)
        return false;
    Frame frame;
    frame.kind = kind;
    frame.id = nextId_++;
    frame.name = name;
    frame.args = args;
    if (!write(frame))
        return false;
    if (paced_)
        watchInput();
    pending_.insert(frame.id, Pending{std::move(done), QDeadlineTimer(timeoutMs), {}, false});
    armTimeouts(timeoutMs);
    return true;
}

bool Connection::sendNotice(const QString& name, const QCborArray& args)
{
    if (!open_)
        return false;
    Frame frame;
    frame.kind = FrameKind::Event;
    frame.id = nextId_++;
    frame.name = name;
    frame.args = args;
    frame.replyWanted = false;
    return write(frame);
}

void Connection::whenUnsentAtMost(qint64 bytes, std::function<void()> done)
{
    unsentWatchBytes_ = bytes;
    unsentFell_ = std::move(done);
    checkUnsent();
}

void Connection::checkUnsent()
{
    if (!unsentFell_ || !open_ || socket_->bytesToWrite() > unsentWatchBytes_)
        return;
    // From the event loop: the socket may be in the middle of a write here.
    QMetaObject::invokeMethod(this, [this, done = std::exchange(unsentFell_, {})] {
        if (open_)
            done();
    }, Qt::QueuedConnection);
}

void Connection::armTimeouts(qint64 withinMs)
{
    // A timer a request would cost a timer object, its registration and its
    // deletion for every notice; most are answered long before.
    if (!timeouts_) {
        timeouts_ = new QTimer(this);
        timeouts_->setSingleShot(true);
        connect(timeouts_, &QTimer::timeout, this, &Connection::completeTimedOut);
    }
    if (!timeouts_->isActive() || timeouts_->remainingTime() > withinMs)
        timeouts_->start(int(std::clamp<qint64>(withinMs, 0, std::numeric_limits<int>::max())));
}

void Connection::completeTimedOut()
{
    QList<qint64> expired;
    qint64 nextMs = -1;
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
        if (it->due)
            continue;
        if (it->deadline.hasExpired()) {
            expired.append(it.key());
            continue;
        }
        const qint64 remaining = it->deadline.remainingTime();
        if (nextMs < 0 || remaining < nextMs)
            nextMs = remaining;
    }
    if (nextMs >= 0)
        armTimeouts(nextMs);
    // In the order they were sent, as their own timers would have run them.
    std::sort(expired.begin(), expired.end());
    QPointer<Connection> guard(this);
    for (const qint64 id : std::as_const(expired)) {
        if (!guard)
            return;
        completePending(id);
    }
}

qint64 Connection::unsentBytes() const
{
    return open_ ? socket_->bytesToWrite() : 0;
}

void Connection::dropPendingRequests()
{
    pending_.clear();
    if (timeouts_)
        timeouts_->stop();
}

void Connection::postCompletion(qint64 id)
{
    const auto it = pending_.find(id);
    if (it == pending_.end() || it->due)
        return;
    it->due = true;
    // From the event loop, like a request of the peer: never from inside readyRead.
    QMetaObject::invokeMethod(this, [this, id] { completePending(id); }, Qt::QueuedConnection);
}

void Connection::completePending(qint64 id)
{
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    Pending p = std::move(*it);
    pending_.erase(it);
    if (pending_.isEmpty() && timeouts_)
        timeouts_->stop();
    Outcome out;
    if (p.reply) {
        takeReply(out, *p.reply);
    } else {
        out.status = open_ ? Outcome::Status::TimedOut : Outcome::Status::CallFailed;
    }
    p.done(out);
}

bool Connection::write(const Frame& frame)
{
    if (!open_)
        return false;
    if (!socket_->write(encodeFrame(frame))) {
        qCWarning(lcRpc) << "Cannot send a" << frameKindName(frame.kind) << "frame:" << socket_->errorString();
        return false;
    }
    return open_;
}

void Connection::flushOut()
{
    while (open_ && socket_->bytesToWrite() > 0) {
        if (!socket_->waitForBytesWritten(2000) && socket_->bytesToWrite() > 0) {
            qCWarning(lcRpc) << "Cannot flush a reply:" << socket_->errorString();
            return;
        }
    }
}

void Connection::readAvailable()
{
    if (!open_)
        return;
    // A paced link takes all that gathered, and with it a close behind it.
    const QByteArray bytes = socket_->readAll(paced_);
    if (!bytes.isEmpty())
        decoder_.feed(bytes);
    bool onlyNotices = true;
    Frame frame;
    for (;;) {
        const FrameDecoder::Status status = decoder_.next(&frame);
        if (status == FrameDecoder::Status::NeedMore)
            break;
        if (status == FrameDecoder::Status::Failed) {
            qCWarning(lcRpc) << "Closing a link that sent a broken frame:" << decoder_.errorText();
            close();
            return;
        }
        if (isRequest(frame.kind)) {
            onlyNotices = onlyNotices && !frame.replyWanted;
            incoming_.enqueue(std::move(frame));
            scheduleProcessing();
            continue;
        }
        onlyNotices = false;
        // A reply only ends a wait; it never runs code of its own, so it is
        // handled here and not queued behind requests.
        Waiter* waiter = waiters_.value(frame.id);
        if (!waiter && pending_.contains(frame.id)) {
            const qint64 id = frame.id;
            pending_[id].reply = std::move(frame);
            postCompletion(id);
            continue;
        }
        if (!waiter) {
            qCDebug(lcRpc) << "Dropping a reply that nobody waits for any more, id" << frame.id;
            continue;
        }
        waiter->reply = std::move(frame);
        waiter->loop->quit();
    }
    if (!socket_->isOpen()) {
        markClosed();
        return;
    }
    paceInput(!bytes.isEmpty(), onlyNotices);
}

void Connection::setNoticePacing(int intervalMs)
{
    paceMs_ = std::max(0, intervalMs);
    if (paceMs_ > 0 && !paceEnd_) {
        paceEnd_ = new QTimer(this);
        paceEnd_->setSingleShot(true);
        // Coarse: the links of one receiver may then end their intervals together.
        paceEnd_->setTimerType(Qt::CoarseTimer);
        connect(paceEnd_, &QTimer::timeout, this, &Connection::readAvailable);
    }
    if (paceMs_ == 0 && paced_)
        watchInput();
}

void Connection::paceInput(bool readSomething, bool onlyNotices)
{
    if (paceMs_ <= 0 || !open_)
        return;
    if (readSomething && onlyNotices && waiters_.isEmpty() && pending_.isEmpty()) {
        if (!paced_)
            socket_->setWatchingInput(false);
        paced_ = true;
        paceEnd_->start(paceMs_);
    } else if (paced_) {
        // Nothing came in the interval (the sender is idle), or something
        // that is not a notice did: watch the link again.
        watchInput();
    }
}

void Connection::watchInput()
{
    paced_ = false;
    if (paceEnd_)
        paceEnd_->stop();
    if (open_)
        socket_->setWatchingInput(true);
}

void Connection::onClosed()
{
    if (!open_) {
        maybeFinish();
        return;
    }
    // Replies that arrived just before the close still count.
    readAvailable();
    if (open_)
        markClosed();
}

void Connection::markClosed()
{
    open_ = false;
    paced_ = false;
    if (paceEnd_)
        paceEnd_->stop();
    // Notices already read are still handled (log lines of a process that
    // was killed); requests that want a reply cannot get one.
    incoming_.removeIf([](const Frame& f) { return f.replyWanted; });
    for (Waiter* w : std::as_const(waiters_))
        w->loop->quit();
    // Requests sent without waiting complete as failed, unless answered first.
    for (const qint64 id : pending_.keys())
        postCompletion(id);
    maybeFinish();
}

void Connection::scheduleProcessing()
{
    // Requests run from the event loop, never from inside readyRead: the
    // socket raises no further readyRead while that signal is being handled,
    // so a handler waiting there for a reply would never see it.
    // Posted once per request, not once per batch: a wait that began inside
    // the delivery of an earlier posted event (a relayed event of another
    // thread) delivers the posts still queued behind it only once a new post
    // wakes it, as Qt's glib event loop does.
    QMetaObject::invokeMethod(this, &Connection::processIncoming, Qt::QueuedConnection);
}

void Connection::processIncoming()
{
    QPointer<Connection> guard(this);
    while (guard && !incoming_.isEmpty()) {
        const Frame request = incoming_.dequeue();
        dispatch(request);
    }
    if (guard)
        maybeFinish();
}

void Connection::dispatch(const Frame& request)
{
    Frame reply;
    reply.kind = replyKindFor(request.kind);
    reply.id = request.id;
    if (request.replyWanted)
        reply.args = request.args;
    Dispatch d{request, reply, {}};

    QPointer<Connection> guard(this);
    ++depth_;
    if (handler_) {
        // A copy: the handler may release the object that owns this link.
        const RequestHandler handler = handler_;
        handler(d);
    } else {
        reply.error = RemoteError{rpcerror::MethodNotSupported, QStringLiteral("rpc"),
                                  QStringLiteral("This side takes no requests")};
    }
    if (!guard)
        return;
    --depth_;
    if (!request.replyWanted) {
        if (reply.error)
            qCWarning(lcRpc) << "The handler of notice" << request.name << "failed:" << reply.error->number
                             << reply.error->description;
        maybeFinish();
        return;
    }
    if (d.deferred) {
        maybeFinish();
        return;
    }
    if (write(reply) && d.afterReply)
        flushOut();
    if (d.afterReply)
        d.afterReply();
    maybeFinish();
}

void Connection::maybeFinish()
{
    if (open_ || depth_ > 0 || finishedSent_ || !incoming_.isEmpty())
        return;
    finishedSent_ = true;
    emit finished();
}

} // namespace tessel::rpc
