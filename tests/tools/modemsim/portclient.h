#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace tessel::modemsim::testing {

// The driver's side of a simulated modem's terminal, over plain termios.
class PortClient {
public:
    PortClient() = default;
    ~PortClient();
    PortClient(const PortClient&) = delete;
    PortClient& operator=(const PortClient&) = delete;

    bool open(const QString& path);
    void close();
    bool write(const QByteArray& bytes);
    // Reads until `done` holds for everything read so far, or `timeoutMs`
    // pass; returns what was read and forgets it.
    QByteArray readUntil(const std::function<bool(const QByteArray&)>& done, int timeoutMs);
    // Everything that arrives within `ms`.
    QByteArray readFor(int ms);
    // Writes the line and its CR, and reads up to the final result or the prompt.
    QByteArray command(const QByteArray& line, int timeoutMs = 5000);

private:
    int fd_ = -1;
};

// A reply that ends with a final result code, or with the "> " prompt.
bool isCompleteReply(const QByteArray& reply);

} // namespace tessel::modemsim::testing
