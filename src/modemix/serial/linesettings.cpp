/*
 * Checks and converts the four fields of a port's settings text. ParseLineSettings splits the text
 * and gives each field to its own parser, and one refused field refuses the whole text. The field
 * parsers also stand alone, for a caller that holds a single field. The lists are built on first
 * use and live as long as the program, so references to them stay valid.
 */
#include "modemix/serial/linesettings.h"

#include <QStringList>

namespace tessel::modemix {

const QList<int>& SupportedBaudRates()
{
    // 14400, 28800 and 56000 have no termios speed: a port set to them
    // would fail to open.
    static const QList<int> rates{50,    75,    110,   134,    150,    200,    300,    600,    1200,   1800,  2400,
                                  4800,  9600,  19200, 38400,  57600,  115200, 230400, 460800, 500000, 576000, 921600};
    return rates;
}

bool IsSupportedBaudRate(int baudRate)
{
    return SupportedBaudRates().contains(baudRate);
}

const QStringList& ParityLetters()
{
    static const QStringList letters{QStringLiteral("E"), QStringLiteral("M"), QStringLiteral("N"), QStringLiteral("O"),
                                     QStringLiteral("S")};
    return letters;
}

const QStringList& DataBitsTexts()
{
    static const QStringList bits{QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")};
    return bits;
}

const QStringList& StopBitsTexts()
{
    static const QStringList bits{QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")};
    return bits;
}

// The number must parse and be in the supported list: " 9600 " gives 9600, while "14400" gives
// nothing.
std::optional<int> ParseBaudRate(const QString& field)
{
    bool ok = false;
    const int rate = field.trimmed().toInt(&ok);
    return ok && IsSupportedBaudRate(rate) ? std::optional<int>(rate) : std::nullopt;
}

std::optional<LineSettings::Parity> ParseParity(const QString& field)
{
    // Blanks and case are levelled first, so " e" is read as Even.
    const QString parity = field.trimmed().toUpper();
    if (parity == u"N")
        return LineSettings::Parity::None;
    if (parity == u"E")
        return LineSettings::Parity::Even;
    if (parity == u"O")
        return LineSettings::Parity::Odd;
    if (parity == u"M")
        return LineSettings::Parity::Mark;
    if (parity == u"S")
        return LineSettings::Parity::Space;
    return std::nullopt;
}

std::optional<int> ParseDataBits(const QString& field)
{
    bool ok = false;
    const int bits = field.trimmed().toInt(&ok);
    // Whole numbers only: "8" passes, "8.0" fails in toInt and "9" fails the range.
    return ok && bits >= 5 && bits <= 8 ? std::optional<int>(bits) : std::nullopt;
}

std::optional<LineSettings::StopBits> ParseStopBits(const QString& field)
{
    // Compared as text, not as a number, so "1.5" is accepted but "1.50" and "2.0" are not.
    const QString stop = field.trimmed();
    if (stop == u"1")
        return LineSettings::StopBits::One;
    if (stop == u"1.5")
        return LineSettings::StopBits::OneAndHalf;
    if (stop == u"2")
        return LineSettings::StopBits::Two;
    return std::nullopt;
}

std::optional<LineSettings> ParseLineSettings(const QString& text)
{
    // Empty parts are kept: "9600,N,8," has four fields and fails on its empty stop bits, while
    // "9600,N,8" has three and fails on the count.
    const QStringList fields = text.split(u',');
    if (fields.size() != 4)
        return std::nullopt;
    const std::optional<int> baudRate = ParseBaudRate(fields[0]);
    const std::optional<LineSettings::Parity> parity = ParseParity(fields[1]);
    const std::optional<int> dataBits = ParseDataBits(fields[2]);
    const std::optional<LineSettings::StopBits> stopBits = ParseStopBits(fields[3]);
    if (!baudRate || !parity || !dataBits || !stopBits)
        return std::nullopt;
    // The values are given in the order LineSettings declares its members; reordering the struct
    // means reordering them here.
    return LineSettings{*baudRate, *parity, *dataBits, *stopBits};
}

} // namespace tessel::modemix
