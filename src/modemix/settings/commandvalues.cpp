#include "modemix/settings/commandvalues.h"

namespace tessel::modemix {

namespace {

bool AllDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

bool IsValidPIN(const QString& pin)
{
    return pin.size() >= 4 && pin.size() <= 8 && AllDigits(pin);
}

bool IsValidStorageName(const QString& name)
{
    if (name.size() != 2)
        return false;
    for (QChar c : name) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            return false;
    }
    return true;
}

bool IsValidServiceCentre(const QString& number)
{
    const QStringView digits = number.startsWith(u'+') ? QStringView(number).mid(1) : QStringView(number);
    return !digits.isEmpty() && digits.size() <= 20 && AllDigits(digits);
}

bool IsSafeCommandLine(const QString& line)
{
    if (line.isEmpty())
        return false;
    for (QChar c : line) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            return false;
    }
    return true;
}

} // namespace tessel::modemix
