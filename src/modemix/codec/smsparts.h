#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// How much of a text one SMS carries, and how a longer text is cut into the
// parts of a concatenated message. Lengths count what the coding writes:
// septets for 7-bit (an extension-table character takes two), octets for
// 8-bit, UTF-16 code units for UCS2. A cut never separates an escape from its
// character or the halves of a surrogate pair.
namespace tessel::modemix {

enum class SmsCoding { Gsm7, Data8, Ucs2 };

struct CodingLimits {
    int single; // one SMS
    int part;   // one part of a concatenated message (6 header octets)
};

inline constexpr int kMaxParts = 255;

CodingLimits LimitsOf(SmsCoding coding);

// True for a data coding of two decimal digits, the only form that goes into
// a PDU as it stands (blanks or line ends would reach the modem).
bool IsDecimalCoding(const QString& dataCoding);

// The coding that a data coding text selects, read as a decimal number: 0 is
// 7-bit, otherwise bit value 4 is 8-bit, otherwise bit value 8 is UCS2.
// Nothing for any other number or a text that is not one.
std::optional<SmsCoding> CodingOfDataCoding(const QString& dataCoding);

// Length of a text in the coding's units.
int TextUnits(QStringView text, SmsCoding coding);

// The parts a text is sent as: one when it fits one SMS, otherwise parts of
// the part size. At most maxParts; whatever does not fit is left out.
QList<QString> SplitIntoParts(QStringView text, SmsCoding coding, int maxParts = kMaxParts);

// How many parts the whole text needs (not limited to kMaxParts).
int PartCount(QStringView text, SmsCoding coding);

} // namespace tessel::modemix
