#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <optional>

// The wire format between a client object and its server: each frame is a
// 4-byte big-endian length followed by that many bytes holding one CBOR map.
// Pure functions over bytes, so that they can be tested without a socket.
namespace tessel::rpc {

enum class FrameKind {
    Create,     // client -> server, first frame of a link: make an object of a class
    Call,       // a method call, either way
    Reply,      // the answer to Create or Call
    Event,      // an event raised towards the other side
    EventReply, // the handler's answers to an Event
};

QString frameKindName(FrameKind kind);
bool isRequest(FrameKind kind);      // Create, Call, Event
FrameKind replyKindFor(FrameKind request);

struct RemoteError {
    qint32 number = 0;
    QString source;
    QString description;
};

struct Frame {
    FrameKind kind = FrameKind::Call;
    qint64 id = 0;
    QString name;       // class (Create), method (Call) or event name (Event)
    QCborArray args;    // arguments; in replies, the arguments as the other side left them
    QCborValue result;  // Reply only
    std::optional<RemoteError> error; // Reply and EventReply: the request failed
    // Event only: false for a notice, which the receiver handles in order
    // and never answers.
    bool replyWanted = true;
};

// Largest payload accepted: a frame claiming more is a broken or hostile peer.
// The largest call of this system carries one message text of a few hundred
// kilobytes at most (a long SMS, a service's settings), with its answer.
inline constexpr qint64 MaxFramePayload = 1024 * 1024;

QByteArray encodeFrame(const Frame& frame);

// Reads a frame from its CBOR map; on failure returns nothing and says why.
std::optional<Frame> frameFromCbor(const QCborMap& map, QString* why);

// Collects bytes as they arrive and hands out whole frames. After an error it
// stays failed: the link is no longer in step and must be closed.
class FrameDecoder {
public:
    enum class Status { NeedMore, Ready, Failed };

    void feed(QByteArrayView bytes);
    Status next(Frame* frame);
    QString errorText() const { return error_; }
    QByteArray leftover() const; // bytes received but not yet taken as frames

private:
    Status fail(const QString& why);

    QByteArray buffer_;
    qsizetype offset_ = 0;
    QString error_;
};

} // namespace tessel::rpc
