#pragma once

#include <QString>

// Simple body helpers: the first plain-text part of a multipart text, and an
// HTML text without its tags. Input and output are received text (one
// character per byte, see transferdecode.h). Header fields are read with the
// modem codec's field reader, which finds a name anywhere in the text without
// regard to case.
namespace tessel::mailparse {

// The text of the first text/plain part of a multipart message, or the
// whole text when it has none.
QString ExtractTextPart(const QString& Text);

// The text without its tags; character references and line breaks stay.
QString StripTags(const QString& Html);

} // namespace tessel::mailparse
