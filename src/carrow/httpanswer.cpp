/*
 * Parses one HTTP/1.x answer incrementally from whatever bytes the caller has so far. feed() runs
 * a small state machine over part_: the head is read first, its fields choose how the body is
 * framed, and the matching body part then moves bytes from the input into body_. Every step eats
 * what it used off the front of the input, so the next call goes on where the last one stopped.
 * Once state_ leaves Reading it does not go back, and further input is left alone. closed() must
 * be called when the peer hangs up, because a body without a stated length ends only there.
 */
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
    // For "1a\r\n" the newline is at 3 and the result is "1a". The test for newline > 0 keeps an
    // empty line from reading before the buffer.
    return input.left(newline > 0 && input.at(newline - 1) == '\r' ? newline - 1 : newline);
}

bool allDigits(QByteArrayView text)
{
    // Without this an empty text would pass as a number, since the loop below would find nothing
    // wrong with it.
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

QByteArrayView trimmedView(QByteArrayView text)
{
    // Only the view shrinks, so the result points into the caller's bytes and lives no longer than
    // they do.
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// ASCII letters alike in either case, as the field names and tokens of a
// head are compared.
bool sameToken(QByteArrayView text, QByteArrayView lower)
{
    // `lower` must already be in lower case: only `text` is folded, so a capital in `lower` would
    // never match.
    if (text.size() != lower.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != lower.at(i))
            return false;
    }
    return true;
}

// Calls `each` with every non-empty token of a comma-separated value.
template <typename Each>
void forEachToken(QByteArrayView value, Each each)
{
    while (true) {
        // Empty tokens are legal in such lists and are passed over: "a,,b" gives "a" and "b".
        const qsizetype comma = value.indexOf(',');
        const QByteArrayView token = trimmedView(comma < 0 ? value : value.first(comma));
        if (!token.isEmpty())
            each(token);
        if (comma < 0)
            return;
        value = value.sliced(comma + 1);
    }
}

} // namespace

// What the head's fields say of the framing and the connection.
struct HttpAnswer::FieldTokens {
    // Counts tokens, not fields, so "5, 5" in one field and two fields of "5" are treated alike.
    int lengths = 0;
    bool lengthsValid = true; // each a number of up to 15 digits, all the same text
    qint64 length = 0;
    qsizetype lengthDigits = 0;
    int codings = 0;
    bool lastCodingChunked = false;
    bool close = false;
    bool keepAlive = false;

    void take(QByteArrayView name, QByteArrayView value)
    {
        if (sameToken(name, "content-length")) {
            // A repeated length is accepted only when every copy agrees: "42, 42" is valid, but
            // "42, 042" is not, as the digit counts 2 and 3 differ. With at most 15 digits the
            // value always fits a qint64.
            forEachToken(value, [this](QByteArrayView token) {
                // Runs of digits are the same text when they have the same
                // length and value.
                const bool number = allDigits(token) && token.size() <= 15;
                const qint64 counted = number ? token.toLongLong() : -1;
                // The first token sets the length the later ones are compared with. One bad token
                // spoils the whole answer, because lengthsValid never becomes true again.
                if (lengths++ == 0) {
                    length = counted;
                    lengthDigits = token.size();
                }
                lengthsValid = lengthsValid && number && counted == length && token.size() == lengthDigits;
            });
        } else if (sameToken(name, "transfer-encoding")) {
            forEachToken(value, [this](QByteArrayView token) {
                ++codings;
                // Each token overwrites the last verdict, so only the final coding counts: "gzip,
                // chunked" gives true and "chunked, gzip" false. Only a final chunked coding marks
                // its own end.
                lastCodingChunked = sameToken(token, "chunked");
            });
        } else if (sameToken(name, "connection")) {
            forEachToken(value, [this](QByteArrayView token) {
                close = close || sameToken(token, "close");
                keepAlive = keepAlive || sameToken(token, "keep-alive");
            });
        }
    }
};

HttpAnswer::HttpAnswer(qint64 maxBodyBytes) : maxBodyBytes_(maxBodyBytes) {}

