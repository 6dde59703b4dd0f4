#include "modemix/serial/linesettings.h"

#include <QStringList>
#include <array>

namespace tessel::modemix {

namespace {

// 14400, 28800 and 56000 are offered by the dialogs but have no termios
// speed; a port set to them fails to open.
constexpr std::array kBaudRates{50,    75,    110,   134,    150,    200,    300,    600,    1200,   1800,
                                2400,  4800,  9600,  19200,  38400,  57600,  115200, 230400, 460800, 500000,
                                576000, 921600};

} // namespace

bool IsSupportedBaudRate(int baudRate)
{
    for (int rate : kBaudRates) {
        if (rate == baudRate)
            return true;
    }
    return false;
}

std::optional<LineSettings> ParseLineSettings(const QString& text)
{
    const QStringList fields = text.split(u',');
    if (fields.size() != 4)
        return std::nullopt;
    LineSettings s;

    bool ok = false;
    s.baudRate = fields[0].trimmed().toInt(&ok);
    if (!ok || !IsSupportedBaudRate(s.baudRate))
        return std::nullopt;

    const QString parity = fields[1].trimmed().toUpper();
    if (parity == u"N")
        s.parity = LineSettings::Parity::None;
    else if (parity == u"E")
        s.parity = LineSettings::Parity::Even;
    else if (parity == u"O")
        s.parity = LineSettings::Parity::Odd;
    else if (parity == u"M")
        s.parity = LineSettings::Parity::Mark;
    else if (parity == u"S")
        s.parity = LineSettings::Parity::Space;
    else
        return std::nullopt;

    s.dataBits = fields[2].trimmed().toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8)
        return std::nullopt;

    const QString stop = fields[3].trimmed();
    if (stop == u"1")
        s.stopBits = LineSettings::StopBits::One;
    else if (stop == u"1.5")
        s.stopBits = LineSettings::StopBits::OneAndHalf;
    else if (stop == u"2")
        s.stopBits = LineSettings::StopBits::Two;
    else
        return std::nullopt;
    return s;
}

} // namespace tessel::modemix
