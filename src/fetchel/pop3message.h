#pragma once

#include <QString>

// The values handed to the host for one retrieved message. Pure functions
// over the message's text.
namespace tessel::fetchel {

// Header fields are read from the header block by whole name, the first of
// each name; the text and the names as the mail gateway reads a mail
// (dropbay/mailparse).
struct FetchedMessage {
    QString MsgDate;     // the "Date" value, or now as a mail date
    QString MsgID;       // the "Message-ID" value without "<" and ">"
    QString ContentType; // the Content-Type of the part the text came from
    QString FromName;    // the display name of the "From" value, decoded
    QString FromAddress; // the address of the "From" value
    QString ToAddress;   // the address of the "To" value
    QString Subject;     // the "Subject" value, decoded, cleaned and cut
    QString Body;        // the text the sender wrote, as characters
};

// RawData is a RETR reply as it came off the wire (received text, one
// character per byte): its status line, the message's lines dot-stuffed,
// and the "." end line. The dots are taken out before anything is decoded,
// so a decoded line may start with a dot.
FetchedMessage ParseMessage(const QString& RawData);

// The parts of a From or To value. The name is the text between a leading
// double quote and the next one (the last character is not searched); the
// address is the text after the first "<" (the last character is not
// searched) less one trailing ">", or the whole value without a "<".
void SplitAddress(const QString& Value, QString& Name, QString& Address);

} // namespace tessel::fetchel
