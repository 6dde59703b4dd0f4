/*
 * Turns the text values stored in the machine's settings hive into an ArbiterSettings, with
 * fallbacks for absent values and bounds on the numbers. Read takes a snapshot of the hive first
 * and hands back the thread's kept copy while that snapshot is the same object; otherwise it reads
 * the values again and keeps the result.
 */
#include "arbiter/arbitersettings.h"

#include "accounts/accountsources.h"
#include "common/settings/reglib.h"
#include "platform/settings/settingsstore.h"

#include <QVariant>

namespace tessel {

namespace {

const QString kRoot = QStringLiteral("Software\\Quillon\\TesselServer");

QString readString(const QString& key, const QString& name, const QString& fallback)
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, key, name, RegValueType::String, fallback, value);
    return value.toString();
}

// Compared as a number: "1" and " 1.0 " count as on, while "true" and empty text do not convert
// and count as off.
bool readsAsOne(const QString& text)
{
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    return ok && number == 1;
}

QList<int> enabledRules(const QString& direction)
{
    QList<int> rules;
    for (int n = 1; n <= 9; ++n)
        if (readsAsOne(readString(kRoot + QStringLiteral("\\Pallor\\BusObject_%1\\").arg(n) + direction,
                                  QStringLiteral("Enabled"), QStringLiteral("0"))))
            rules.append(n);
    rules.append(0); // the conversion always runs, last
    return rules;
}

} // namespace

QString ArbiterSettings::Key()
{
    return kRoot + QStringLiteral("\\Services\\Arbiter");
}

int ArbiterSettings::PollingMsOf(const QString& text)
{
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    if (!ok)
        return 15000;
    // Bounded while still a double, so that a huge number cannot overflow the int: 0.05 gives 50
    // and is held to 100, 2.5 gives 2500, 90 gives 90000 and is held to 60000.
    return int(qBound(double(kFastestPollingMs), seconds * 1000, double(kSlowestPollingMs)));
}

ArbiterSettings ArbiterSettings::Read()
{
    // Asked at every pass: what was read stays while the hive is unchanged.
    thread_local std::shared_ptr<const settings::HiveKey> keptFrom;
    thread_local ArbiterSettings kept;
    const std::shared_ptr<const settings::HiveKey> hive = settings::SettingsStore(settings::Hive::LocalMachine).snapshot();
    // Without a snapshot nothing is reused: a null one would equal the empty keptFrom of a
    // thread's first call.
    if (hive && hive == keptFrom)
        return kept;
    ArbiterSettings settings;
    settings.PollingMs = PollingMsOf(readString(Key(), QStringLiteral("PollingInt"), QStringLiteral("10")));
    settings.CacheUserAccounts = readsAsOne(readString(Key(), QStringLiteral("CacheUserAccounts"), QStringLiteral("0")));
    bool ok = false;
    const int mode = readString(kRoot + QStringLiteral("\\Logging"), QStringLiteral("LogMode"), QStringLiteral("0"))
                         .trimmed()
                         .toInt(&ok);
    // A stored 7 becomes 2, and -1 becomes 0.
    settings.LogMode = qint16(ok ? qBound(0, mode, 2) : 0);
    settings.InboundRules = enabledRules(QStringLiteral("Inbound"));
    settings.OutboundRules = enabledRules(QStringLiteral("Outbound"));
    settings.AccountSource = accounts::readAcctSource();
    // Read after the snapshot: a change in between is read again next time.
    keptFrom = hive;
    kept = settings;
    return settings;
}

} // namespace tessel
