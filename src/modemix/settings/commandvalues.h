#pragma once

#include <QString>
#include <QStringList>

// Checks of the settings values that the driver writes into AT commands, so
// that no setting can end a command early or add one of its own.
namespace tessel::modemix {

// 4 to 8 decimal digits.
bool IsValidPIN(const QString& pin);

// A message storage name: two letters, such as SM or ME.
bool IsValidStorageName(const QString& name);

// The message storages AT+CPMS names: SIM, modem, any of the modem's,
// broadcast, status report and terminal adaptor storage.
QStringList MessageStorageNames();

// The storage (1 to 3) left empty before a later one that is set, which
// would take its place in AT+CPMS; 0 when there is none.
int EmptyStorageBeforeSet(const QString& memory1, const QString& memory2, const QString& memory3);

// A service centre number: digits with an optional leading "+".
bool IsValidServiceCentre(const QString& number);

// One command line of the user's own: printable characters only, no control
// character (CR, LF, Ctrl-Z and ESC included).
bool IsSafeCommandLine(const QString& line);

// Why the driver does not send LINE among the user's initialisation
// commands: a control character in it, or a command that restarts the modem
// or turns its radio off (AT+CFUN other than full function without a
// reset), which would break off the set-up it runs in. Empty when it sends it.
QString InitLineProblem(const QString& line);

} // namespace tessel::modemix
