#pragma once

#include <QString>
#include <optional>

namespace tessel {
class DataHandler;
}

// Replies to messages sent with a reply number: the outbound side puts three
// digits and a blank in front of the text, and a reply that begins the same
// way answers that message.
namespace tessel::filequeue {

// The three digits of a text that begins with three digits and a blank
// ("123 hi"); nothing for "123hi", "12 hi" or "abc hi".
std::optional<QString> ReplyNumber(const QString& text);

// With reply numbers in use, an empty ToAddress and a text that begins with
// a reply number from a sender to whom that number was used: ToAddress
// becomes the answered message's id and the text loses the number and its
// blank. Only a whole message or the first part of one can begin with it.
void MatchReply(DataHandler& data, bool includeSeqNums, const QString& fromAddress, bool firstPart, QString& toAddress,
                QString& text);

} // namespace tessel::filequeue
