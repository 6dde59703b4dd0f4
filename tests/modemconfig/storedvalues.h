#pragma once

#include "common/settings/reglib.h"

#include <QString>
#include <QVariant>

namespace tessel::test {

// A value of the machine hive as stored; "<missing>" when there is none.
inline QString raw(const QString& key, const QString& name)
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, key, name, RegValueType::String, QStringLiteral("<missing>"), value);
    return value.toString();
}

inline bool store(const QString& key, const QString& name, const QString& value)
{
    return RegLib().WriteRegValue(RegHive::LocalMachine, key, name, RegValueType::String, value) == 0;
}

} // namespace tessel::test
