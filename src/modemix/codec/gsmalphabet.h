#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>

// The GSM 7-bit default alphabet and its extension table (3GPP TS 23.038).
namespace tessel::modemix {

inline constexpr quint8 kEscapeSeptet = 0x1B;

// The character of a septet of the default alphabet (0 to 127). The escape
// septet, which is no character, gives a space.
char16_t DefaultAlphabetChar(quint8 septet);

// The character of an escape followed by this septet: the extension table's
// characters (0x0A the page break, a form feed), a space for a second escape,
// and for any septet the table lacks, that septet's default-alphabet
// character.
char16_t ApplyEscapes(quint8 secondSeptet);

// Text of septets, escapes resolved; an escape that is the last septet is
// left out.
QString SeptetsToText(const QByteArray& septets);

// True when the default alphabet or its extension table has the character.
bool IsGsmCharacter(char32_t ch);

// How many septets a character is written as: 2 for the extension table
// (escape and septet), 1 for everything else, substitutes included.
int SeptetCost(char32_t ch);

// Septets of a text. Every character of the alphabet and of its extension
// table keeps its meaning; any other character becomes a blank when Windows-1252 has it and a
// question mark otherwise.
QByteArray TextToSeptets(QStringView text);

} // namespace tessel::modemix
