#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

class QSocketNotifier;

namespace tessel {

// Lets another thread send one reply on a StreamSocket while its owner
// writes nothing (see StreamSocket::OpenOutlet): the reply goes out at once,
// without waking the owner's loop for it.
class StreamOutlet {
public:
    // Any thread: sends the bytes if the outlet is open, and closes it. The
    // number of bytes the kernel took; what it did not take is the owner's
    // to send (0: all of it).
    qsizetype Send(QByteArrayView bytes);

private:
    friend class StreamSocket;
    std::mutex mutex_;
    int fd_ = -1; // while open
    qsizetype sent_ = 0;
};

// An accepted TCP connection on the event loop, worked straight on its
// descriptor: one read at each read readiness into a buffer, and what is
// written queued and sent by flush() or at write readiness, so that a client
// that does not read never blocks the loop. A session's connection costs a
// read or a send per step and nothing more: no sizing of each read, no
// option or address queries per connection.
//
// The signals come as a connected QTcpSocket's do: readyRead after data
// arrived; disconnected once the connection is gone (closed by the peer,
// closed after the last queued byte went out, aborted, or failed);
// errorOccurred before disconnected for a failure other than the peer's
// close or reset; bytesWritten when queued bytes went out at write readiness.
//
// What has arrived and is not taken stays below a bound: once kInputLimit
// bytes wait, reading stops until discard() makes room, and the client's own
// sends wait in the kernel meanwhile. So does a client that does not read:
// while kOutputLimit bytes wait for it, nothing more of it is read.
class StreamSocket : public QObject {
    Q_OBJECT

public:
    enum class State { Connected, Closing, Unconnected };

    static constexpr qsizetype kInputLimit = 65536;
    static constexpr qsizetype kOutputLimit = 65536;

    // Takes over the connected, nonblocking descriptor and closes it in the end.
    StreamSocket(int descriptor, const QHostAddress& peer, QObject* parent = nullptr);
    ~StreamSocket() override;

    State state() const { return state_; }
    const QHostAddress& peerAddress() const { return peer_; }
    QString errorString() const { return errorString_; }

    // What has arrived and is not yet taken.
    QByteArrayView buffered() const { return QByteArrayView(input_).sliced(inputHead_); }
    qint64 bytesAvailable() const { return input_.size() - inputHead_; }
    // Drops the first bytes of buffered(); reading goes on when it had stopped
    // at the limit.
    void discard(qint64 bytes);

    // Queues the bytes for sending; false when the connection no longer takes any.
    bool write(QByteArrayView bytes);
    qint64 bytesToWrite() const { return output_.size(); }
    // Sends what the kernel takes now; the rest waits for write readiness.
    void flush();
    // Until the next flush(), what is written waits for that flush instead
    // of asking the loop for write readiness: a caller that answers a batch
    // of input and then flushes spares the loop a round trip per batch.
    void holdWrites() { holding_ = true; }

    // The owner awaits an answer from another thread and writes nothing
    // meanwhile: the outlet through which that thread may send its reply.
    // It opens once nothing queued is left to go, and closes when input
    // arrives, at the owner's next write, at the close, or at TakeOutlet;
    // the descriptor is never closed while it is open.
    std::shared_ptr<StreamOutlet> OpenOutlet();
    // Closes the outlet; the number of bytes sent through it since it was opened.
    qsizetype TakeOutlet();

    // Closes once the queued bytes have gone out; reads nothing more.
    void disconnectFromHost();
    // Closes at once, dropping what is queued.
    void abort();

signals:
    void readyRead();
    void disconnected();
    // The number is a QAbstractSocket::SocketError; see errorString().
    void errorOccurred(int error);
    void bytesWritten(qint64 bytes);

private:
    bool TakesInput() const;
    // Whether more input is read now (never once the client has ended it).
    bool ReadsMore() const;
    // A client that ended its input is closed once the owner writes no more
    // and its replies have gone: checked after the event loop comes round,
    // never inside the owner's own call.
    void CheckEndOfInputSoon();
    void OnReadable();
    void OnWritable();
    void SendQueued();
    // A failed read or send: errno decides between a peer's close and an error.
    void Fail(int error);
    void CloseNow();
    void OpenOutletIfQuiet();
    void ShutOutlet();

    int fd_ = -1;
    QHostAddress peer_;
    State state_ = State::Unconnected;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QByteArray input_;
    qsizetype inputHead_ = 0;
    QByteArray output_;
    QString errorString_;
    bool holding_ = false;
    bool inputEnded_ = false; // the client closed its side
    bool endCheckQueued_ = false;
    std::shared_ptr<StreamOutlet> outlet_;
    bool outletWanted_ = false;
};

} // namespace tessel
