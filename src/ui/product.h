#pragma once

#include <QString>

// The product's names and the settings that every window reads.
namespace tessel::ui {

inline QString productName() { return QStringLiteral("Tessel:Server"); }
inline QString productWord() { return QStringLiteral("TesselServer"); }
inline QString routerName() { return QStringLiteral("Router"); }
// The installation's settings root in the machine hive.
inline QString registryRoot() { return QStringLiteral("Software\\Quillon\\TesselServer"); }

// The program's version as major.minor.revision.
QString programVersion();
// The product's web address: the setting WebAddress under the root, with a
// placeholder address of the reserved example domain when it is not set.
QString webAddress();

// The Manager's section of the user's window placements.
inline QString managerPlacementKey() { return QStringLiteral("Tessel\\Manager"); }

// The program folder's file that marks a server installation.
inline QString routerProgram() { return QStringLiteral("tessel-router"); }
inline QString managerProgram() { return QStringLiteral("tessel-manager"); }
inline QString consoleProgram() { return QStringLiteral("tessel-console"); }

} // namespace tessel::ui
