#pragma once

#include "modemix/engine/replyscan.h"

#include <QString>
#include <optional>

// The text of a text-mode message as a modem writes it: 8-bit data and UCS2
// come as hexadecimal octets, a user-data header among them.
namespace tessel::modemix {

struct TextModeText {
    QString text;
    QString label; // the data-coding label of received messages
};

// The message text and its label under the coding its header names: 8-bit
// data as Windows-1252 text, UCS2 as its text, a user-data header left out.
// Anything else, and a text that is not the hexadecimal announced, stays as
// written, labelled "7-bit GSM".
TextModeText ReadTextModeData(const QString& data, std::optional<TextHeaderCoding> coding);

// The text without line noise: NUL and the other control bytes that a modem
// set to the 8859-1 or IRA character set never writes in a text (all but CR,
// LF and the GSM form feed). A modem left in its GSM set writes "@" and
// other letters as such bytes: its texts are taken as they come.
QString WithoutLineNoise(const QString& text);

} // namespace tessel::modemix
