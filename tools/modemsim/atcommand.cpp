/*
 * Turns one received line into a command name, a kind and a value, and supplies the helpers that
 * read the value later. parseAtCommand trims the line, checks the AT prefix and picks the extended
 * or the basic parser by the first character behind it. Parameters stay unsplit in the value until
 * params() cuts them at commas. No state is kept between calls.
 */
#include "modemsim/atcommand.h"

#include <cctype>

namespace tessel::modemsim {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

QByteArray trimBlanks(const QByteArray& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Empty text passes, which parseBasic relies on for commands without a number such as ATZ;
// toNumber excludes it separately.
bool allDigits(const QByteArray& text)
{
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

AtCommand invalid()
{
    AtCommand command;
    command.kind = AtKind::Invalid;
    return command;
}

AtCommand parseExtended(const QByteArray& rest)
{
    // rest starts with the '+' (or another extended prefix character)
    qsizetype end = 1;
    while (end < rest.size() && std::isalnum(static_cast<unsigned char>(rest.at(end))))
        ++end;
    if (end == 1)
        return invalid();
    AtCommand command;
    command.name = rest.left(end).toUpper();
    const QByteArray tail = rest.mid(end);
    // "=?" has to be compared before the '=' prefix, or AT+CMGF=? would become a Set with the
    // value "?".
    if (tail.isEmpty()) {
        command.kind = AtKind::Exec;
    } else if (tail == "?") {
        command.kind = AtKind::Query;
    } else if (tail == "=?") {
        command.kind = AtKind::Test;
    } else if (tail.startsWith('=')) {
        command.kind = AtKind::Set;
        command.value = tail.mid(1);
    } else {
        return invalid();
    }
    return command;
}

AtCommand parseBasic(const QByteArray& rest)
{
    // The '&' belongs to the name, so "&F" is a name with an empty value, while "E0" splits into
    // "E" and "0".
    qsizetype nameLength = rest.startsWith('&') ? 2 : 1;
    if (rest.size() < nameLength || !std::isalpha(static_cast<unsigned char>(rest.at(nameLength - 1))))
        return invalid();
    AtCommand command;
    command.name = rest.left(nameLength).toUpper();
    command.value = rest.mid(nameLength);
    // one basic command per line, with an optional number
    if (!allDigits(command.value))
        return invalid();
    return command;
}

} // namespace

QList<QByteArray> AtCommand::params() const
{
    return splitParameters(value);
}

std::optional<AtCommand> parseAtCommand(const QByteArray& line)
{
    const QByteArray text = trimBlanks(line);
    if (text.size() < 2 || std::toupper(static_cast<unsigned char>(text.at(0))) != 'A'
        || std::toupper(static_cast<unsigned char>(text.at(1))) != 'T')
        return std::nullopt;
    const QByteArray rest = text.mid(2);
    if (rest.isEmpty())
        return AtCommand{};
    const char first = rest.at(0);
    if (first == '+' || first == '%' || first == '^' || first == '$')
        return parseExtended(rest);
    return parseBasic(rest);
}

QList<QByteArray> splitParameters(const QByteArray& text)
{
    QList<QByteArray> params;
    // Empty text means no parameters at all, whereas "," yields two empty ones.
    if (text.isEmpty())
        return params;
    QByteArray current;
    bool inQuotes = false;
    for (char c : text) {
        // The quote only flips the flag and is then appended like other characters, so "a,b",1
        // splits into "a,b" with its quotes and 1.
        if (c == '"')
            inQuotes = !inQuotes;
        if (c == ',' && !inQuotes) {
            params.append(trimBlanks(current));
            current.clear();
        } else {
            current.append(c);
        }
    }
    params.append(trimBlanks(current));
    return params;
}

bool isQuoted(const QByteArray& text)
{
    return text.size() >= 2 && text.startsWith('"') && text.endsWith('"');
}

QByteArray unquote(const QByteArray& text)
{
    return isQuoted(text) ? text.mid(1, text.size() - 2) : text;
}

std::optional<int> toNumber(const QByteArray& text)
{
    // Nine digits reach 999999999 at most, which fits a 32-bit int, so toInt cannot overflow.
    if (text.isEmpty() || text.size() > 9 || !allDigits(text))
        return std::nullopt;
    return text.toInt();
}

} // namespace tessel::modemsim
