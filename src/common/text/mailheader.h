#pragma once

#include <QString>

// Header text of the mail we write (RFC 5322, 2047).
namespace tessel::mailheader {

// True when every character is printable ASCII (or a blank or tab).
bool IsPlainAscii(const QString& value);

// Unstructured header text for the wire: returned as it is when it is plain
// ASCII, otherwise as RFC 2047 encoded words (UTF-8, base64) of at most 75
// characters each, folded onto continuation lines. Words end between whole
// characters, never inside a UTF-8 sequence.
QString EncodeHeaderText(const QString& value);

} // namespace tessel::mailheader
