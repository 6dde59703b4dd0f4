#pragma once

#include <QString>

// The values handed to the host for one retrieved message. Pure functions
// over the message's text.
namespace tessel::fetchel {

struct FetchedMessage {
    QString MsgDate;     // the first "Date:" value, or now as a mail date
    QString MsgID;       // the first "Message-ID:" value without one "<" and one ">"
    QString ContentType; // the first "Content-Type:" value, or the picked part's
    QString FromName;    // the quoted name of the first "From:" value
    QString FromAddress; // the address of the first "From:" value
    QString ToAddress;   // the address of the first "To:" value
    QString Subject;     // the first "Subject:" value, unchanged
    QString Body;        // the decoded body
};

// RawData is a RETR reply as it came off the wire: its status line, the
// message's lines dot-stuffed, and the "." end line. The dots are taken out
// before the body is decoded, so a decoded line may start with a dot.
FetchedMessage ParseMessage(const QString& RawData);

// The parts of a From or To value. The name is the text between a leading
// double quote and the next one (the last character is not searched); the
// address is the text after the first "<" (the last character is not
// searched) less one trailing ">", or the whole value without a "<".
void SplitAddress(const QString& Value, QString& Name, QString& Address);

} // namespace tessel::fetchel
