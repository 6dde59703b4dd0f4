#include "carrow/httpanswer.h"

#include <QList>
#include <cctype>

namespace tessel::carrow {

namespace {

// A chunk-size line or a trailer field longer than this is not an answer
// the gateway meant.
constexpr qsizetype kMaxLineBytes = 8 * 1024;

// The line without its CR LF (or bare LF) ending.
QByteArray lineOf(const QByteArray& input, qsizetype newline)
{
    return input.left(newline > 0 && input.at(newline - 1) == '\r' ? newline - 1 : newline);
}

bool allDigits(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

QList<QByteArray> tokens(const QByteArray& value)
{
    QList<QByteArray> out;
    for (const QByteArray& piece : value.split(','))
        if (const QByteArray token = piece.trimmed().toLower(); !token.isEmpty())
            out.append(token);
    return out;
}

} // namespace

HttpAnswer::HttpAnswer(qint64 maxBodyBytes) : maxBodyBytes_(maxBodyBytes) {}

HttpAnswer::State HttpAnswer::feed(QByteArray& input)
{
    if (!input.isEmpty())
        started_ = true;
    while (state_ == State::Reading && !input.isEmpty()) {
        switch (part_) {
        case Part::Head:
            if (!readHead(input))
                return state_;
            break;
        case Part::Chunks:
        case Part::ChunkEnd:
        case Part::Trailer:
        case Part::ChunkData:
            if (!readChunks(input))
                return state_;
            break;
        case Part::Sized:
            take(input, qMin<qint64>(remaining_, input.size()));
            if (remaining_ == 0)
                finish();
            break;
        case Part::ToClose:
            take(input, input.size());
            break;
        }
    }
    return state_;
}

HttpAnswer::State HttpAnswer::closed()
{
    if (state_ != State::Reading)
        return state_;
    if (part_ == Part::ToClose) {
        keepAlive_ = false;
        return finish();
    }
    return fail(started_ ? QStringLiteral("the gateway closed the connection before its answer was whole")
                         : QStringLiteral("the gateway closed the connection without an answer"));
}

bool HttpAnswer::readHead(QByteArray& input)
{
    // Empty lines before the status line are skipped.
    while (input.startsWith("\r\n") || input.startsWith('\n'))
        input.remove(0, input.front() == '\r' ? 2 : 1);
    // The head ends with an empty line; lines may end with a bare LF.
    const qsizetype crlf = input.indexOf("\n\r\n");
    const qsizetype lf = input.indexOf("\n\n");
    qsizetype end = -1;
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        end = crlf + 3;
    else if (lf >= 0)
        end = lf + 2;
    if (end < 0) {
        if (input.size() > maxBodyBytes_)
            state_ = State::TooLong;
        return false;
    }
    if (end > maxBodyBytes_) {
        state_ = State::TooLong;
        return false;
    }
    const QByteArray head = input.left(end);
    input.remove(0, end);
    return parseHead(head);
}

bool HttpAnswer::parseHead(const QByteArray& head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    const QByteArray& statusLine = lines.value(0);
    // HTTP/1.x SP 3DIGIT [SP reason]
    if (statusLine.size() < 12 || !statusLine.startsWith("HTTP/1.") || statusLine.at(7) < '0' ||
        statusLine.at(7) > '9' || statusLine.at(8) != ' ' || !allDigits(statusLine.mid(9, 3)) ||
        (statusLine.size() > 12 && statusLine.at(12) != ' ')) {
        fail(QStringLiteral("the gateway's answer is not HTTP/1.x"));
        return false;
    }
    const bool http11 = statusLine.at(7) != '0';
    status_ = statusLine.mid(9, 3).toInt();
    reason_ = statusLine.mid(13);

    QList<QByteArray> lengths;
    QList<QByteArray> codings;
    QList<QByteArray> connection;
    QByteArray* last = nullptr;
    struct Field {
        QByteArray name, value;
    };
    QList<Field> fields;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty())
            continue;
        if (line.front() == ' ' || line.front() == '\t') {
            // A folded line continues the field before it.
            if (!last) {
                fail(QStringLiteral("the gateway's answer has a malformed header"));
                return false;
            }
            *last += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.at(colon - 1) == ' ' || line.at(colon - 1) == '\t') {
            fail(QStringLiteral("the gateway's answer has a malformed header"));
            return false;
        }
        fields.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
        last = &fields.back().value;
    }
    for (const Field& field : fields) {
        if (field.name == "content-length")
            lengths += tokens(field.value);
        else if (field.name == "transfer-encoding")
            codings += tokens(field.value);
        else if (field.name == "connection")
            connection += tokens(field.value);
    }

