/*
 * Keeps a program to one running copy and lets a later copy call on the first. claim() takes a
 * lock file and, once it holds it, listens on a local socket beside it; a copy that is refused the
 * lock can call activateRunning() to connect there. The connection itself is the message: no bytes
 * are exchanged, and the first copy answers it with raiseRequested().
 */
#include "ui/singleinstance.h"

#include "platform/home/installhome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace tessel::ui {

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent), name_(name) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath() const { return home::runDir() + QLatin1Char('/') + name_ + QStringLiteral(".lock"); }

QString SingleInstance::socketPath() const
{
    return home::runDir() + QLatin1Char('/') + name_ + QStringLiteral(".sock");
}

bool SingleInstance::claim()
{
    const QString run = home::runDir();
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    lock_ = std::make_unique<QLockFile>(lockPath());
    // Zero also turns off the age test, so a copy that has run for hours keeps its lock.
    lock_->setStaleLockTime(0); // a copy killed outright leaves its lock to be taken over
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return false;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Must come after the lock is won: only then is a socket file found here a leftover, which
    // would make listen() fail, and not that of a running copy.
    QLocalServer::removeServer(socketPath());
    if (!server_->listen(socketPath()))
        qWarning("Cannot listen for raise requests on %s: %s", qPrintable(socketPath()),
                 qPrintable(server_->errorString()));
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            peer->deleteLater();
            emit raiseRequested();
        }
    });
    // A failed listen() still counts as a claim, since the lock alone decides who is first.
    return true;
}

bool SingleInstance::activateRunning(int waitMilliseconds) const
{
    // The first copy may still be starting: try again until the wait is over.
    const QDeadlineTimer deadline(waitMilliseconds);
    // Tries at least once, even with a wait of 0, and can overrun the wait by one round of up to
    // about 300 ms.
    do {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(200)) {
            socket.disconnectFromServer();
            return true;
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace tessel::ui
