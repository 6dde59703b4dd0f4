/*
 * Gives the client side of a server object: create() finds the program for a class, connects to
 * its socket or starts it, and has the server make the object over a new link. Calls then go out
 * as requests whose outcome becomes a return value or a ComError. Events come in through the
 * connection's request handler, which raises eventRaised and sends back the arguments as the
 * handlers left them. A handler that cannot answer yet takes an EventAnswer from deferAnswer() and
 * sends the answer later. Handlers may destroy the object while one of its methods is running, so
 * code after such a point uses local copies.
 */
#include "platform/rpc/remoteobject.h"

#include "platform/rpc/classtable.h"
#include "platform/rpc/connection.h"
#include "platform/rpc/eventwait.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/rpclog.h"
#include "platform/rpc/serverprocess.h"
#include "platform/rpc/unixsocket.h"

#include <QCborMap>
#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace tessel::rpc {

namespace {

// How long a server that holds the pid file may take to listen once our
// copy has ended for it.
constexpr int kEarlierServerGraceMs = 1000;

// Signal 0 delivers nothing and only tests for the process; EPERM means that it exists under
// another user. The check for a positive pid matters because kill() takes 0 and negative numbers
// as process groups.
bool processExists(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Starts PROGRAM and waits until it accepts links; returns the connected descriptor.
int startServer(const QString& className, const QString& program, QDeadlineTimer deadline)
{
    const QString path = findServerProgram(program);
    if (path.isEmpty())
        throw cannotCreate(className, QStringLiteral("the server program %1 is neither beside this program nor in "
                                                     "TESSEL_BIN_DIR").arg(program));
    QProcess process;
    process.setProgram(path);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    qint64 pid = 0;
    // Detached, so the server is not tied to this QProcess and can outlive this program. Its pid
    // is kept to notice when it ends early.
    if (!process.startDetached(&pid))
        throw cannotCreate(className, QStringLiteral("cannot start %1: %2").arg(path, process.errorString()));

    const QString socketPath = serverSocketPath(program);
    const QString pidPath = serverPidPath(program);
    int fd = -1;
    QString why;
    bool failed = false;
    pid_t earlier = 0;
    QDeadlineTimer earlierGrace;
    bool earlierEnding = false;
    // The lambda returns true to stop waiting, not to report success: it connected, failed for
    // good, or found an earlier server that does not serve. The flags tell these apart.
    const bool connected = waitUntil(
        [&] {
            switch (unixsocket::connectTo(socketPath, &fd, &why)) {
            case unixsocket::ConnectResult::Connected:
                return true;
            case unixsocket::ConnectResult::Failed:
                failed = true;
                return true;
            case unixsocket::ConnectResult::NoServer: {
                if (processExists(pid))
                    return false;
                // Our copy may have ended because another one holds the pid
                // file and is about to listen; only give up when none does.
                const pid_t holder = pidFileHolder(pidPath);
                // Our copy has ended and nobody holds the pid file, so no server is coming and
                // waiting for the deadline would gain nothing.
                if (holder == 0) {
                    why = QStringLiteral("%1 ended before it accepted links").arg(program);
                    failed = true;
                    return true;
                }
                // One that holds it and still does not listen after a moment
                // is an earlier server that is still ending.
                if (holder != earlier) {
                    // A new holder gets its own grace time. If one process is seen at 0 ms and
                    // another takes over at 600 ms, the second has until 1600 ms.
                    earlier = holder;
                    earlierGrace.setRemainingTime(kEarlierServerGraceMs);
                }
                earlierEnding = holder > 0 && earlierGrace.hasExpired();
                return earlierEnding;
            }
            }
            return false;
        },
        20, deadline);
    // The flags come before connected, which is also true when the lambda stopped for one of these
    // reasons.
    if (failed)
        throw cannotCreate(className, why);
    if (earlierEnding)
        throw callFailed(className, QStringLiteral("an earlier %1 (process %2) is still ending; it holds the program's "
                                                   "pid file and does not serve")
                                        .arg(program)
                                        .arg(earlier));
    if (!connected)
        throw cannotCreate(className, QStringLiteral("%1 did not accept links in time").arg(program));
    return fd;
}

} // namespace

RemoteObject::RemoteObject(const QString& className, int fd, int callTimeoutMs)
    : className_(className), connection_(new Connection(fd, {}, this)), callTimeoutMs_(callTimeoutMs)
{
    connect(connection_, &Connection::finished, this, &RemoteObject::linkClosed);
    connection_->setRequestHandler([this](Connection::Dispatch& d) {
        if (d.request.kind != FrameKind::Event) {
            const ComError e = methodNotSupported(className_, d.request.name);
            d.reply.error = RemoteError{e.number(), e.source(), e.description()};
            return;
        }
        // Handlers write their answers into this copy; the request keeps the arguments as they
        // were raised.
        QCborArray args = d.request.args;
        // Copied because a handler may destroy this object, and the catch blocks below still need
        // the name.
        const QString source = className_;
        // Events nest when one arrives while a handler waits.
        Handling handling{d.request.id, d.request.args, d.request.replyWanted, false};
        // The record lives on this stack frame and handling_ points to it only while the handlers
        // run, which is how deferAnswer() knows the event it belongs to.
        Handling* const outer = std::exchange(handling_, &handling);
        const QPointer<RemoteObject> self(this);
        // Runs on exceptions as well. If a handler has destroyed the object there is no handling_
        // left to restore, hence the check of self.
        const auto restore = qScopeGuard([&] {
            if (self)
                handling_ = outer;
        });
        try {
            emit eventRaised(d.request.name, args);
            d.reply.args = args;
            // When an answer was deferred, this tells the connection that the reply comes later
            // through the EventAnswer.
            d.deferred = handling.deferred;
        } catch (const ComError& e) {
            d.reply.error = RemoteError{e.number(), e.source(), e.description()};
        } catch (const std::exception& e) {
            d.reply.error = RemoteError{rpcerror::ServerFault, source, QString::fromLocal8Bit(e.what())};
        }
    });
}

RemoteObject::~RemoteObject() = default;

void RemoteObject::boundCallUnderWay(int ms)
{
    connection_->boundWaits(ms);
}

std::shared_ptr<EventAnswer> RemoteObject::deferAnswer()
{
    // Outside an event handler there is nothing to defer.
    if (!handling_)
        return nullptr;
    // The mark is read once the handlers return. The id and the original arguments go into the
    // EventAnswer, since the record they come from is gone by the time it answers.
    handling_->deferred = true;
    // A notice takes no answer: one without a link sends nothing.
    return std::make_shared<EventAnswer>(handling_->replyWanted ? QPointer<Connection>(connection_) : nullptr,
                                         handling_->id, handling_->args);
}

EventAnswer::EventAnswer(QPointer<Connection> link, qint64 id, QCborArray args)
    : link_(std::move(link)), id_(id), args_(std::move(args))
{
}

// An EventAnswer dropped without an answer sends the event's original arguments, as a handler that
// changed nothing would.
EventAnswer::~EventAnswer()
{
    // The server learns at once that no answer comes.
    if (!sent_)
        send(args_);
}

bool EventAnswer::send(const QCborArray& args)
{
    if (sent_)
        return false;
    // Set before the link is checked, so an attempt on a closed link also counts and the
    // destructor does not try again.
    sent_ = true;
    if (!link_ || !link_->isOpen())
        return false;
    Frame reply;
    reply.kind = FrameKind::EventReply;
    reply.id = id_;
    reply.args = args;
    return link_->sendLateReply(reply);
}

std::unique_ptr<RemoteObject> RemoteObject::create(const QString& className, const Options& options)
{
    const QString program = programForClass(className);
    if (program.isEmpty())
        throw cannotCreate(className, QStringLiteral("no server program serves this class"));
    const QString socketPath = serverSocketPath(program);
    // One deadline covers all attempts, starting the server included. With a limit of 5000 ms and
    // a server that took 4200 ms to listen, about 800 ms remain for making the object.
    const QDeadlineTimer deadline(options.startTimeoutMs);

    // A server that is ending may take the link and then drop it; the next
    // attempt starts a fresh server.
    for (int attempt = 0; attempt < 3 && !deadline.hasExpired(); ++attempt) {
        int fd = -1;
        QString why;
        switch (unixsocket::connectTo(socketPath, &fd, &why)) {
        case unixsocket::ConnectResult::Connected:
            break;
        case unixsocket::ConnectResult::NoServer:
            fd = startServer(className, program, deadline);
            break;
        case unixsocket::ConnectResult::Failed:
            throw cannotCreate(className, why);
        }
        if (unixsocket::peerUid(fd) != int(::geteuid())) {
            // No Connection has taken over the descriptor yet, so it has to be closed here before
            // the throw.
            unixsocket::closeFd(fd);
            throw cannotCreate(className, QStringLiteral("the server at %1 runs as another user").arg(socketPath));
        }

        // From here the object owns the link: a throw below, or the next attempt, destroys it and
        // its connection along with it.
        std::unique_ptr<RemoteObject> object(new RemoteObject(className, fd, options.callTimeoutMs));
        // At least 1 ms, so that a deadline that has just run out does not pass 0 or less to the
        // request as its time limit.
        const int remaining = int(qMax<qint64>(1, deadline.remainingTime()));
        const Connection::Outcome o =
            object->connection_->request(FrameKind::Create, className, {}, remaining);
        using S = Connection::Outcome::Status;
        switch (o.status) {
        case S::Answered:
            // Stays 0 when the reply holds no pid.
            object->serverPid_ = o.result.toMap().value(QStringLiteral("pid")).toInteger();
            return object;
        case S::Failed:
            throw ComError(o.error.number, o.error.source, o.error.description);
        case S::PeerGone:
        case S::CallFailed:
            qCInfo(lcRpc) << "The server of" << className << "closed the link while making the object; retrying";
            // Goes back to connecting, which starts a fresh server if the old one no longer
            // listens. After three attempts, or past the deadline, the loop gives up.
            continue;
        case S::TimedOut:
            throw cannotCreate(className, QStringLiteral("%1 did not make the object in time").arg(program));
        case S::Abandoned:
            throw cannotCreate(className, QStringLiteral("the wait was broken off"));
        }
    }
    throw cannotCreate(className, QStringLiteral("%1 kept closing the link").arg(program));
}

void RemoteObject::setNoticePacing(int intervalMs)
{
    connection_->setNoticePacing(intervalMs);
}

bool RemoteObject::isConnected() const
{
    return connection_->isOpen();
}

QCborValue RemoteObject::call(const QString& method, const QCborArray& args)
{
    // The caller's array stays unchanged; what the method wrote into its arguments is dropped with
    // this copy.
    QCborArray copy = args;
    return callWithRefs(method, copy);
}

QCborValue RemoteObject::callWithRefs(const QString& method, QCborArray& args)
{
    // Kept aside: the object may be released by an event handler during the call.
    const QString source = className_;
    if (QThread::currentThread() != thread())
        throw ComError(rpcerror::WrongThread, source,
                       QStringLiteral("The object was called from a thread other than its own"));
    // Copied for the same reason as source: after the request returns, this object may no longer
    // exist and no member may be read.
    const int timeoutMs = callTimeoutMs_;
    const Connection::Outcome o = connection_->request(FrameKind::Call, method, args, timeoutMs);
    using S = Connection::Outcome::Status;
    switch (o.status) {
    case S::Answered:
        // Copies back by position as far as both arrays reach. If 3 arguments went out and 2 came
        // back, the first two are replaced and the third keeps its value.
        for (qsizetype i = 0; i < qMin(args.size(), o.args.size()); ++i)
            args[i] = o.args.at(i);
        return o.result;
    case S::Failed:
        throw ComError(o.error.number, o.error.source, o.error.description);
    case S::PeerGone:
        throw serverGone(source);
    case S::CallFailed:
        throw callFailed(source, QStringLiteral("the server process ended or dropped the link during %1").arg(method));
    case S::TimedOut:
        throw callTimedOut(source, method, timeoutMs);
    case S::Abandoned:
        throw callFailed(source, QStringLiteral("the wait for %1 was broken off").arg(method));
    }
    // Reached only with a status that the switch does not name, since each case above returns or
    // throws.
    throw callFailed(source, method);
}

} // namespace tessel::rpc
