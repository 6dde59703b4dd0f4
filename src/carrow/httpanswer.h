#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tessel::carrow {

// Reads one HTTP/1.x answer as its bytes come in, apart from the socket:
// the status line and header fields, interim (1xx) answers skipped, and the
// body as the answer frames it (chunked, Content-Length, or up to the close
// of the connection).
class HttpAnswer {
public:
    enum class State {
        Reading,
        Done, // the whole answer is in; status(), body() and keepAlive() hold
        TooLong, // head or body beyond the limit: the rest is not read
        Malformed, // not an HTTP/1.x answer, or framed so that its end cannot be known
    };

    explicit HttpAnswer(qint64 maxBodyBytes);

    // Takes what `input` holds of this answer off its front; anything after
    // the end of the answer stays there.
    State feed(QByteArray& input);
    // The peer closed the connection: ends an answer that runs to the close,
    // and makes any other unfinished one malformed.
    State closed();

    State state() const { return state_; }
    // Whether any byte of the answer has arrived.
    bool started() const { return started_; }
    int status() const { return status_; }
    const QByteArray& reason() const { return reason_; }
    const QByteArray& body() const { return body_; }
    // Whether the connection may carry another request after this answer.
    bool keepAlive() const { return keepAlive_; }
    // Why the answer is malformed.
    const QString& why() const { return why_; }

private:
    enum class Part { Head, Chunks, ChunkData, ChunkEnd, Trailer, Sized, ToClose };

    bool readHead(QByteArray& input);
    struct FieldTokens;
    bool parseHead(QByteArrayView head);
    bool readChunks(QByteArray& input);
    void take(QByteArray& input, qint64 count);
    State fail(const QString& why);
    State finish();

    const qint64 maxBodyBytes_;
    State state_ = State::Reading;
    Part part_ = Part::Head;
    bool started_ = false;
    int status_ = 0;
    QByteArray reason_;
    QByteArray body_;
    qint64 remaining_ = 0; // of the sized body or of the current chunk
    bool keepAlive_ = false;
    QString why_;
};

} // namespace tessel::carrow
