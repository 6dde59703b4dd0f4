#pragma once

#include <QString>

// Small helpers the Router's parts share: its settings root and the current
// time as log entries carry it.
namespace tessel::router {

// Software\Quillon\TesselServer, followed by "\" and SUBKEY when given.
QString RootKey(const QString& subKey = QString());

// A text value under the root key (or its SUBKEY), FALLBACK when absent.
QString ReadSetting(const QString& subKey, const QString& name, const QString& fallback);
inline QString ReadSetting(const QString& name, const QString& fallback)
{
    return ReadSetting(QString(), name, fallback);
}

// The current date and time in the system's default form.
QString NowText();

} // namespace tessel::router
