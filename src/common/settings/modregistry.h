#pragma once

#include <QString>
#include <QVariant>

// The settings primitives under RegLib. Each takes its hive as text: "HKCR",
// "HKCU", "HKLM", "HKU", "HKCC" or "HKDD" (any case) names a hive of the
// settings store; the path of an existing ordinary file names that file as an
// INI file, with the sub-key as its section and the value name as its entry.
// Types are texts too: "S" text, "B" Boolean, "D" 32-bit number.
// Every primitive returns a status (0 success, 2 missing, 5 access denied,
// 234 data larger than the reader's buffer, 99 no such hive or file).
namespace tessel {

enum class HiveHandle : quint32 {
    None = 0,
    IniFile = 1,
    ClassesRoot = 0x80000000u,
    CurrentUser = 0x80000001u,
    LocalMachine = 0x80000002u,
    Users = 0x80000003u,
    CurrentConfig = 0x80000005u,
    DynData = 0x80000006u,
};

namespace modRegistry {

inline constexpr qint32 NoSuchHive = 99;

qint32 ReadRegistryValue(const QString& Hive, const QString& SubKey, const QString& ValueName,
                         const QString& ValueType, const QVariant& Default, QVariant& Value);
qint32 WriteRegistryValue(const QString& Hive, const QString& SubKey, const QString& ValueName,
                          const QString& ValueType, const QVariant& Value);
qint32 DeleteRegistryValue(const QString& Hive, const QString& SubKey, const QString& ValueName);
qint32 DeleteRegistryKey(const QString& Hive, const QString& SubKey, const QString& KeyName);
HiveHandle GetHiveHandle(const QString& Hive);

// The key names of a sub-key path: parts between '\', empty parts skipped.
QStringList SplitKeyPath(const QString& SubKey);

} // namespace modRegistry
} // namespace tessel
