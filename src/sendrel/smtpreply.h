#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tessel::sendrel {

// One whole SMTP reply: every line of a multi-line reply ("250-..." lines up
// to the "250 ..." line) is read before the reply counts.
struct SmtpReply {
    QString code; // the first three characters of the last line
    QString text; // the reply as received, line ends included
};

// Gathers the replies of an SMTP server out of the chunks that arrive,
// whatever the chunks' boundaries. A line ends with LF (servers send CR LF);
// a line whose fourth character is "-" announces more lines.
class SmtpReplyReader {
public:
    void feed(const QString& chunk);

    // The oldest whole reply not yet taken, if any.
    std::optional<SmtpReply> next();

    // Characters received that do not yet make a whole reply.
    qsizetype pendingSize() const { return partialLine_.size() + partialReply_.size(); }

    void clear();

private:
    QString partialLine_;  // characters after the last line end
    QString partialReply_; // whole lines of the reply being gathered
    QList<SmtpReply> ready_;
};

// True when the line (without its line end) is the last one of its reply.
bool IsLastReplyLine(const QString& line);

} // namespace tessel::sendrel
