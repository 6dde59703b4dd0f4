/*
 * Runs a server program from start to end: it takes the pid file, listens on a local socket, gives
 * each client link an object of its own and ends when idle or told to. A link goes from
 * acceptLinks() to a PendingLink, which reads the create request, and then to startObject(), which
 * hands the descriptor to a session on the main thread or to an ObjectThread. The sets pending_,
 * sessions_ and threads_ together tell whether the process is still needed, and are changed on the
 * host's thread. However the event loop ends, shutDown() then takes down what is left.
 */
#include "platform/rpc/serverhost.h"

#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/frame.h"
#include "platform/rpc/objectsession.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/rpclog.h"
#include "platform/rpc/unixsocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace tessel::rpc {

// A link accepted but not yet bound to an object: reads until the client's
// create request is complete.
class PendingLink : public QObject {
public:
    using Ready = std::function<void(PendingLink*)>;
    using Dropped = std::function<void(PendingLink*)>;

    // At most one of the two callbacks runs, and once: both drop() and a complete create request
    // silence the notifier and the timer first.
    PendingLink(int fd, Ready ready, Dropped dropped, QObject* parent)
        : QObject(parent), fd_(fd), ready_(std::move(ready)), dropped_(std::move(dropped))
    {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { readSome(); });
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { drop(QStringLiteral("no create request in time")); });
        // A client that connects and stays silent counts in liveCount() and would keep an idle
        // server alive. The timer is not restarted by arriving bytes, so ten seconds bound the
        // whole request.
        timer_.start(10000);
    }

    ~PendingLink() override { unixsocket::closeFd(fd_); }

    int fd() const { return fd_; }

    // Hands the descriptor on: this object no longer reads or closes it.
    int takeFd()
    {
        // The notifier goes before the descriptor changes hands; otherwise this object could
        // consume bytes meant for the new owner. With fd_ at -1 the destructor no longer refers to
        // that descriptor.
        delete notifier_;
        notifier_ = nullptr;
        timer_.stop();
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Does not delete the link: the host's callback does so with deleteLater(), because this runs
    // inside a signal of the link's own notifier or timer.
    void drop(const QString& why)
    {
        qCWarning(lcRpc) << "Dropping a client link:" << why;
        if (notifier_)
            notifier_->setEnabled(false);
        timer_.stop();
        dropped_(this);
    }

private:
    void readSome()
    {
        char buf[16384];
        // Reads until the socket is empty, which needs a non-blocking descriptor: on a blocking
        // one the last read would hang the host's event loop.
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof(buf));
            if (n > 0) {
                // Each byte is decoded once: the frames after the create
                // request go on to the object's link undecoded.
                decoder_.feed(QByteArrayView(buf, n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // Reached when the peer has closed (n is 0) or on any other error. Decoding starts
            // only after the loop, so a create request followed at once by a close is dropped too.
            drop(QStringLiteral("the client closed it before asking for an object"));
            return;
        }
        Frame first;
        switch (decoder_.next(&first)) {
        case FrameDecoder::Status::NeedMore:
            return;
        case FrameDecoder::Status::Failed:
            drop(decoder_.errorText());
            return;
        case FrameDecoder::Status::Ready:
            break;
        }
        if (first.kind != FrameKind::Create) {
            drop(QStringLiteral("the first request is not a create request"));
            return;
        }
        // Reading stops here, so that later frames stay in the socket for the object's link.
        notifier_->setEnabled(false);
        timer_.stop();
        create_ = std::move(first);
        ready_(this);
    }

public:
    const Frame& create() const { return create_; }
    // Bytes read beyond the create request, such as a first call sent right behind it. They must
    // travel with the descriptor, since the socket will not deliver them again.
    QByteArray leftover() const { return decoder_.leftover(); }

private:
    int fd_;
    Ready ready_;
    Dropped dropped_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer timer_;
    FrameDecoder decoder_;
    Frame create_;
};

// A thread that makes, serves and finally destroys one object.
class ObjectThread : public QThread {
public:
    ObjectThread(int fd, const Frame& create, const QByteArray& leftover, const QString& className,
                 ServerHost::Factory factory)
        : fd_(fd), create_(create), leftover_(leftover), className_(className), factory_(std::move(factory))
    {
    }

    // The program is ending: the object may finish its work for a client
    // still linked before it goes.
    void endForProgram()
    {
        // The flag is set before quit(): run() reads it as soon as exec() returns, and in the
        // other order could miss it and skip programEnding().
        programEnding_ = true;
        quit();
    }

protected:
    void run() override
    {
        // The object's own code may be waiting in a nested event loop when
        // its client lets go: exit() ends the loops, and the object is
        // destroyed only here, once exec() has returned and nothing of it is
        // left on this thread's stack.
        ObjectSession session(fd_, create_, leftover_, className_, factory_, ObjectSession::Release::ByOwner);
        connect(&session, &ObjectSession::finished, &session, [this] { exit(0); }, Qt::DirectConnection);
        exec();
        // The session is still alive here and is destroyed when run() returns. After an ordinary
        // release by the client the flag is false and the object gets no such call.
        if (programEnding_)
            session.programEnding();
    }

private:
    std::atomic<bool> programEnding_{false};
    int fd_;
    Frame create_;
    QByteArray leftover_;
    QString className_;
    ServerHost::Factory factory_;
};

namespace {

// The handler writes to [1] and the event loop watches [0]. They are global because a signal
// handler is given no object to work on.
int gSignalFds[2] = {-1, -1};

void onTerminateSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(gSignalFds[1], &byte, 1);
}

} // namespace

