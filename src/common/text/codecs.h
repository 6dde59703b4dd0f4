#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

// Transfer forms of texts for the message store: base64 and quoted-printable
// bodies, UTF-8 bytes and Unicode SMS text as UCS-2 hexadecimal.
//
// "Single-byte text" is a QString whose characters each stand for one byte of
// Windows-1252 (see windows1252.h). Base64Encode and QPEncode read their input
// that way, and UTF8Encode returns its bytes that way.
//
// Failures that reach the caller are thrown as tessel::ComError with the
// run-time error numbers callers know: 5 (invalid argument), 13 (type mismatch).
namespace tessel::modCodecs {

// Base64 of the text's bytes in lines of 76 characters joined by CR LF; the
// result never ends with CR LF.
QString Base64Encode(QStringView singleByteText);

// The code of the base64 character at place 0 to 63; throws ComError 5 otherwise.
int Base64Char(int index);

// Quoted-printable of the text's bytes: bytes above 127, "=", control
// characters (TAB and NUL among them, CR and LF apart) and a
// blank before a line end or the end of the text are escaped; lines are kept within 76 characters by soft line breaks ("=" CR LF).
QString QPEncode(QStringView singleByteText);

// UTF-8 bytes of the text as single-byte text. A surrogate pair gives the
// four bytes of its character; a lone surrogate, U+FFFE and U+FFFF give "?".
QString UTF8Encode(QStringView text);

// UTF-8 bytes of one character code as single-byte text: one byte below 128,
// two or three in the Basic Multilingual Plane, four above it. Surrogate codes,
// U+FFFE, U+FFFF, negative codes and codes above U+10FFFF give "?".
QString UTF8EncodeChar(qint32 code);

// Bit helpers of the UTF-8 encoder; counts of 8 or more shift everything out.
quint8 ShiftLeft(quint8 byte, int count);
quint8 ShiftRight(quint8 byte, int count);

// Text from UCS-2 hexadecimal: each group of four hexadecimal digits is one
// UTF-16 code unit; a last group of three is read too, one or two left over
// are ignored. Throws ComError 13 on a group that is not hexadecimal.
QString UCS2HexDecode(QStringView hex);

} // namespace tessel::modCodecs
