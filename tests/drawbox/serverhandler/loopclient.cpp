#include "loopclient.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessel::test {

bool SpinUntil(const std::function<bool()>& ready, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake; // wakes the wait below now and then, so ready() is polled
    wake.start(5);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void SpinFor(int ms)
{
    QDeadlineTimer deadline(ms);
    SpinUntil([&] { return deadline.hasExpired(); }, ms + 1000);
}

namespace {

// The kernel's range of ports for outgoing connections.
std::pair<int, int> EphemeralRange()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> bounds = file.readAll().simplified().split(' ');
        bool lowOk = false, highOk = false;
        if (bounds.size() == 2) {
            const int low = bounds[0].toInt(&lowOk), high = bounds[1].toInt(&highOk);
            if (lowOk && highOk && low <= high)
                return {low, high};
        }
    }
    return {32768, 60999};
}

} // namespace

quint16 FreePort(quint16 minimum)
{
    return FreePort(minimum, EphemeralRange());
}

quint16 FreePort(quint16 minimum, std::pair<int, int> ephemeral)
{
    // Outside the kernel's ephemeral range: a port the kernel picked could
    // be handed to another test's outgoing connection (a database session,
    // say) before the server under test listens on it.
    const auto [ephemeralLow, ephemeralHigh] = ephemeral;
    const int low = std::max<int>(minimum, 20000);
    // Below the range, or above it for a caller that wants a high port.
    const int first = low < ephemeralLow ? low : std::max(low, ephemeralHigh + 1);
    const int last = low < ephemeralLow ? ephemeralLow - 1 : 65535;
    if (first > last) {
        qWarning("No test port at or above %u lies outside the kernel's ephemeral range %d-%d", unsigned(minimum),
                 ephemeralLow, ephemeralHigh);
        return 0;
    }
    for (int attempt = 0; attempt < 200; ++attempt) {
        QTcpServer probe;
        const auto wanted = quint16(QRandomGenerator::global()->bounded(first, last + 1));
        if (probe.listen(QHostAddress::Any, wanted) && ReservePort(wanted))
            return wanted;
    }
    return 0;
}

bool ReservePort(quint16 port)
{
    // One lock file per port in a folder every test process shares; the lock
    // is let go by the kernel when the process that took it ends, however it
    // ends, so nothing needs cleaning up.
    static const QByteArray folder = QDir::tempPath().toLocal8Bit() + "/tessel-test-ports";
    if (::mkdir(folder.constData(), 0777) == 0)
        ::chmod(folder.constData(), 01777); // any user's tests may share it
    const QByteArray path = folder + '/' + QByteArray::number(port);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        qWarning("Test port %u cannot be reserved (%s: %s); it is used unreserved", unsigned(port), path.constData(),
                 std::strerror(errno));
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor stays open: the lock lasts as long as this process
}

bool LoopClient::Connect(quint16 port, int timeoutMs)
{
    socket_.connectToHost(QHostAddress::LocalHost, port);
    return SpinUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
}

void LoopClient::Send(const QByteArray& bytes)
{
    socket_.write(bytes);
}

bool LoopClient::WaitUntilServerRead(int timeoutMs)
{
    // Lines of /proc/net/tcp and tcp6 (a server listening on any address
    // takes IPv4 connections there): sl local_address rem_address st
    // tx_queue:rx_queue ..., addresses as HEXADDRESS:HEXPORT.
    const auto queues = [](quint16 local, quint16 remote) -> std::optional<std::pair<qint64, qint64>> {
        const auto port = [](const QByteArray& address) { return address.mid(address.indexOf(':') + 1).toUInt(nullptr, 16); };
        for (const char* name : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile table(QString::fromLatin1(name));
            if (!table.open(QIODevice::ReadOnly))
                continue;
            table.readLine();
            while (!table.atEnd()) {
                const QList<QByteArray> fields = table.readLine().simplified().split(' ');
                if (fields.size() < 5 || port(fields[1]) != local || port(fields[2]) != remote)
                    continue;
                const QList<QByteArray> sizes = fields[4].split(':');
                return std::pair{sizes.value(0).toLongLong(nullptr, 16), sizes.value(1).toLongLong(nullptr, 16)};
            }
        }
        return std::nullopt;
    };
    const quint16 own = socket_.localPort();
    const quint16 server = socket_.peerPort();
    return SpinUntil(
        [&] {
            // Taken by the server's side (nothing unacknowledged here), then read from there.
            const auto sent = queues(own, server);
            const auto received = queues(server, own);
            return socket_.bytesToWrite() == 0 && sent && sent->first == 0 && received && received->second == 0;
        },
        timeoutMs);
}

std::optional<QByteArray> LoopClient::ReadLine(int timeoutMs, const QByteArray& lineEnd)
{
    qsizetype end = -1;
    SpinUntil(
        [&] {
            buffer_ += socket_.readAll();
            end = buffer_.indexOf(lineEnd);
            return end >= 0 || socket_.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    buffer_ += socket_.readAll();
    end = buffer_.indexOf(lineEnd);
    if (end < 0)
        return std::nullopt;
    QByteArray line = buffer_.left(end);
    buffer_.remove(0, end + lineEnd.size());
    return line;
}

bool LoopClient::WaitForClose(int timeoutMs)
{
    return SpinUntil(
        [&] {
            buffer_ += socket_.readAll();
            return socket_.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
}

bool LoopClient::IsConnected() const
{
    return socket_.state() == QAbstractSocket::ConnectedState;
}

void LoopClient::Close()
{
    socket_.disconnectFromHost();
}

ProcessResult RunProcess(const QString& program, const QStringList& args, const QByteArray& input, int timeoutMs)
{
    ProcessResult result;
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    result.finished = SpinUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace tessel::test
