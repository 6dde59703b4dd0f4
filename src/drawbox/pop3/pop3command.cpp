#include "drawbox/pop3/pop3command.h"

#include <QRegularExpression>

#include <cfenv>
#include <cmath>
#include <limits>

namespace tessel::pop3 {

Command MatchCommand(const QString& line)
{
    const QString upper = line.toUpper();
    struct Entry {
        const char* text;
        bool prefix;
        Command command;
    };
    // The order decides between overlapping forms; it is the order in which
    // the commands were always tried.
    static const Entry kCommands[] = {
        {"CAPA", false, Command::Capa}, {"USER ", true, Command::User}, {"STAT", false, Command::Stat},
        {"LIST", true, Command::List},  {"UIDL", true, Command::Uidl},  {"RETR ", true, Command::Retr},
        {"TOP ", true, Command::Top},   {"DELE ", true, Command::Dele}, {"RSET", false, Command::Rset},
        {"QUIT", false, Command::Quit}, {"NOOP", false, Command::Noop},
    };
    for (const Entry& entry : kCommands) {
        const QLatin1String text(entry.text);
        if (entry.prefix ? upper.startsWith(text) : upper == text)
            return entry.command;
    }
    return Command::None;
}

bool IsPassLine(const QString& line)
{
    return line.left(5).toUpper() == QLatin1String("PASS ");
}

QStringList SplitWords(const QString& line)
{
    return line.split(QLatin1Char(' '));
}

std::optional<qint64> ReadNumber(const QString& word)
{
    static const QRegularExpression kNumber(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!kNumber.match(word).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = word.toDouble(&ok);
    if (!ok && !std::isinf(value))
        return 0; // the form is a number; only an underflow gets here
    constexpr double kLimit = 9.0e18;
    if (std::isinf(value) || std::fabs(value) >= kLimit)
        return value < 0 ? -qint64(kLimit) : qint64(kLimit);
    // Halves go to the even neighbour, as the rounding to a whole number
    // always did.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(previous);
    return qint64(rounded);
}

} // namespace tessel::pop3
