#pragma once

#include "benchfailure.h"
#include "common/settings/reglib.h"

#include <QString>

namespace tessel::bench {

// Writes one of the installation's settings, a text value under KEY (below
// the product's root key); a failure ends the run.
inline void WriteSetting(const QString& key, const QString& name, const QString& value)
{
    if (RegLib().WriteRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer") + key, name,
                               RegValueType::String, value) != 0)
        throw BenchFailure(QStringLiteral("cannot write the setting ") + name);
}

} // namespace tessel::bench
