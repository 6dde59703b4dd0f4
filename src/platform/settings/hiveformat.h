#pragma once

#include "platform/settings/hivetree.h"

#include <QByteArray>
#include <QString>

// The text form of a hive file:
//
//   TesselServer settings 1
//   key \            (the hive itself)
//   key \Software\Quillon
//   val Path sz /var/lib/tesselserver
//   val Flags binary ffff
//   val Count dword 40000
//   end
//
// Every key is listed by its full path, parents before children; its values
// follow it. Names escape '%', '\', blanks and control bytes as %XX; text data
// escapes '%' and control bytes. The closing "end" line tells a whole file
// from a cut one.
namespace tessel::settings {

QByteArray serializeHive(const HiveKey& root);

// Fills root (which must be empty) from a hive file. On failure returns false
// and describes the fault, with its line number, in error.
bool parseHive(const QByteArray& data, HiveKey& root, QString& error);

} // namespace tessel::settings
