/*
 * Prepares a text-mode send: one function filters the message text, the other accepts or refuses
 * the number.
 */
#include "modemix/engine/sendtext.h"

namespace tessel::modemix {

QString WithoutControlCharacters(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // DEL (0x7F) lies above the range below 0x20, so it needs its own test.
        const bool control = u < 0x20 || u == 0x7F;
        if (!control || u == u'\r' || u == u'\n')
            result.append(c);
    }
    return result;
}

bool IsTextModeNumber(const QString& number)
{
    const QStringView digits = number.startsWith(u'+') ? QStringView(number).mid(1) : QStringView(number);
    if (digits.isEmpty())
        return false;
    for (QChar c : digits) {
        // Compared by code, so decimal digits of other scripts are refused.
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    }
    return true;
}

} // namespace tessel::modemix
