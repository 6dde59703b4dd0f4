#pragma once

#include <QString>
#include <QStringList>

namespace tessel::router {

enum class SwitchAction { Run, Install, Remove, Debug, Refuse };

struct Switches {
    SwitchAction action = SwitchAction::Run;
    bool silent = false;
    QString refused; // the word not taken, with Refuse
};

// The Router's arguments. "-SERVICE" or "/SERVICE" installs the system service,
// "-NOSERVICE" or "/NOSERVICE" removes it, "-DEBUG" runs normally, none runs
// normally; a second word "/S" or "-S" makes the switch silent.
// Any other word, or a third one, is refused: the program ends with its usage.
Switches ParseSwitches(const QStringList& words);

} // namespace tessel::router
