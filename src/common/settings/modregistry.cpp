#include "common/settings/modregistry.h"

#include "common/settings/regvariant.h"
#include "platform/settings/inifile.h"
#include "platform/settings/settingsstore.h"
#include "platform/settings/storestatus.h"

#include <QHash>
#include <QtEndian>

namespace tessel::modRegistry {

namespace status = settings::status;

namespace {

// INI reads fill a buffer of 255 characters, the last one its terminator.
constexpr qsizetype kIniReadLimit = 254;

settings::Hive storeHive(HiveHandle handle)
{
    switch (handle) {
    case HiveHandle::ClassesRoot:
        return settings::Hive::ClassesRoot;
    case HiveHandle::CurrentUser:
        return settings::Hive::CurrentUser;
    case HiveHandle::Users:
        return settings::Hive::Users;
    case HiveHandle::CurrentConfig:
        return settings::Hive::CurrentConfig;
    case HiveHandle::DynData:
        return settings::Hive::DynData;
    case HiveHandle::LocalMachine:
    case HiveHandle::None:
    case HiveHandle::IniFile:
        break;
    }
    return settings::Hive::LocalMachine;
}

// The stored form of a value of the given type text; nothing when the value
// cannot take it.
std::optional<settings::StoredValue> toStored(const QString& name, const QString& type, const QVariant& value)
{
    settings::StoredValue stored;
    stored.name = name;
    if (type == QLatin1String("S")) {
        const auto text = regvariant::toText(value);
        if (!text)
            return std::nullopt;
        stored.kind = settings::ValueKind::String;
        stored.text = *text;
    } else if (type == QLatin1String("B")) {
        const auto flag = regvariant::toBoolean(value);
        if (!flag)
            return std::nullopt;
        stored.kind = settings::ValueKind::Binary;
        stored.bytes = *flag ? QByteArray("\xFF\xFF", 2) : QByteArray(2, '\0');
    } else {
        const auto number = regvariant::toLong(value);
        if (!number)
            return std::nullopt;
        stored.kind = settings::ValueKind::DWord;
        stored.number = *number;
    }
    return stored;
}

bool isValueType(const QString& type)
{
    return type == QLatin1String("S") || type == QLatin1String("B") || type == QLatin1String("D");
}

qint32 readIni(const QString& file, const QString& section, const QString& entry, const QString& type,
               const QVariant& Default, QVariant& Value)
{
    settings::IniFile ini(file);
    if (type == QLatin1String("S")) {
        const auto fallback = regvariant::toText(Default);
        if (!fallback)
            return status::InvalidData;
        QString text;
        const qint32 rc = ini.readString(section, entry, *fallback, kIniReadLimit, text);
        Value = text;
        return rc;
    }
    qint32 number = 0;
    const qint32 rc = ini.readNumber(section, entry, number);
    Value = number;
    return rc;
}

// Services read the same few keys at every pass: their split paths are kept
// (a bounded number, per thread).
QStringList readPath(const QString& SubKey)
{
    constexpr qsizetype kKeptPaths = 256;
    thread_local QHash<QString, QStringList> kept;
    if (const auto found = kept.constFind(SubKey); found != kept.constEnd())
        return *found;
    if (kept.size() >= kKeptPaths)
        kept.clear();
    return *kept.insert(SubKey, SplitKeyPath(SubKey));
}

// What a read found in one parse of a hive. A parse is not changed and
// stays the same object while the file holds the same bytes, so the same
// read of the same parse finds the same value: services read the same values
// at every item and look each one up again only once the file has changed.
struct ReadKey {
    HiveHandle handle;
    QString subKey;
    QString name;
    bool operator==(const ReadKey& o) const { return handle == o.handle && subKey == o.subKey && name == o.name; }
};

size_t qHash(const ReadKey& key, size_t seed = 0)
{
    return qHashMulti(seed, quint32(key.handle), key.subKey, key.name);
}

struct KeptRead {
    std::shared_ptr<const settings::HiveKey> root;
    const settings::StoredValue* found = nullptr; // inside root; null: no such key or value
};

// The value NAME under PATH in the hive's current parse; NotFound when the
// key or the value does not exist.
qint32 lookUp(HiveHandle handle, const QString& SubKey, const QStringList& path, const QString& ValueName,
              settings::StoredValue& stored)
{
    constexpr qsizetype kKeptReads = 512;
    thread_local QHash<ReadKey, KeptRead> kept;
    std::shared_ptr<const settings::HiveKey> root;
    const qint32 rc = settings::SettingsStore(storeHive(handle)).snapshot(root);
    if (rc != status::Success)
        return rc;
    ReadKey key{handle, SubKey, ValueName};
    auto it = kept.find(key);
    if (it == kept.end() || it->root != root) {
        if (it == kept.end() && kept.size() >= kKeptReads)
            kept.clear();
        const settings::HiveKey* found = root->find(path);
        KeptRead read{root, found ? found->value(ValueName) : nullptr};
        it = kept.insert(std::move(key), std::move(read));
    }
    if (!it->found)
        return status::NotFound;
    stored = *it->found;
    return status::Success;
}

qint32 readStore(HiveHandle handle, const QString& SubKey, const QString& ValueName, const QString& type,
                 QVariant& Value)
{
    const QStringList path = readPath(SubKey);
    if (!isValueType(type))
        return settings::SettingsStore(storeHive(handle)).keyExists(path); // nothing to read once the key opens

    settings::StoredValue stored;
    const qint32 rc = lookUp(handle, SubKey, path, ValueName, stored);
    if (rc != status::Success)
        return rc;
    const QByteArray raw = stored.rawData();
    if (type == QLatin1String("S")) {
        if (raw.isEmpty())
            return status::InvalidData; // no terminator to drop: nothing usable
        QString text = QString::fromUtf8(raw);
        text.chop(1);
        Value = text;
    } else if (type == QLatin1String("B")) {
        if (raw.size() > 2)
            return status::MoreData;
        QByteArray bits = raw;
        bits.resize(2, '\0');
        Value = qFromLittleEndian<quint16>(bits.constData()) != 0;
    } else {
        if (raw.size() > 4)
            return status::MoreData;
        QByteArray bits = raw;
        bits.resize(4, '\0');
        Value = qFromLittleEndian<qint32>(bits.constData());
    }
    return status::Success;
}

} // namespace

QStringList SplitKeyPath(const QString& SubKey)
{
    return SubKey.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

HiveHandle GetHiveHandle(const QString& Hive)
{
    const QString name = Hive.toUpper();
    if (name == QLatin1String("HKCU"))
        return HiveHandle::CurrentUser;
    if (name == QLatin1String("HKLM"))
        return HiveHandle::LocalMachine;
    if (name == QLatin1String("HKU"))
        return HiveHandle::Users;
    if (name == QLatin1String("HKDD"))
        return HiveHandle::DynData;
    if (name == QLatin1String("HKCC"))
        return HiveHandle::CurrentConfig;
    if (name == QLatin1String("HKCR"))
        return HiveHandle::ClassesRoot;
    return settings::IniFile::isIniPath(Hive) ? HiveHandle::IniFile : HiveHandle::None;
}

qint32 ReadRegistryValue(const QString& Hive, const QString& SubKey, const QString& ValueName,
                         const QString& ValueType, const QVariant& Default, QVariant& Value)
{
    Value = Default;
    const HiveHandle handle = GetHiveHandle(Hive);
    if (handle == HiveHandle::None)
        return NoSuchHive;
    const QString type = ValueType.toUpper();
    if (handle == HiveHandle::IniFile)
        return readIni(Hive, SubKey, ValueName, type, Default, Value);
    return readStore(handle, SubKey, ValueName, type, Value);
}

qint32 WriteRegistryValue(const QString& Hive, const QString& SubKey, const QString& ValueName,
                          const QString& ValueType, const QVariant& Value)
{
    const HiveHandle handle = GetHiveHandle(Hive);
    if (handle == HiveHandle::None)
        return NoSuchHive;
    const QString type = ValueType.toUpper();

    if (handle == HiveHandle::IniFile) {
        if (type != QLatin1String("S"))
            return NoSuchHive;
        const auto text = regvariant::toText(Value);
        if (!text)
            return status::InvalidData;
        return settings::IniFile(Hive).writeString(SubKey, ValueName, *text);
    }

    settings::SettingsStore store(storeHive(handle));
    const QStringList path = SplitKeyPath(SubKey);
    if (!isValueType(type))
        return store.createKey(path); // the key is made, no value is written
    auto stored = toStored(ValueName, type, Value);
    if (!stored) {
        // The key is opened (made) before the value is converted.
        const qint32 rc = store.createKey(path);
        return rc != status::Success ? rc : status::InvalidData;
    }
    return store.setValue(path, std::move(*stored));
}

qint32 DeleteRegistryValue(const QString& Hive, const QString& SubKey, const QString& ValueName)
{
    const HiveHandle handle = GetHiveHandle(Hive);
    if (handle == HiveHandle::None)
        return NoSuchHive;
    if (handle == HiveHandle::IniFile)
        return settings::IniFile(Hive).writeString(SubKey, ValueName, QString()); // the line stays, emptied
    settings::SettingsStore store(storeHive(handle));
    const qint32 rc = store.deleteValue(SplitKeyPath(SubKey), ValueName);
    return rc == status::NotFound ? status::Success : rc;
}

qint32 DeleteRegistryKey(const QString& Hive, const QString& SubKey, const QString& KeyName)
{
    const HiveHandle handle = GetHiveHandle(Hive);
    if (handle == HiveHandle::None)
        return NoSuchHive;
    if (handle == HiveHandle::IniFile)
        return status::InvalidHandle; // an INI file has no keys to delete
    // An empty KeyName deletes SubKey itself, as the registry does.
    const QStringList name = SplitKeyPath(KeyName);
    settings::SettingsStore store(storeHive(handle));
    const qint32 rc = store.deleteKey(SplitKeyPath(SubKey) + name);
    return rc == status::NotFound ? status::Success : rc;
}

} // namespace tessel::modRegistry
