#pragma once

#include "common/data/dbfixture.h"
#include "common/settings/reglib.h"
#include "linkwell/settings/settingsfields.h"

namespace tessel::test {

// A fresh database with readers of what the transport service's settings
// windows store: configuration items of "Linkwell" ("" when absent) and
// values under the service's registry key ("<none>" when absent).
class StoredSettingsTest : public DatabaseTest {
protected:
    QString conf(const QString& name)
    {
        return scalar(QStringLiteral("SELECT COALESCE(MAX(ConfValue), '') FROM Configuration WHERE ConfCat = "
                                     "'Linkwell' AND ConfName = '%1'")
                          .arg(name))
            .toString();
    }
    // Writes an item, or removes it when VALUE is null.
    void store(const QString& name, const char* value)
    {
        exec(QStringLiteral("DELETE FROM Configuration WHERE ConfName = '%1'").arg(name));
        if (value)
            exec(QStringLiteral("INSERT INTO Configuration (ConfCat, ConfName, ConfValue) VALUES ('Linkwell', '%1', "
                                "'%2')")
                     .arg(name, QLatin1String(value)));
    }
    QString reg(const QString& name)
    {
        QVariant value;
        RegLib().ReadRegValue(RegHive::LocalMachine, linkwell::settings::ServiceKey(), name, RegValueType::String,
                              QStringLiteral("<none>"), value);
        return value.toString();
    }
    void setReg(const QString& name, const QString& value)
    {
        RegLib().WriteRegValue(RegHive::LocalMachine, linkwell::settings::ServiceKey(), name, RegValueType::String,
                               value);
    }
    QString snapshotName(const char* name) const
    {
        return QString::fromLatin1(name) + (isSQLite() ? QString() : QStringLiteral("_pg"));
    }
};

} // namespace tessel::test