HttpAnswer::State HttpAnswer::feed(QByteArray& input)
{
    if (!input.isEmpty())
        started_ = true;
    // Runs until the answer is over or the input is used up. A reader that returns false has
    // either set a final state or needs more bytes, so looping again on the same input would never
    // end.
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
            // Takes no more than the body still lacks; bytes after it stay in the input for the
            // caller.
            take(input, qMin<qint64>(remaining_, input.size()));
            if (remaining_ == 0)
                finish();
            break;
        case Part::ToClose:
            // Nothing in the bytes ends this kind of body, so the state stays Reading until
            // closed() is called or the limit is passed.
            take(input, input.size());
            break;
        }
    }
    return state_;
}

HttpAnswer::State HttpAnswer::closed()
{
    // A close after the end of the answer, or after a failure, changes nothing.
    if (state_ != State::Reading)
        return state_;
    // Here the close itself is the end mark, so the body is whole, even if empty.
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
    // Both endings are searched for and the earlier one wins; otherwise an empty line inside the
    // body could be taken for the end of the head. The offsets 3 and 2 step over the ending, so
    // the body starts exactly at `end`.
    const qsizetype lf = input.indexOf("\n\n");
    qsizetype end = -1;
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        end = crlf + 3;
    else if (lf >= 0)
        end = lf + 2;
    // The end of the head has not arrived yet. The body limit also bounds the head, so a peer that
    // never ends its head cannot make the buffer grow without end.
    if (end < 0) {
        if (input.size() > maxBodyBytes_)
            state_ = State::TooLong;
        return false;
    }
    // The same limit for a head that came whole in one piece, so the result does not depend on how
    // the bytes were split.
    if (end > maxBodyBytes_) {
        state_ = State::TooLong;
        return false;
    }
    // parseHead works on views into `input`, so the bytes may be removed only after it has
    // returned.
    const bool parsed = parseHead(QByteArrayView(input).first(end));
    input.remove(0, end);
    return parsed;
}

// Sets status_, reason_, part_, remaining_ and keepAlive_ from a complete head. False means that
// state_ is already final; true means that feed() may go on, with the body or, after an interim
// answer, with the next head.
bool HttpAnswer::parseHead(QByteArrayView head)
{
    // Read in place: an answer's head is a handful of short lines, and
    // copies of each cost more than the reading.
    qsizetype at = 0;
    const auto nextLine = [&head, &at] {
        qsizetype newline = head.indexOf('\n', at);
        // A last line without a newline runs to the end of the head; `at` then passes the end and
        // stops the loop below.
        if (newline < 0)
            newline = head.size();
        QByteArrayView line = head.sliced(at, newline - at);
        at = newline + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    };
    const QByteArrayView statusLine = nextLine();
    // HTTP/1.x SP 3DIGIT [SP reason]
    if (statusLine.size() < 12 || !statusLine.startsWith("HTTP/1.") || statusLine.at(7) < '0' ||
        statusLine.at(7) > '9' || statusLine.at(8) != ' ' || !allDigits(statusLine.sliced(9, 3)) ||
        (statusLine.size() > 12 && statusLine.at(12) != ' ')) {
        // The shortest line that gets past the test is 12 bytes, such as "HTTP/1.1 200": minor
        // version at 7, blank at 8, status at 9 to 11.
        fail(QStringLiteral("the gateway's answer is not HTTP/1.x"));
        return false;
    }
    const bool http11 = statusLine.at(7) != '0';
    status_ = statusLine.sliced(9, 3).toInt();
    // In "HTTP/1.1 200 OK" the reason starts at 13. It is copied because the head's bytes are
    // removed after parsing.
    reason_ = statusLine.size() > 13 ? statusLine.sliced(13).toByteArray() : QByteArray();

    FieldTokens fields;
    // The field being read, with the lines folded into it.
    QByteArrayView name;
    QByteArrayView value;
    QByteArray folded;
    bool open = false;
    // A field can be handed on only when the next one begins or the head ends, since a folded line
    // may still follow. `folded` stays null, and nothing is copied, unless that happens.
    const auto endField = [&] {
        if (open)
            fields.take(name, folded.isNull() ? value : QByteArrayView(folded));
        folded = QByteArray();
    };
    while (at < head.size()) {
        const QByteArrayView line = nextLine();
        if (line.isEmpty())
            continue;
        if (line.front() == ' ' || line.front() == '\t') {
            // A folded line continues the field before it.
            if (!open) {
                fail(QStringLiteral("the gateway's answer has a malformed header"));
                return false;
            }
            if (folded.isNull())
                folded = value.toByteArray();
            folded += ' ';
            folded += trimmedView(line);
            continue;
        }
        // A line without a colon, with an empty name, or with a blank before the colon is refused:
        // guessing at a framing field could misplace the end of the body.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.at(colon - 1) == ' ' || line.at(colon - 1) == '\t') {
            fail(QStringLiteral("the gateway's answer has a malformed header"));
            return false;
        }
        endField();
        name = line.first(colon);
        value = trimmedView(line.sliced(colon + 1));
        open = true;
    }
    endField();

    // part_ stays Head, so feed() reads the next head from the same input.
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

    // HTTP/1.1 keeps the connection unless told to close it; HTTP/1.0 closes it unless told to
    // keep it.
    keepAlive_ = http11 ? !fields.close : fields.keepAlive;
    // These statuses have no body by definition, whatever length or coding the fields name.
    if (status_ == 204 || status_ == 304) {
        finish();
        return true;
    }
    if (fields.codings > 0) {
        // A length beside a transfer coding is ignored, and the connection
        // is not trusted for another request.
        if (fields.lengths > 0)
            keepAlive_ = false;
        if (fields.lastCodingChunked) {
            part_ = Part::Chunks;
        } else {
            // Without a final chunked coding only the close can end the body.
            part_ = Part::ToClose;
            keepAlive_ = false;
        }
        return true;
    }
    if (fields.lengths > 0) {
        if (!fields.lengthsValid) {
            fail(QStringLiteral("the gateway's answer has an invalid Content-Length"));
            return false;
        }
        remaining_ = fields.length;
        // Refused on the announced length alone, before any of the body is stored.
        if (remaining_ > maxBodyBytes_) {
            state_ = State::TooLong;
            return false;
        }
        part_ = Part::Sized;
        // feed() would otherwise wait for input that a body of no bytes never brings.
        if (remaining_ == 0)
            finish();
        return true;
    }
    // Neither a coding nor a length was given, so the body runs to the close.
    part_ = Part::ToClose;
    keepAlive_ = false;
    return true;
}

