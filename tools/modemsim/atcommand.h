#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

namespace tessel::modemsim {

enum class AtKind {
    Exec,    // AT+CSQ, ATZ, ATE0
    Set,     // AT+CMGF=0
    Query,   // AT+CPIN?
    Test,    // AT+CMGF=?
    Invalid, // starts with AT but cannot be read: the modem answers ERROR
};

// One command line as the modem reads it.
struct AtCommand {
    QByteArray name;  // upper case: "" for a bare AT, "E", "Z", "I", "&F", "+CMGS"
    AtKind kind = AtKind::Exec;
    QByteArray value; // text after '=' (Set), or the digits after a basic command (ATE0 -> "0")

    QList<QByteArray> params() const;
};

// Reads a received line (without its CR). A line that does not start with
// "AT" (any case) is no command at all: a modem ignores it, so the result is empty.
std::optional<AtCommand> parseAtCommand(const QByteArray& line);

// Splits a parameter list at the commas outside double quotes; blanks around
// each parameter are dropped, quotes are kept.
QList<QByteArray> splitParameters(const QByteArray& text);

bool isQuoted(const QByteArray& text);
// The text between a pair of enclosing double quotes, or the text itself.
QByteArray unquote(const QByteArray& text);
// A whole decimal number without sign, blanks or fraction.
std::optional<int> toNumber(const QByteArray& text);

} // namespace tessel::modemsim
