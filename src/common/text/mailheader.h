#pragma once

#include <QString>

// Header text of the mail we write (RFC 5322, 2047).
namespace tessel::mailheader {

// True when every character is printable ASCII (or a blank or tab).
bool IsPlainAscii(const QString& value);

// Unstructured header text for the wire: returned as it is when it is plain
// ASCII, otherwise as RFC 2047 encoded words (UTF-8, base64) of 64
// characters at most, folded onto continuation lines, so that each line stays
// within 76 characters after a field name of up to 12. Words end between
// whole characters, never inside a UTF-8 sequence.
QString EncodeHeaderText(const QString& value);

// A display name of encoded words (EncodeHeaderText) followed by its address
// ("<...>"), the name beginning at the given column of its line: the address
// goes on a continuation line when the name's last line would pass 76
// characters with it.
QString NameAndAddress(qsizetype column, const QString& encodedName, const QString& angleAddress);

// The text with backslashes and double quotes escaped, for the inside of
// a quoted string (RFC 5322).
QString QuotedPairs(const QString& text);

// The address as it goes into a header, "<local@domain>": a local part that
// is no dot-atom (an alphanumeric SMS sender such as "Smith, John") goes as a
// quoted string, so that the field still names one address. An address
// without "@" or with a local part already quoted stays as it is.
QString AngleAddress(const QString& address);

} // namespace tessel::mailheader
