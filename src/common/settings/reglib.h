#pragma once

#include <QString>
#include <QVariant>

// Installation settings: read, write and delete values and keys of the
// settings store by hive number and value-type number.
//
//   RegLib reg;
//   QVariant value;
//   reg.ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Database"),
//                    QStringLiteral("TLOff"), RegValueType::String, QStringLiteral("0"), value);
//
// Every operation returns a status; see RegStatus. Key and value names
// ignore case; a sub-key is a path of key names separated by '\'.
namespace tessel {

// The ParentKey numbers.
namespace RegHive {
inline constexpr qint32 ClassesRoot = 0;
inline constexpr qint32 CurrentUser = 1; // per-user settings, such as window positions
inline constexpr qint32 LocalMachine = 2; // the installation's settings
inline constexpr qint32 Users = 3;
inline constexpr qint32 CurrentConfig = 4;
} // namespace RegHive

// The ValueType numbers.
namespace RegValueType {
inline constexpr qint32 String = 0;
inline constexpr qint32 Boolean = 1; // read back as bool
inline constexpr qint32 DWord = 2;   // a 32-bit signed number, read back as int
} // namespace RegValueType

namespace RegStatus {
inline constexpr qint32 Success = 0;
inline constexpr qint32 NotFound = 2;      // the key or value does not exist
inline constexpr qint32 AccessDenied = 5;  // also: a key that still has sub-keys
inline constexpr qint32 InvalidData = 13;  // a value that cannot take the chosen type
inline constexpr qint32 MoreData = 234;    // stored data larger than the type holds
inline constexpr qint32 NoSuchHive = 99;   // the hive number names no hive
inline constexpr qint32 CorruptStore = 1009; // the hive's file cannot be parsed
} // namespace RegStatus

// Holds no state; objects may be made and used on any thread.
class RegLib {
public:
    // Value first receives Default and keeps it unless the value is found.
    // An empty text written by WriteRegValue reads back as "".
    qint32 ReadRegValue(qint32 ParentKey, const QString& SubKey, const QString& ValueName, qint32 ValueType,
                        const QVariant& Default, QVariant& Value) const;

    // Creates the whole key path as needed. An empty text is stored as a
    // single NUL character.
    qint32 WriteRegValue(qint32 ParentKey, const QString& SubKey, const QString& ValueName, qint32 ValueType,
                         const QVariant& Value) const;

    // 0 also when the key or the value was already gone.
    qint32 DeleteRegValue(qint32 ParentKey, const QString& SubKey, const QString& ValueName) const;

    // Deletes the key KeyName beneath SubKey, with its values but only when it
    // has no sub-keys of its own. 0 also when either key was already gone.
    qint32 DeleteRegKey(qint32 ParentKey, const QString& SubKey, const QString& KeyName) const;

private:
    static QString GetHiveName(qint32 ParentKey);
    static QString GetValueTypeName(qint32 ValueType);
};

} // namespace tessel
