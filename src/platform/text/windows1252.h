#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The system's single-byte character set. Texts become bytes for hashing,
// encryption, base64 and quoted-printable through it, one byte per character,
// and "single-byte text" is a QString whose characters each stand for one
// byte of it.
//
// The five bytes the set leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map
// to the C1 control characters of the same number, so that every byte value
// survives a round trip through text (cipher output and UTF-8 bytes need that).
namespace tessel::windows1252 {

// The character that stands for a byte.
char16_t toUnicode(quint8 byte);

// The byte of a character, or -1 when the set lacks the character.
int fromUnicode(char32_t ch);

// Bytes of a text, one per character; a character the set lacks (a lone
// surrogate or a whole surrogate pair included) becomes one '?'.
QByteArray fromUnicode(QStringView text);

// Whether the set has every character of the text.
bool canEncode(QStringView text);

// Text of bytes, one character per byte. Never fails.
QString toUnicode(QByteArrayView bytes);

} // namespace tessel::windows1252
