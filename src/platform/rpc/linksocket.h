#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace tessel::rpc {

// One connected AF_UNIX stream socket, read and written through socket
// notifiers of its thread. What QLocalSocket does not offer: the owner can
// stop watching for input for a while; what the peer sends meanwhile waits
// in the system's socket buffer, and the peer's writes wake nobody.
class LinkSocket : public QObject {
    Q_OBJECT
public:
    // Takes over FD, a connected stream socket; makes it non-blocking.
    explicit LinkSocket(int fd, QObject* parent = nullptr);
    ~LinkSocket() override;

    int descriptor() const { return fd_; }
    // False once the peer has closed, the link has failed or abort() ran.
    bool isOpen() const { return fd_ >= 0 && !ended_; }

    // Queues BYTES; they leave when the event loop next finds room on the
    // socket, together with whatever else was queued by then. False when
    // the link is closed.
    bool write(const QByteArray& bytes);
    // Bytes queued here that the socket has not taken yet.
    qint64 bytesToWrite() const { return out_.size() - outSent_; }
    // Sends what is queued, waiting at most MS for room; false on failure or time-out.
    bool waitForBytesWritten(int ms);

    // What the peer has sent so far. UNTILEMPTY: reads until the socket has
    // nothing more, so that a close right behind the data is seen now;
    // otherwise one read that comes back short is taken as all there is.
    // Sets isOpen() false when it meets the peer's close or a failure.
    QByteArray readAll(bool untilEmpty);

    // Whether readyRead is raised when input comes.
    void setWatchingInput(bool watching);

    // Closes the descriptor at once; queued bytes are dropped.
    void abort();
    QString errorString() const { return error_; }
    // True after a failure other than the peer's close.
    bool hasFailed() const { return failed_; }

signals:
    // Input is waiting (or the peer has closed): call readAll().
    void readyRead();
    // The socket took queued bytes.
    void bytesWritten(qint64 bytes);
    // Writing failed (the peer has gone); raised from the event loop. What
    // the peer sent before can still be read.
    void ended();

private:
    void flush();
    void noteError(int error);
    void fail(int error);

    int fd_ = -1;
    QSocketNotifier* input_ = nullptr;
    QSocketNotifier* output_ = nullptr;
    QByteArray out_;
    qsizetype outSent_ = 0; // bytes at the front of out_ already sent
    bool ended_ = false;
    bool failed_ = false;
    QString error_;
};

} // namespace tessel::rpc
