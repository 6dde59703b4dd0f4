#pragma once

#include <QString>

// Which server program serves which class, and where a server program keeps
// its socket and pid file. Both ends work these out the same way, so a client
// finds a server that is already running, whoever started it.
namespace tessel::rpc {

// Class names that other processes create.
namespace classes {
inline constexpr char GSMManager[] = "SMS_Modemix.GSMManager";
inline constexpr char Linkwell[] = "Linkwell.Linkwell";
inline constexpr char Portway[] = "Portway.Portway";
inline constexpr char Arbiter[] = "Arbiter.Arbiter";
} // namespace classes

// The program serving CLASSNAME (case-insensitive), or empty when none does.
QString programForClass(const QString& className);

// Adds or replaces a row of the table: for test servers and tools. PROGRAM
// must be a plain file name; false when it or the class name is not usable.
bool registerServerClass(const QString& className, const QString& program);

// The full path of PROGRAM in the folder of the running program, else in
// TESSEL_BIN_DIR; empty when it is in neither. The search PATH is never used.
QString findServerProgram(const QString& program);

QString serverSocketPath(const QString& program);
QString serverPidPath(const QString& program);

} // namespace tessel::rpc
