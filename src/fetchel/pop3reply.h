#pragma once

#include <QString>
#include <optional>

namespace tessel::fetchel {

// Gathers one POP3 reply out of the chunks that arrive. A single-line reply
// is whole at its CR LF; a multi-line one (RETR) at its CR LF "." CR LF end
// line, or at the CR LF of a "-ERR" status line. Nothing is ever cut, and
// nothing past the limits below is gathered.
class Pop3ReplyGatherer {
public:
    // Limits on what a server may send: a status line (RFC 1939 allows 512
    // characters) and one whole message.
    static constexpr qsizetype kMaxReplyLine = 4096;
    static constexpr qsizetype kMaxMessage = 16 * 1024 * 1024;

    // Throws ComError when the reply awaited runs past its limit: a status
    // line without its CR LF past kMaxReplyLine, a message past kMaxMessage.
    void checkLimits(bool multiLine) const;

    void feed(const QString& chunk) { buffer_ += chunk; }

    // The whole reply, once it is there; the gatherer is then empty again.
    std::optional<QString> take(bool multiLine);

    void clear() { buffer_.clear(); }
    qsizetype pendingSize() const { return buffer_.size(); }

private:
    QString buffer_;
};

// The words of a reply: the reply without one trailing CR LF, split on blanks.
QStringList ReplyWords(const QString& reply);

} // namespace tessel::fetchel
