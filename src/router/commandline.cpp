/*
 * Turns the argument words into one action, judging them from left to right; a refusal carries the
 * word that caused it, as it was typed, since only copies are put in upper case.
 */
#include "router/commandline.h"

namespace tessel::router {

Switches ParseSwitches(const QStringList& words)
{
    Switches s;
    if (words.isEmpty())
        return s;
    const QString first = words.at(0).toUpper();
    if (first == QLatin1String("-SERVICE") || first == QLatin1String("/SERVICE"))
        s.action = SwitchAction::Install;
    else if (first == QLatin1String("-NOSERVICE") || first == QLatin1String("/NOSERVICE"))
        s.action = SwitchAction::Remove;
    else if (first == QLatin1String("-DEBUG"))
        s.action = SwitchAction::Debug;
    else {
        s.action = SwitchAction::Refuse;
        s.refused = words.at(0);
        return s;
    }
    if (words.size() > 1) {
        const QString second = words.at(1).toUpper();
        s.silent = second == QLatin1String("/S") || second == QLatin1String("-S");
        if (!s.silent || words.size() > 2) {
            s.action = SwitchAction::Refuse;
            // With "-SERVICE /S x" the third word is named, with "-SERVICE x" the second.
            s.refused = words.at(s.silent ? 2 : 1);
        }
    }
    return s;
}

} // namespace tessel::router
