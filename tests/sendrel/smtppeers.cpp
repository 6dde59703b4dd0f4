/*
 * Runs two mail servers, a Python script with aiosmtpd and Postfix's smtp-sink, as child processes
 * that tests can send to. Each constructor starts its process and waits until it is ready, then
 * sets port_; if that fails, it leaves a text in failure_. What the server received is written to
 * a file in dir_, which records() and dump() read afresh on each call. The destructors end the
 * processes.
 */
#include "smtppeers.h"

#include "loopclient.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <unistd.h>

namespace tessel::test {

namespace {

const QString kSmtpSink = QStringLiteral("/usr/sbin/smtp-sink");

// Makes a real connection and drops it at once, so the server being probed sees a client that says
// nothing.
bool acceptsConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool ok = socket.waitForConnected(200);
    socket.abort();
    return ok;
}

// Python peers end when their input closes; smtp-sink needs a signal.
void stop(QProcess& process, bool endsOnInputClose)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Closing the input is what ends a Python peer. For smtp-sink the condition below skips the
    // first wait and goes straight to terminate. Each wait lasts at most 3 seconds, so a peer that
    // hangs costs up to 9.
    process.closeWriteChannel();
    if (!endsOnInputClose || !process.waitForFinished(3000)) {
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
}

} // namespace

// Checks the condition before the deadline, so one that already holds succeeds even with a wait of
// 0. Events are processed between checks because Qt sockets in this thread make no progress
// otherwise; the short sleep keeps the loop from using a full core.
bool waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

AiosmtpdPeer::AiosmtpdPeer(const QStringList& options)
{
    const QString script = sourceDir() + QStringLiteral("/tests/sendrel/smtppeer.py");
    process_.setProgram(pythonProgram());
    process_.setArguments(QStringList{script, QStringLiteral("--record"), dir_.filePath(QStringLiteral("record.json"))} +
                          options);
    // Keeps error output apart, so that a Python warning cannot land in front of the PORT line.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start();
    if (!process_.waitForStarted(5000)) {
        failure_ = QStringLiteral("python3 did not start: ") + process_.errorString();
        return;
    }
    QDeadlineTimer deadline(15000);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired()) {
        // The deadline can run out between the loop's check and this call; the wait is then 1 ms.
        if (!process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        out += process_.readAllStandardOutput();
    }
    // A timeout, an early exit and unexpected output all end up here, and the error output goes
    // into the message.
    if (!out.startsWith("PORT ")) {
        failure_ = QStringLiteral("aiosmtpd did not start: ") + QString::fromLocal8Bit(out) +
                   QString::fromLocal8Bit(process_.readAllStandardError());
        stop(process_, true);
        return;
    }
    // Skips the five characters of "PORT ", so "PORT 2525" gives 2525.
    port_ = quint16(out.mid(5).trimmed().toUInt());
}

AiosmtpdPeer::~AiosmtpdPeer()
{
    stop(process_, true);
}

// Expects one JSON object per line and skips blank lines. As long as there is no file, the list is
// empty.
QList<QJsonObject> AiosmtpdPeer::records() const
{
    QList<QJsonObject> list;
    QFile file(dir_.filePath(QStringLiteral("record.json")));
    if (!file.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            list.append(QJsonDocument::fromJson(line).object());
    }
    return list;
}

SmtpSinkPeer::SmtpSinkPeer(const QStringList& options)
{
    QStringList args;
    if (::geteuid() == 0) {
        // smtp-sink drops to this user after binding; it must reach the dump.
        args << QStringLiteral("-u") << QStringLiteral("nobody");
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther |
                                               QFileDevice::ExeOther);
    }
    // FreePort only names a port that is free at that moment, and another process may take it
    // before smtp-sink does. Hence up to five attempts, each with a new port.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        const quint16 port = FreePort();
        process_.setProgram(kSmtpSink);
        process_.setArguments(args + options +
                              QStringList{QStringLiteral("-D"), dir_.filePath(QStringLiteral("dump")),
                                          QStringLiteral("-h"), QStringLiteral("sink.test"),
                                          QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("10")});
        process_.start();
        if (!process_.waitForStarted(5000)) {
            failure_ = QStringLiteral("smtp-sink did not start: ") + process_.errorString();
            return;
        }
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running && !acceptsConnections(port))
            QThread::msleep(20);
        // smtp-sink exits when another process took the port first.
        QThread::msleep(100);
        // Both conditions count: a connection alone might be answered by another process on that
        // port, and a running process alone might not be listening yet.
        if (process_.state() == QProcess::Running && acceptsConnections(port)) {
            port_ = port;
        } else {
            failure_ = QStringLiteral("smtp-sink did not listen: ") +
                       QString::fromLocal8Bit(process_.readAllStandardError());
            // The process has to be gone before the next attempt can start it again.
            stop(process_, false);
        }
    }
}

SmtpSinkPeer::~SmtpSinkPeer()
{
    stop(process_, false);
}

QString SmtpSinkPeer::dump() const
{
    QFile file(dir_.filePath(QStringLiteral("dump")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Latin-1 keeps each byte of the dump as one character, so nothing is lost or merged.
    return QString::fromLatin1(file.readAll());
}

} // namespace tessel::test
