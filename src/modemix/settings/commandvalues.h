#pragma once

#include <QString>

// Checks of the settings values that the driver writes into AT commands, so
// that no setting can end a command early or add one of its own.
namespace tessel::modemix {

// 4 to 8 decimal digits.
bool IsValidPIN(const QString& pin);

// A message storage name: two letters, such as SM or ME.
bool IsValidStorageName(const QString& name);

// A service centre number: digits with an optional leading "+".
bool IsValidServiceCentre(const QString& number);

// One command line of the user's own: printable characters only, no control
// character (CR, LF, Ctrl-Z and ESC included).
bool IsSafeCommandLine(const QString& line);

} // namespace tessel::modemix
