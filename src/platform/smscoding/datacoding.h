#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The alphabet of an SMS from its data coding scheme (3GPP TS 23.038), and the
// labels that received messages carry.
namespace tessel::modemix {

enum class SmsAlphabet { Gsm7, Data8, Ucs2, Unknown };

// General groups (00xx xxxx, 01xx xxxx): bits 3 and 2 choose the alphabet, a
// compressed text is Unknown; the message-waiting groups give 7-bit (1100,
// 1101) or UCS2 (1110); group 1111 gives 8-bit when bit 2 is set, else 7-bit.
// Reserved codings are read as the default alphabet, as the standard asks.
SmsAlphabet AlphabetOfScheme(quint8 scheme);

// Text of UCS2 octets, two a character, surrogate pairs kept; an odd last
// octet is half a character and is left out.
QString Ucs2Text(QByteArrayView octets);

// "7-bit GSM", "8-Bit Data", "UCS2 16-Bit" or "unknown".
QString DataCodingLabel(SmsAlphabet alphabet);

inline const QString kLabelGsm7 = QStringLiteral("7-bit GSM");
inline const QString kLabelData8 = QStringLiteral("8-Bit Data");
inline const QString kLabelUcs2 = QStringLiteral("UCS2 16-Bit");
inline const QString kLabelUnknown = QStringLiteral("unknown");

} // namespace tessel::modemix
