#pragma once

#include <QString>
#include <optional>

namespace tessel::fetchel {

// Gathers POP3 replies out of the chunks that arrive; with commands sent
// ahead of their replies, one chunk may hold several replies and the start
// of the next. A single-line reply is whole at its CR LF; a multi-line one
// (RETR, a UIDL listing) at its CR LF "." CR LF end line, or at the CR LF of
// a "-ERR" status line. Nothing is ever cut, and nothing past the limits
// below is gathered.
class Pop3ReplyGatherer {
public:
    // Limits on what a server may send: a status line (RFC 1939 allows 512
    // characters) and one whole message.
    static constexpr qsizetype kMaxReplyLine = 4096;
    static constexpr qsizetype kMaxMessage = 16 * 1024 * 1024;

    // Throws ComError when the reply awaited, not yet whole, runs past its
    // limit: a status line without its CR LF past kMaxReplyLine, a message
    // past kMaxMessage.
    void checkLimits(bool multiLine) const;

    void feed(const QString& chunk) { buffer_ += chunk; }

    // The first reply, once it is whole; what follows it stays.
    std::optional<QString> take(bool multiLine);

    void clear()
    {
        buffer_.clear();
        scannedTo_ = 0;
    }
    qsizetype pendingSize() const { return buffer_.size(); }

private:
    QString buffer_;
    // Where the search for the end line of a long message goes on, so that
    // each chunk is searched once.
    qsizetype scannedTo_ = 0;
};

// The words of a reply: the reply without one trailing CR LF, split on blanks.
QStringList ReplyWords(const QString& reply);

} // namespace tessel::fetchel
