#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

// Decoders of the transfer forms a received message may use. Texts here are
// "received text": one character per byte of the wire, through the system's
// single-byte character set (common/text/windows1252.h). Decoded bytes come
// back the same way, one character each. None of these functions fails.
namespace tessel::mailparse {

// The 6-bit value of a base64 character's byte; 0 for any byte outside the
// base64 alphabet.
int Base64Value(int byte);

// Base64 to bytes. Every byte outside the base64 alphabet (line breaks,
// blanks, "=") is skipped. A remainder of two or three characters gives one
// or two more bytes, a remainder of one gives nothing.
QString Base64Decode(const QString& Text);

// True when both characters are hexadecimal digits (either case).
bool IsHexPair(QChar high, QChar low);

// Quoted-printable to bytes: "=" and two hexadecimal digits (either case) is
// one byte; "=" before the line end or the end of the text, blanks between
// allowed, is a soft line break; any other "=" stays as it stands. Blanks
// at the end of a line or of the text go (RFC 2045: a transport added them).
QString QPDecode(const QString& Text);

// UTF-8 bytes to characters. A byte that cannot start a sequence is copied
// as it stands. Characters outside the Basic Multilingual Plane become
// surrogate pairs; five- and six-byte sequences, overlong four-byte ones and
// codes above U+10FFFF give nothing. Converted becomes true when a decoded
// character is outside U+0000 to U+00FF and is neither the euro sign nor the
// right single quotation mark; it is never set back to false.
QString UTF8Decode(const QString& Text, bool& Converted);

// One sequence whose first byte is masked with LeadMask: its character, or
// the empty text for a one-byte sequence and for the codes UTF8Decode skips.
QString UTF8DecodeSequence(QStringView Sequence, int LeadMask, bool& Converted);

} // namespace tessel::mailparse
