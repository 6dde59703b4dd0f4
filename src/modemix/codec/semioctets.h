#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

// Addresses and time stamps as swapped semi-octets (3GPP TS 23.040).
namespace tessel::modemix {

// Digits of stored semi-octets: each pair is written second character first,
// and every upper-case "F" (the fill of an odd-length number) is left out.
QString ReadSemiOctets(QStringView stored);

// Stored form of digits: an "F" is appended to an odd count, then each pair
// is swapped (12345 becomes 2143F5).
QString WriteSemiOctets(QStringView digits);

// "yy/MM/dd,hh:mm:ss" and the zone in quarter hours with its sign ("+08",
// "-20") from the fourteen stored characters of a service-centre time stamp.
// Empty when the text is shorter or holds something other than digits where
// digits belong.
QString FormatTimeStamp(QStringView stored);

// A destination number as the modem is to get it: digits only, a leading "+"
// removed, and the type of address that goes with it (145 international
// with "+", 129 otherwise). False for a number with any other character, and
// for one of no digits or more than kMaxDestinationDigits.
inline constexpr qsizetype kMaxDestinationDigits = 20;
struct DestinationAddress {
    QString digits;
    qint16 typeOfAddress = 129;
};
bool ResolveDestination(QStringView number, DestinationAddress* resolved);

} // namespace tessel::modemix
