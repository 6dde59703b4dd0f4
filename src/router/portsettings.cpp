/*
 * Loads and saves two ports as text and turns that text into usable numbers. Correct tidies what a
 * user typed, while Number is the stricter reading for a port about to be used and never changes
 * the stored text.
 */
#include "router/portsettings.h"

#include "common/settings/reglib.h"
#include "router/routersettings.h"

#include <cmath>

namespace tessel::router {

namespace {

QString Read(const QString& name, int fallback)
{
    return ReadSetting(name, QString::number(fallback));
}

} // namespace

void PortSettings::Load()
{
    ConsolePort = Read(QStringLiteral("ConsolePort"), DefaultConsolePort);
    ManagerPort = Read(QStringLiteral("ManagerPort"), DefaultManagerPort);
}

bool PortSettings::Save() const
{
    const RegLib reg;
    const bool console = reg.WriteRegValue(RegHive::LocalMachine, RootKey(), QStringLiteral("ConsolePort"),
                                           RegValueType::String, ConsolePort) == 0;
    const bool manager = reg.WriteRegValue(RegHive::LocalMachine, RootKey(), QStringLiteral("ManagerPort"),
                                           RegValueType::String, ManagerPort) == 0;
    return console && manager;
}

QString PortSettings::Correct(const QString& text, const QString& other, int defaultPort)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Checked before llround, whose result is unspecified for a value too big for long long. So
    // "70000" is capped to 65535 below, but "3000000000" gives the default.
    if (!ok || !std::isfinite(value) || std::fabs(value) > 2147483647.0)
        return QString::number(defaultPort);
    long long number = std::llround(value);
    if (number > 65535)
        number = 65535;
    if (number < 1)
        number = 1;
    // Halves round away from zero: "80.5" gives "81", and "-5" gives "1".
    const QString result = QString::number(number);
    return result == other.trimmed() ? QString::number(defaultPort) : result;
}

int PortSettings::Number(const QString& text, int defaultPort)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    // No rounding or capping here: "80.5", "0" and "70000" each give the default.
    return ok && number >= 1 && number <= 65535 ? number : defaultPort;
}

} // namespace tessel::router
