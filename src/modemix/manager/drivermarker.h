#pragma once

#include <QString>
#include <QtGlobal>

// The running marker: a table of named, counted holds shared by every thread
// of the driver's process. A name is present while it has a hold.
namespace tessel::modemix {

// The marker's name in this process: the program's file name without its
// extension, followed by the process id.
QString DriverMarkerName();

// Adds a hold to the name and returns a handle for it (never 0).
qint16 MarkDriver(const QString& name);
bool IsDriverMarked(const QString& name);
// Takes the handle's hold away; 0, or a handle already released, does nothing.
void UnmarkDriver(qint16 handle);

} // namespace tessel::modemix