    if (status_ >= 100 && status_ < 200) {
        if (status_ == 101) {
            fail(QStringLiteral("the gateway switched protocols unasked"));
            return false;
        }
        // An interim answer: the final one follows.
        status_ = 0;
        reason_.clear();
        return true;
    }

    keepAlive_ = http11 ? !connection.contains("close") : connection.contains("keep-alive");
    if (status_ == 204 || status_ == 304) {
        finish();
        return true;
    }
    if (!codings.isEmpty()) {
        // A length beside a transfer coding is ignored, and the connection
        // is not trusted for another request.
        if (!lengths.isEmpty())
            keepAlive_ = false;
        if (codings.back() == "chunked") {
            part_ = Part::Chunks;
        } else {
            part_ = Part::ToClose;
            keepAlive_ = false;
        }
        return true;
    }
    if (!lengths.isEmpty()) {
        for (const QByteArray& length : lengths)
            if (!allDigits(length) || length.size() > 15 || length != lengths.front()) {
                fail(QStringLiteral("the gateway's answer has an invalid Content-Length"));
                return false;
            }
        remaining_ = lengths.front().toLongLong();
        if (remaining_ > maxBodyBytes_) {
            state_ = State::TooLong;
            return false;
        }
        part_ = Part::Sized;
        if (remaining_ == 0)
            finish();
        return true;
    }
    part_ = Part::ToClose;
    keepAlive_ = false;
    return true;
}

bool HttpAnswer::readChunks(QByteArray& input)
{
    if (part_ == Part::ChunkData) {
        take(input, qMin<qint64>(remaining_, input.size()));
        if (remaining_ == 0)
            part_ = Part::ChunkEnd;
        return state_ == State::Reading;
    }
    const qsizetype newline = input.indexOf('\n');
    if (newline < 0) {
        if (input.size() > kMaxLineBytes)
            fail(QStringLiteral("the gateway's answer has a malformed chunk"));
        return false;
    }
    const QByteArray line = lineOf(input, newline);
    input.remove(0, newline + 1);
    if (newline > kMaxLineBytes) {
        fail(QStringLiteral("the gateway's answer has a malformed chunk"));
        return false;
    }
    if (part_ == Part::ChunkEnd) {
        if (!line.isEmpty()) {
            fail(QStringLiteral("the gateway's answer has a malformed chunk"));
            return false;
        }
        part_ = Part::Chunks;
        return true;
    }
    if (part_ == Part::Trailer) {
        // Trailer fields are not needed; the empty line ends the answer.
        if (line.isEmpty())
            finish();
        return true;
    }
    // chunk-size [; extensions]
    const qsizetype extensions = line.indexOf(';');
    const QByteArray size = (extensions < 0 ? line : line.left(extensions)).trimmed();
    bool ok = !size.isEmpty() && size.size() <= 15;
    for (const char c : size)
        ok = ok && std::isxdigit(static_cast<unsigned char>(c));
    if (!ok) {
        fail(QStringLiteral("the gateway's answer has a malformed chunk"));
        return false;
    }
    remaining_ = size.toLongLong(nullptr, 16);
    if (remaining_ == 0) {
        part_ = Part::Trailer;
        return true;
    }
    if (body_.size() + remaining_ > maxBodyBytes_) {
        state_ = State::TooLong;
        return false;
    }
    part_ = Part::ChunkData;
    return true;
}

void HttpAnswer::take(QByteArray& input, qint64 count)
{
    if (body_.size() + count > maxBodyBytes_) {
        state_ = State::TooLong;
        return;
    }
    if (count == input.size() && body_.isEmpty()) {
        body_ = std::move(input);
        input = QByteArray();
    } else {
        body_.append(input.constData(), qsizetype(count));
        input.remove(0, qsizetype(count));
    }
    remaining_ -= count;
}

HttpAnswer::State HttpAnswer::fail(const QString& why)
{
    why_ = why;
    keepAlive_ = false;
    state_ = State::Malformed;
    return state_;
}

HttpAnswer::State HttpAnswer::finish()
{
    state_ = State::Done;
    return state_;
}

} // namespace tessel::carrow
