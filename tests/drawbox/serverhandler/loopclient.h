#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

// Test helpers for servers that run on the test's own thread: every wait
// runs the event loop, so the server under test keeps working meanwhile.
namespace tessel::test {

// Runs the event loop until ready() is true; false when the time ran out.
bool SpinUntil(const std::function<bool()>& ready, int timeoutMs = 10000);

// Runs the event loop for a while (lets a server react to something that
// must not happen).
void SpinFor(int ms);

// A port on which nothing listens right now, at or above minimum, and that
// no other test process on this machine has taken (see ReservePort). Never
// one of the kernel's ephemeral range, which it may hand to any client
// socket meanwhile: below it, or above it for a caller whose minimum rules
// out below; 0 when there is no such port.
quint16 FreePort(quint16 minimum = 1024);
// The same on a kernel whose ephemeral range is EPHEMERAL (first, last).
quint16 FreePort(quint16 minimum, std::pair<int, int> ephemeral);

// Takes PORT for this process until it ends: false when another test process
// holds it. A port picked by probing alone can be picked by another test
// started at the same time, before the server of either listens on it.
bool ReservePort(quint16 port);

// A TCP client on loopback.
class LoopClient {
public:
    bool Connect(quint16 port, int timeoutMs = 5000);
    void Send(const QByteArray& bytes);
    // Runs the event loop until the server has read all that was sent: the
    // kernel holds none of it for either side of this connection.
    bool WaitUntilServerRead(int timeoutMs = 5000);
    // The next line without its end (CR LF, or END); nothing when none came
    // in time or the connection closed first.
    std::optional<QByteArray> ReadLine(int timeoutMs = 5000, const QByteArray& end = "\r\n");
    // True once the server has closed the connection.
    bool WaitForClose(int timeoutMs = 5000);
    bool IsConnected() const;
    // Sends what is still queued, then closes.
    void Close();

private:
    QTcpSocket socket_;
    QByteArray buffer_;
};

struct ProcessResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end while the event loop keeps running.
ProcessResult RunProcess(const QString& program, const QStringList& args, const QByteArray& input = QByteArray(),
                         int timeoutMs = 60000);

} // namespace tessel::test
