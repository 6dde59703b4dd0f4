/*
 * Reads the mail domain and the domain authentication switch from the Portway settings in the
 * local machine hive. Both are read as text, and a setting that is missing or unreadable comes
 * back empty, which leads to the defaults.
 */
#include "common/text/utils.h"

#include "common/settings/reglib.h"

#include <QVariant>
#include <QtDebug>

namespace tessel::modUtils {

namespace {

const QString kPortwayKey = QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway");

QString readPortwaySetting(const RegLib& reg, const QString& name)
{
    QVariant value;
    const qint32 status = reg.ReadRegValue(RegHive::LocalMachine, kPortwayKey, name, RegValueType::String,
                                           QString(), value);
    // A missing setting is normal and is not logged.
    if (status != RegStatus::Success && status != RegStatus::NotFound) {
        qWarning("Reading the setting %s under %s failed with status %d; using the default.", qPrintable(name),
                 qPrintable(kPortwayKey), int(status));
    }
    return value.toString();
}

} // namespace

QString GetDomainName(bool& authDomain)
{
    const RegLib reg;
    QString domain = readPortwaySetting(reg, QStringLiteral("DomainName"));
    if (domain.isEmpty())
        domain = QStringLiteral("TesselServer").toLower() + QStringLiteral(".domain");
    // The flag is only ever raised, never cleared, so the caller must set it beforehand.
    if (readPortwaySetting(reg, QStringLiteral("AuthDomain")) == QLatin1String("1"))
        authDomain = true;
    return domain;
}

} // namespace tessel::modUtils
