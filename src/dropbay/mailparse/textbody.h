#pragma once

#include <QString>

// The text a user wrote in a received message, as the SMS road needs it:
// the body of a plain message, the plain-text part of a multipart one
// (nested multiparts included), the text of an HTML-only message without its
// tags, and never an attachment.
namespace tessel::mailparse {

struct TextBody {
    QString Text;             // characters, line ends CR LF, trimmed of line ends at both ends
    QString ContentType;      // the Content-Type value of the entity the text came from
    QString TransferEncoding; // and its Content-Transfer-Encoding value
};

// Message is received text (one character per byte) without the SMTP
// transparency dots; a final "." of the end line is ignored. Lone LF and
// lone CR count as line ends. The chosen entity's transfer encoding, charset
// and format=flowed are undone. A message without a Content-Type field is
// plain text: its body when it has a MIME-Version, Subject or Message-ID
// field, otherwise the whole text. A message with no text to show (only
// attachments, another type) gives an empty text.
TextBody ReadTextBody(const QString& Message);

// RFC 3676: the text of a format=flowed body (line ends CR LF). Soft line
// breaks (a line ending in a blank) are joined, without that blank when
// DelSp; space-stuffing goes; quoted lines join only lines of the same depth;
// the signature separator "-- " stays a line of its own.
QString Unflow(const QString& Text, bool DelSp);

} // namespace tessel::mailparse