// Does one step of the chunked body: size line, data, line end, and so on until a size of zero,
// then the trailer. "5\r\nhello\r\n0\r\n\r\n" passes through ChunkData, ChunkEnd, Chunks and
// Trailer to Done. False means that more bytes are needed or the answer has failed.
bool HttpAnswer::readChunks(QByteArray& input)
{
    if (part_ == Part::ChunkData) {
        take(input, qMin<qint64>(remaining_, input.size()));
        if (remaining_ == 0)
            part_ = Part::ChunkEnd;
        // take() may have ended the answer as too long.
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
        // Data must be followed at once by a line end; anything else means that the chunk size was
        // wrong and the place in the stream is lost.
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
    // Fifteen hex digits stay below 2^60, so neither the conversion nor the sum with the body size
    // can overflow. Checking each character also shuts out a sign, which toLongLong would accept.
    bool ok = !size.isEmpty() && size.size() <= 15;
    for (const char c : size)
        ok = ok && std::isxdigit(static_cast<unsigned char>(c));
    if (!ok) {
        fail(QStringLiteral("the gateway's answer has a malformed chunk"));
        return false;
    }
    // The size is hexadecimal: "1a" means 26 bytes.
    remaining_ = size.toLongLong(nullptr, 16);
    if (remaining_ == 0) {
        part_ = Part::Trailer;
        return true;
    }
    // Counts the chunks already stored, so many small chunks cannot pass the limit together.
    if (body_.size() + remaining_ > maxBodyBytes_) {
        state_ = State::TooLong;
        return false;
    }
    part_ = Part::ChunkData;
    return true;
}

void HttpAnswer::take(QByteArray& input, qint64 count)
{
    // Sized and chunked bodies were checked when their length was read; for one that runs to the
    // close this is the only check.
    if (body_.size() + count > maxBodyBytes_) {
        state_ = State::TooLong;
        return;
    }
    // When the whole input is the start of the body, its buffer is taken over without a copy. The
    // input is then set to a fresh empty array, as a moved-from one should not be relied on.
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
    // After a malformed answer the place of the next one is unknown, so the connection must not be
    // used again.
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
