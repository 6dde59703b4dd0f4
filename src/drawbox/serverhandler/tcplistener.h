#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace tessel {

// A listening TCP socket on every address (IPv6 and IPv4 alike, or IPv4
// alone where the host has no IPv6) that hands each connection over as a
// bare nonblocking descriptor with the client's address, both from the
// accept itself: the sessions work the descriptor themselves (StreamSocket).
class TcpListener : public QObject {
    Q_OBJECT

public:
    explicit TcpListener(QObject* parent = nullptr);
    ~TcpListener() override;

    // False with error() and errorString() set when the port cannot be had.
    bool listen(quint16 port);
    bool isListening() const { return fd_ >= 0; }
    void close();

    // A QAbstractSocket::SocketError of the last failure.
    int error() const { return error_; }
    QString errorString() const { return errorString_; }

signals:
    // The receiver owns the descriptor.
    void newConnection(int descriptor, const QHostAddress& peer);
    // Accepting stopped; the number is a QAbstractSocket::SocketError.
    void acceptError(int error);

private:
    void OnReadable();
    void SetError(int error);

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    int error_ = 0;
    QString errorString_;
};

} // namespace tessel
