#pragma once

#include <QString>

namespace tessel::router {

// The Router as a system service: a systemd unit that starts it at boot, with
// its installation in /var/lib/tesselserver. The unit goes into
// TESSEL_SYSTEMD_DIR when that is set (tests), else /etc/systemd/system.
namespace systemdunit {

inline constexpr char kUnitName[] = "tesselserver.service";

QString UnitDir();
QString UnitPath();
QString WantsLinkPath();

// The unit's text for the Router at PROGRAM, run as USER (empty: a user
// that systemd makes for the service).
QString UnitText(const QString& program, const QString& user);

// Writes and enables the unit; removes it again. False with WHY on failure;
// Install also where systemd does not run the host.
bool Install(const QString& program, QString* why);
bool Remove(QString* why);

} // namespace systemdunit
} // namespace tessel::router
