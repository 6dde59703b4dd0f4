#pragma once

#include <QString>
#include <QStringList>

namespace tessel::router {

enum class SwitchAction { Run, Install, Remove, Debug, End };

struct Switches {
    SwitchAction action = SwitchAction::Run;
    bool silent = false;
};

// The Router's command line as one text, split on single blanks (two blanks
// give an empty word); only the first two words count. "-SERVICE" or
// "/SERVICE" installs the system service, "-NOSERVICE" or "/NOSERVICE" removes
// it, "-DEBUG" runs normally, any other first word ends the program, an empty
// one runs normally. A second word "/S" or "-S" makes the switch silent.
Switches ParseSwitches(const QString& commandLine);

} // namespace tessel::router
