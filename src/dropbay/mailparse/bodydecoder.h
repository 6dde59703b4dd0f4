#pragma once

#include <QString>

// The body text of a received message: the plain-text part of a multipart
// message, an HTML body without its tags, base64 and quoted-printable undone.
// Input and output are received text (one character per byte, see
// transferdecode.h). Header fields are read with the modem codec's field
// reader, which finds a name anywhere in the text without regard to case.
namespace tessel::mailparse {

// The body of the whole message Text, given the value of its Content-Type
// field. For a multipart message ContentType becomes the type of the part
// that was picked. TransferEncoding receives the first
// Content-Transfer-Encoding value of the whole text.
QString DecodeBody(const QString& Text, QString& ContentType, QString& TransferEncoding);

// The text of the first text/plain part of a multipart message, or the
// whole text when it has none.
QString ExtractTextPart(const QString& Text);

// The text after the first empty line, trimmed; empty without one.
QString GetBody(const QString& Text);

// The text without its tags; character references and line breaks stay.
QString StripTags(const QString& Html);

} // namespace tessel::mailparse
