/*
 * Moves the driver's global settings between the store and the texts of the form, and judges the
 * numbers typed there. loadGlobalForm() reads through the driver's loader, and saveGlobalForm()
 * writes each value through the given writer. Both numberTaken() and whole() parse with
 * numberIn(), so what is accepted and what is stored rest on the same reading of the text. Saving
 * checks no range itself.
 */
#include "modemconfig/globalform.h"

#include "modemix/settings/globaldvcsettings.h"
#include "modemix/settings/modxkeys.h"
#include "modemix/settings/settingsloader.h"

#include <QList>
#include <QPair>
#include <cmath>
#include <optional>

namespace tessel::modemconfig {

namespace {

// Blanks aside, a decimal number with an optional sign, fraction and exponent.
std::optional<double> numberIn(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The text as the whole number the driver reads; one that is no number as it stands.
QString whole(const QString& text)
{
    const auto value = numberIn(text);
    // " 20.4 " becomes "20" and "1e1" becomes "10", while "abc" is passed on unchanged.
    return value ? QString::number(qRound(*value)) : text;
}

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

bool numberTaken(const QString& text, const NumberRange& range)
{
    const auto value = numberIn(text);
    // Rounded before comparing: with 10 to 60, 9.5 counts as 10 and is taken, while 60.5 counts as
    // 61 and is refused. Comparing as doubles keeps a huge number from overflowing an int.
    return value && std::round(*value) >= range.low && std::round(*value) <= range.high;
}

QString numberRefusal(const NumberRange& range)
{
    // The unit brings its own trailing blank, so a plain count reads "must be a number from 1 to
    // 99".
    return QStringLiteral("The %1 must be a number %2from %3 to %4.")
        .arg(QLatin1String(range.what), *range.unit ? QStringLiteral("of %1 ").arg(QLatin1String(range.unit)) : QString())
        .arg(range.low)
        .arg(range.high);
}

GlobalForm loadGlobalForm()
{
    modemix::GlobalDvcSettings s;
    modemix::LoadGlobalSettings(s);
    GlobalForm f;
    // A mode other than 0 or 1 leaves AutoConfig chosen.
    if (s.CommsMode() == 1)
        f.commsMode = QStringLiteral("1");
    f.autoBaudRate = s.AutoBaudRate();
    f.autoParity = s.AutoParity();
    f.autoDataBits = s.AutoDataBits();
    f.autoStopBits = s.AutoStopBits();
    f.timeOut = QString::number(s.TimeOut());
    f.retries = QString::number(s.Retries());
    f.stateChkInterval = QString::number(s.StateChkInterval());
    // Any value but 0 counts as on, so a stored 2 is written back as 1.
    f.batteryLevelCheck = s.BatteryLevelCheck() != 0;
    f.chargerCheck = s.ChargerCheck() != 0;
    f.dsrCheck = s.DSRCheck() != 0;
    f.comPortLogging = s.COMPortLogging() != 0;
    return f;
}

std::optional<QString> saveGlobalForm(const GlobalForm& f, ValueWriter& writer)
{
    // The list order is both the order of writing and the order of names in the failure message.
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("CommsMode"), f.commsMode == QLatin1String("1") ? f.commsMode : QStringLiteral("0")},
        {QStringLiteral("AutoBaudRate"), f.autoBaudRate},
        {QStringLiteral("AutoParity"), f.autoParity},
        {QStringLiteral("AutoDataBits"), f.autoDataBits},
        {QStringLiteral("AutoStopBits"), f.autoStopBits},
        {QStringLiteral("TimeOut"), whole(f.timeOut)},
        {QStringLiteral("Retries"), whole(f.retries)},
        {QStringLiteral("StateChkInterval"), whole(f.stateChkInterval)},
        {QStringLiteral("BatteryLevelCheck"), flag(f.batteryLevelCheck)},
        {QStringLiteral("ChargerCheck"), flag(f.chargerCheck)},
        {QStringLiteral("DSRCheck"), flag(f.dsrCheck)},
        {QStringLiteral("COMPortLogging"), flag(f.comPortLogging)}};
    QStringList failed;
    // A failed write does not end the loop, so one bad value does not keep the later ones from
    // being stored.
    for (const auto& [name, value] : values)
        if (!writer.write(modemix::ModxConnectorKey(), name, value))
            failed.append(name);
    if (failed.isEmpty())
        return std::nullopt;
    return QStringLiteral("These settings could not be written: %1. The modem driver will not use them.")
        .arg(failed.join(QStringLiteral(", ")));
}

} // namespace tessel::modemconfig
