/*
 * Converts the two text settings to numbers before assigning them, so a conversion that throws
 * leaves the old number in place.
 */
#include "modemix/settings/gsmdevicesettings.h"

#include "modemix/settings/wholenumber.h"

namespace tessel::modemix {

void GSMDeviceSettings::SetConcatenate(const QString& v)
{
    concatenate_ = ConvertInt16(v, QStringLiteral("GSMDeviceSettings.Concatenate"));
}

void GSMDeviceSettings::SetMaxSegments(const QString& v)
{
    maxSegments_ = ConvertInt16(v, QStringLiteral("GSMDeviceSettings.MaxSegments"));
}

} // namespace tessel::modemix
