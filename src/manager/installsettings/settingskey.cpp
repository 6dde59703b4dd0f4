/*
 * Reads and writes settings as text under the machine-wide hive, and turns such text into numbers,
 * flags and choices. Two styles of number handling live here: wholeNumber(), with correctNumber()
 * and flagOf() on top of it, is lenient and rounds, while checkWholeNumber() refuses what is not a
 * plain integer in range.
 */
#include "manager/installsettings/settingskey.h"

#include "common/settings/reglib.h"
#include "ui/product.h"

#include <cmath>
#include <limits>

namespace tessel::installsettings {

// An empty subkey addresses the product's root key itself, without a trailing backslash.
SettingsKey::SettingsKey(const QString& subKey)
    : path_(subKey.isEmpty() ? ui::registryRoot() : ui::registryRoot() + QLatin1Char('\\') + subKey)
{
}

QString SettingsKey::read(const QString& name, const QString& fallback) const
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, path_, name, RegValueType::String, fallback, value);
    return value.toString();
}

void SettingsKey::write(const QString& name, const QString& value) const
{
    RegLib().WriteRegValue(RegHive::LocalMachine, path_, name, RegValueType::String, value);
}

// Accepts decimals and exponents: "1e3" gives 1000. Halves go to the even neighbour in the default
// rounding mode, so "2.5" gives 2 and "3.5" gives 4. Results outside 32 bits count as no number.
std::optional<qint64> wholeNumber(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    const double whole = std::nearbyint(value);
    if (whole < double(std::numeric_limits<qint32>::min()) || whole > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint64(whole);
}

QString correctNumber(const QString& text, const NumberRule& rule)
{
    const std::optional<qint64> number = wholeNumber(text);
    // This includes numbers beyond 32 bits: "3000000000" gives the notNumber text, not the one for
    // above.
    if (!number)
        return rule.notNumber;
    if (*number > rule.max)
        return rule.above;
    if (*number < rule.min)
        return rule.below;
    return rule.rewriteDecimal ? QString::number(*number) : text;
}

// "2.5" and "1e3" are refused, and " 007" becomes "7" if 7 is in range. The text is changed only
// on success.
Check checkWholeNumber(QString& text, qint64 low, qint64 high, const QString& what, const QString& field)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok, 10);
    if (!ok || number < low || number > high)
        return Refusal{QStringLiteral("Invalid entry"),
                       QStringLiteral("%1 must be a whole number from %2 to %3.").arg(what).arg(low).arg(high), field};
    text = QString::number(number);
    return std::nullopt;
}

bool flagOf(const QString& text)
{
    const std::optional<qint64> number = wholeNumber(text);
    // "-1" is true; "abc", an empty text and "0.4", which rounds to 0, are false.
    return number && *number != 0;
}

int choiceOf(const QString& text, int count, int fallback)
{
    // Compares exact text, so "01" or " 1" gives the fallback.
    for (int i = 0; i < count; ++i)
        if (text == QString::number(i))
            return i;
    return fallback;
}

QString restartServiceNote(const QString& displayName)
{
    return QStringLiteral("Note: Restart the ") + displayName + QStringLiteral(" service for changes to take effect.");
}

QString restartRouterNote()
{
    return QStringLiteral("Note: Restart the ") + ui::routerName() + QStringLiteral(" for changes to take effect.");
}

} // namespace tessel::installsettings
