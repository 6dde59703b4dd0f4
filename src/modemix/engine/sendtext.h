#pragma once

#include <QString>

// Checks on what a message puts into the send command in text mode, where the
// number stands inside the command line and the text ends at Ctrl-Z.
namespace tessel::modemix {

// The text without control characters other than CR and LF, so that it can
// neither end the message early (Ctrl-Z, ESC) nor hide in the modem's input.
QString WithoutControlCharacters(const QString& text);

// One or more decimal digits with an optional leading "+".
bool IsTextModeNumber(const QString& number);

} // namespace tessel::modemix
