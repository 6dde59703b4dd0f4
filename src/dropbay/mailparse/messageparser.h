#pragma once

#include <QString>

// Splits a received message (received text, see transferdecode.h) into the
// values the mail gateway stores.
namespace tessel::mailparse {

struct ParsedMessage {
    QString MsgDate;     // the "Date" field, or now as "yyyy-MM-dd HH:mm:ss"
    QString MsgID;       // the "Message-ID" field without "<" and ">"
    QString ContentType; // the "Content-Type" field, or the picked part's
    QString FromName;    // the display name of the "From" field, decoded
    QString Subject;     // the "Subject" field, decoded, cleaned and cut
    QString Body;        // the text the sender wrote, as characters (see textbody.h)
};

// MsgData is the message as the client sent it, already dot-unstuffed (see
// UnstuffDots); it may end with the "." of the SMTP end line. Each field is
// the first of its name in the header block (see headerfields.h).
ParsedMessage ParseMessage(const QString& MsgData);

// The display name of a "From:" value: the text between the first two double
// quotes (the last character is not examined), otherwise the text before
// "<" less one trailing blank.
QString GetFromName(const QString& Value);

// The subject without TAB, CR and LF, cut to 255 characters.
QString CleanSubject(const QString& Value);

// Undoes the SMTP and POP3 transparency rule on raw message lines (lines
// separated by CR LF): a line that begins with "." loses that first ".".
// Run it on the lines as they came off the wire, before any decoding.
QString UnstuffDots(const QString& Text);

} // namespace tessel::mailparse
