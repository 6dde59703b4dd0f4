#pragma once

#include "platform/rpc/frame.h"

#include <QHash>
#include <QObject>
#include <QQueue>
#include <functional>
#include <QDeadlineTimer>
#include <optional>

class QTimer;

namespace tessel::rpc {

class LinkSocket;

// One link between a client object and its server object. Either side sends
// requests (create, call, event) and waits for their replies in a nested event
// loop, so that timers, other links and the peer's own requests keep running
// meanwhile; a request of the peer that arrives during such a wait is handled
// at once and answered. Lives on one thread; use it from that thread only.
class Connection : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        enum class Status {
            Answered,   // reply received; result and args hold it
            Failed,     // reply received and it is a failure; error holds it
            PeerGone,   // the link was already closed: nothing was sent
            CallFailed, // the link closed while the request waited
            TimedOut,   // no reply within the time-out
            Abandoned,  // the wait was broken off: the link was destroyed or the program is ending
        };
        Status status = Status::PeerGone;
        QCborValue result;
        QCborArray args;
        RemoteError error;
    };

    // One request of the peer being handled. The handler fills reply; work that
    // must wait until the reply is on its way goes into afterReply.
    struct Dispatch {
        const Frame& request;
        Frame& reply;
        std::function<void()> afterReply;
        // Set by a handler that answers later with sendLateReply(); nothing
        // is sent when it returns.
        bool deferred = false;
    };
    using RequestHandler = std::function<void(Dispatch&)>;

    // Takes over FD (a connected AF_UNIX stream socket); FIRST is a request
    // already read and decoded from it, LEFTOVER the bytes read after it.
    Connection(int fd, const QByteArray& leftover, QObject* parent = nullptr, std::optional<Frame> first = {});
    ~Connection() override;

    Outcome request(FrameKind kind, const QString& name, const QCborArray& args, int timeoutMs);
    // The requests that wait for their reply now time out within WITHINMS
    // at the latest.
    void boundWaits(int withinMs);

    // Sends a request and returns at once. DONE runs later on this link's
    // thread, from its event loop, exactly once: with the reply, when the link
    // closes (CallFailed) or after TIMEOUTMS (TimedOut); never once
    // dropPendingRequests() has run or the link is destroyed. False when
    // nothing could be sent: DONE never runs.
    using Completion = std::function<void(const Outcome&)>;
    bool requestWithoutWaiting(FrameKind kind, const QString& name, const QCborArray& args, int timeoutMs,
                               Completion done);
    // Sends an event that the peer handles in order with the others and never
    // answers; nothing is kept for it here. False when nothing could be sent.
    bool sendNotice(const QString& name, const QCborArray& args);
    // DONE runs once, from the event loop, when the bytes the peer has not
    // taken fall to BYTES or below; a later call replaces an earlier one.
    // Never once the link has closed.
    void whenUnsentAtMost(qint64 bytes, std::function<void()> done);
    // Replies this side still waits for, with or without waiting.
    qsizetype repliesAwaited() const { return waiters_.size() + pending_.size(); }
    // Forgets the requests sent without waiting: their completions never run.
    void dropPendingRequests();
    // Bytes written to this link that the peer has not yet taken.
    qint64 unsentBytes() const;

    // The reply to a request whose handler deferred it; false when the link is closed.
    bool sendLateReply(const Frame& reply) { return write(reply); }
    void setRequestHandler(RequestHandler handler) { handler_ = std::move(handler); }

    bool isOpen() const { return open_; }
    int dispatchDepth() const { return depth_; }
    void close();
    // Sends what is queued for the peer now, without the event loop.
    void flushOut();

    // For a receiver of notices only (log lines): after a read that brought
    // notices alone, while this side awaits no reply on the link, the link
    // is not watched for INTERVALMS; what the peer writes meanwhile waits in
    // the socket buffer, wakes nobody, and is read in one go when the
    // interval ends. A request of this side watches the link again at once,
    // so its reply is never held; the peer's close is seen within one
    // interval, and so is a request of the peer that wants an answer. Zero
    // (the default) watches the link always.
    void setNoticePacing(int intervalMs);
    // True while the link is not watched.
    bool isPaced() const { return paced_; }

signals:
    // The link is closed and no request of the peer is still being handled.
    void finished();

private:
    struct Waiter;
    struct Pending {
        Completion done;
        QDeadlineTimer deadline;
        std::optional<Frame> reply;
        bool due = false; // its completion is posted
    };

    void readAvailable();
    void onClosed();
    void markClosed();
    void scheduleProcessing();
    void processIncoming();
    void handleEventsAhead();
    void dispatch(const Frame& request);
    bool write(const Frame& frame);
    void maybeFinish();
    void completePending(qint64 id);
    void postCompletion(qint64 id);
    void armTimeouts(qint64 withinMs);
    void completeTimedOut();
    void checkUnsent();
    void paceInput(bool readSomething, bool onlyNotices);
    void watchInput();

    LinkSocket* socket_ = nullptr;
    FrameDecoder decoder_;
    QHash<qint64, Waiter*> waiters_;
    QHash<qint64, Pending> pending_;
    // One timer for every request sent without waiting, set for the
    // earliest deadline among them.
    QTimer* timeouts_ = nullptr;
    QQueue<Frame> incoming_;
    RequestHandler handler_;
    qint64 unsentWatchBytes_ = -1;
    std::function<void()> unsentFell_;
    QTimer* paceEnd_ = nullptr;
    int paceMs_ = 0;
    bool paced_ = false;
    qint64 nextId_ = 1;
    int depth_ = 0;
    bool open_ = false;
    bool finishedSent_ = false;
};

} // namespace tessel::rpc
