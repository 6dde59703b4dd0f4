#include "router/commandline.h"

namespace tessel::router {

Switches ParseSwitches(const QString& commandLine)
{
    Switches s;
    if (commandLine.isEmpty())
        return s;
    const QStringList words = commandLine.split(QLatin1Char(' '));
    const QString first = words.at(0).toUpper();
    if (first.isEmpty())
        return s;
    if (words.size() > 1) {
        const QString second = words.at(1).toUpper();
        s.silent = second == QLatin1String("/S") || second == QLatin1String("-S");
    }
    if (first == QLatin1String("-SERVICE") || first == QLatin1String("/SERVICE"))
        s.action = SwitchAction::Install;
    else if (first == QLatin1String("-NOSERVICE") || first == QLatin1String("/NOSERVICE"))
        s.action = SwitchAction::Remove;
    else if (first == QLatin1String("-DEBUG"))
        s.action = SwitchAction::Debug;
    else
        s.action = SwitchAction::End;
    return s;
}

} // namespace tessel::router
