/*
 * Decides whether settings text may go into an AT command, using plain functions that keep no
 * state. InitLineProblem combines two of the checks and gives the reason for a refusal as text.
 */
#include "modemix/settings/commandvalues.h"

namespace tessel::modemix {

namespace {

// Empty text passes, so callers test the length themselves. Only 0 to 9 count, not the digits of
// other scripts.
bool AllDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Whether the value of one "+CFUN=" setting keeps the modem running with its
// radio on: full function (1), without a reset (none or 0); "?" asks.
bool KeepsModemRunning(QStringView values)
{
    if (values == u"?")
        return true;
    const QList<QStringView> fields = values.split(u',');
    bool ok = false;
    // "1" and "1,0" pass; "0", "1,1" and "1," do not, the last because its empty second field is
    // no number.
    if (fields.size() > 2 || fields[0].toInt(&ok) != 1 || !ok)
        return false;
    return fields.size() == 1 || (fields[1].toInt(&ok) == 0 && ok);
}

// Each "+CFUN" of a command line outside quotes, blanks left out as the
// modem leaves them out: asked ("?", "=?") or set to keep the modem running.
bool RestartsModem(const QString& line)
{
    // The line is reduced to upper case without blanks, so "at+cfun = 0" is found as "AT+CFUN=0".
    QString command;
    bool quoted = false;
    for (QChar c : line) {
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            command.append(u'x'); // a quoted text is no command
        else if (c != u' ')
            command.append(c.toUpper());
    }
    static const QString kFunction = QStringLiteral("+CFUN");
    for (qsizetype at = command.indexOf(kFunction); at >= 0; at = command.indexOf(kFunction, at + 1)) {
        const qsizetype after = at + kFunction.size();
        if (QStringView(command).mid(after).startsWith(u'?'))
            continue;
        // A "+CFUN" followed by neither "?" nor "=" is refused as well.
        if (after >= command.size() || command[after] != u'=')
            return true;
        // In "AT+CFUN=1;+CFUN=0" the first value ends at the semicolon and passes as "1"; the
        // second runs to the end of the line and is refused as "0".
        const qsizetype end = command.indexOf(u';', after);
        if (!KeepsModemRunning(QStringView(command).mid(after + 1, end < 0 ? -1 : end - after - 1)))
            return true;
    }
    return false;
}

} // namespace

QStringList MessageStorageNames()
{
    return {QStringLiteral("SM"), QStringLiteral("ME"), QStringLiteral("MT"),
            QStringLiteral("BM"), QStringLiteral("SR"), QStringLiteral("TA")};
}

// "SM", "", "ME" gives 2 and "", "ME", "" gives 1, while empty names at the end give 0.
int EmptyStorageBeforeSet(const QString& memory1, const QString& memory2, const QString& memory3)
{
    if (memory1.isEmpty() && (!memory2.isEmpty() || !memory3.isEmpty()))
        return 1;
    if (memory2.isEmpty() && !memory3.isEmpty())
        return 2;
    return 0;
}

bool IsValidPIN(const QString& pin)
{
    return pin.size() >= 4 && pin.size() <= 8 && AllDigits(pin);
}

// Either case passes, and the name is not looked up in MessageStorageNames, so "XY" passes too.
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
    // The plus sign does not count towards the 20 digits, and a plus sign alone is refused.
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

QString InitLineProblem(const QString& line)
{
    // This check comes first because RestartsModem skips only blanks: a tab inside "+CFUN" would
    // keep it from being found.
    if (!IsSafeCommandLine(line))
        return QStringLiteral("it holds a control character, which would end the command early");
    if (RestartsModem(line))
        return QStringLiteral("it would restart the modem or turn its radio off in the middle of its set-up");
    return QString();
}

} // namespace tessel::modemix