ServerHost::ServerHost(const QString& program, QObject* parent)
    : QObject(parent),
      program_(program.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : program)
{
}

ServerHost::~ServerHost()
{
    stopListening();
}

void ServerHost::registerClass(const QString& className, Factory factory, Placement placement)
{
    // Keys are lower-case, so registering a name again, even in other case, replaces the earlier
    // entry.
    classes_.insert(className.toLower(), ClassEntry{std::move(factory), placement});
}

int ServerHost::run()
{
    const QString runDir = home::runDir();
    if (!QDir(runDir).exists()) {
        if (!QDir().mkpath(runDir)) {
            qCCritical(lcRpc) << "Cannot make the folder" << runDir;
            return ExitFailed;
        }
        // Only a folder made here is narrowed to its owner; an existing one keeps its permissions.
        QFile::setPermissions(runDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    socketPath_ = serverSocketPath(program_);
    const QString pidPath = serverPidPath(program_);
    QString why;
    // The lock comes before the socket, so a copy that finds another process serving returns
    // without reaching listenOn().
    switch (pidLock_.acquire(pidPath, socketPath_, 10000, &why)) {
    case PidFileLock::Result::Acquired:
        break;
    case PidFileLock::Result::AlreadyRunning:
        qCInfo(lcRpc) << program_ << "already serves; this copy ends";
        return ExitAlreadyRunning;
    case PidFileLock::Result::Failed:
        qCCritical(lcRpc) << "Cannot start" << program_ << ":" << why;
        return ExitFailed;
    }

    listenFd_ = unixsocket::listenOn(socketPath_, &why);
    if (listenFd_ < 0) {
        qCCritical(lcRpc) << "Cannot start" << program_ << ":" << why;
        pidLock_.release();
        return ExitFailed;
    }
    setServerFiles(socketPath_, pidPath);
    listenNotifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
    connect(listenNotifier_, &QSocketNotifier::activated, this, &ServerHost::acceptLinks);

    // The pair is made once per process and reused by a later host. If it cannot be made, the
    // handlers are not installed and both signals keep the action they had.
    if (gSignalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalFds) == 0) {
        struct sigaction sa{};
        sa.sa_handler = onTerminateSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
    }
    if (gSignalFds[0] >= 0) {
        signalNotifier_ = new QSocketNotifier(gSignalFds[0], QSocketNotifier::Read, this);
        connect(signalNotifier_, &QSocketNotifier::activated, this, [] {
            char buf[16];
            while (::read(gSignalFds[0], buf, sizeof(buf)) > 0) {
            }
            qCInfo(lcRpc) << "Told to end; releasing every object";
            QCoreApplication::exit(0);
        });
    }

    // Covers only a server that nobody has used. A link still pending when this fires keeps the
    // process alive, and its end leads to checkIdle() instead.
    QTimer::singleShot(startupGraceMs_, this, [this] {
        if (exitWhenIdle_ && !everServed_ && liveCount() == 0) {
            qCInfo(lcRpc) << "No client came; ending";
            stopListening();
            QCoreApplication::exit(0);
        }
    });

    return shutDown(QCoreApplication::exec());
}

void ServerHost::acceptLinks()
{
    // One activation can stand for several waiting clients, so links are accepted until none is
    // left.
    for (;;) {
        QString why;
        const int fd = unixsocket::acceptFrom(listenFd_, &why);
        if (fd < 0) {
            if (!why.isEmpty())
                qCWarning(lcRpc) << why;
            return;
        }
        // The check comes before a PendingLink exists, so a refused process is neither read from
        // nor counted as a reason to stay.
        if (unixsocket::peerUid(fd) != int(::geteuid())) {
            qCWarning(lcRpc) << "Refusing a link from another user's process" << unixsocket::peerPid(fd);
            unixsocket::closeFd(fd);
            continue;
        }
        auto* link = new PendingLink(
            fd,
            [this](PendingLink* l) { startObject(l); },
            [this](PendingLink* l) {
                pending_.remove(l);
                l->deleteLater();
                linkEnded();
            },
            this);
        pending_.insert(link);
    }
}

void ServerHost::startObject(PendingLink* link)
{
    const QString className = link->create().name;
    pending_.remove(link);
    // Deletion is deferred because the link's own readSome() is the caller, and because its
    // request and leftover bytes are still read below.
    link->deleteLater();
    const auto entry = classes_.constFind(className.toLower());
    if (entry == classes_.constEnd()) {
        // The reply carries the id of the create request, so the client can match the failure to
        // its call. The descriptor was not taken over, so the link closes it when it is deleted.
        Frame reply;
        reply.kind = FrameKind::Reply;
        reply.id = link->create().id;
        const ComError e = cannotCreate(className, QStringLiteral("%1 does not serve this class").arg(program_));
        reply.error = RemoteError{e.number(), e.source(), e.description()};
        qCWarning(lcRpc) << e.what();
        unixsocket::sendAll(link->fd(), encodeFrame(reply));
        linkEnded();
        return;
    }
    everServed_ = true;
    const int fd = link->takeFd();
    if (entry->placement == Placement::OwnThread) {
        auto* thread = new ObjectThread(fd, link->create(), link->leftover(), className, entry->factory);
        threads_.insert(thread);
        connect(thread, &QThread::finished, this, [this, thread] {
            threads_.remove(thread);
            // finished is emitted shortly before the thread has really ended, and destroying a
            // QThread that still runs is fatal; hence the wait.
            thread->wait();
            delete thread;
            linkEnded();
        });
        thread->start();
    } else {
        auto* session = new ObjectSession(fd, link->create(), link->leftover(), className, entry->factory,
                                          ObjectSession::Release::WhenIdle, this);
        sessions_.insert(session);
        connect(session, &ObjectSession::finished, this, [this, session] {
            sessions_.remove(session);
            session->deleteLater();
            linkEnded();
        });
    }
}

int ServerHost::liveCount() const
{
    // An object's thread counts until its finished handler has run, so the process is not idle
    // while such an object is still being destroyed.
    return int(pending_.size() + sessions_.size() + threads_.size());
}

void ServerHost::linkEnded()
{
    if (exitWhenIdle_ && liveCount() == 0)
        QTimer::singleShot(0, this, &ServerHost::checkIdle);
}

void ServerHost::checkIdle()
{
    // Things may have changed since the check was queued: a new client may have been accepted, or
    // an earlier check may have ended the listening already, which the null notifier shows.
    if (!exitWhenIdle_ || liveCount() > 0 || !listenNotifier_)
        return;
    // A client that connects now finds no socket and starts a new server,
    // which waits for this one's pid file.
    stopListening();
    qCInfo(lcRpc) << "Last object released; ending";
    QCoreApplication::exit(0);
}

void ServerHost::stopListening()
{
    delete listenNotifier_;
    listenNotifier_ = nullptr;
    // Makes repeated calls harmless, as checkIdle(), shutDown() and the destructor all come here.
    // It also protects a running server: a copy that gave up has listenFd_ at -1 and leaves the
    // socket file alone, though socketPath_ names it.
    if (listenFd_ >= 0) {
        unixsocket::closeFd(listenFd_);
        listenFd_ = -1;
        QFile::remove(socketPath_);
    }
}

int ServerHost::shutDown(int exitCode)
{
    stopListening();
    delete signalNotifier_;
    signalNotifier_ = nullptr;
    qDeleteAll(pending_);
    pending_.clear();
    // The member is emptied before the deletion, so a handler running meanwhile cannot change the
    // set being walked.
    const QSet<ObjectSession*> sessions = sessions_;
    sessions_.clear();
    qDeleteAll(sessions);

    bool stuck = false;
    const QSet<ObjectThread*> threads = threads_;
    threads_.clear();
    // One bound for all of them: the program's end is bounded, not each thread's.
    const QDeadlineTimer grace(kEndGraceMs);
    // All threads are told to end before any is waited for, so they wind down side by side. Three
    // that need 1000 ms each finish within the 1500 ms grace; one after another they would need
    // 3000 ms.
    for (ObjectThread* t : threads) {
        // Cuts off the finished handler, which would delete the thread as the loop below does.
        t->disconnect(this);
        t->endForProgram();
    }
    for (ObjectThread* t : threads) {
        if (t->wait(grace)) {
            delete t;
        } else {
            qCWarning(lcRpc) << "An object's thread does not end; leaving without clean-up";
            stuck = true;
        }
    }
    // Released after the objects, so that a new server waiting for the pid file does not run
    // beside objects still finishing.
    pidLock_.release();
    if (stuck) {
        // A stuck thread still uses its object and globals, so the normal exit with its
        // destructors is skipped. _exit() does not flush stdio either, hence this call.
        std::fflush(nullptr);
        ::_exit(exitCode);
    }
    return exitCode;
}

} // namespace tessel::rpc
