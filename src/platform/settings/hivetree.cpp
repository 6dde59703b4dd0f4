/*
 * Holds a hive in memory as a tree of keys, each with one map of sub-keys and one of values. The
 * maps are indexed by folded names, while the entries keep the spelling they were first given.
 * Lookups, insertions and removals all go through foldName, so it alone decides which names are
 * the same. Pointers and references handed out point into the tree and are dead once their key or
 * value is removed.
 */
#include "platform/settings/hivetree.h"

#include <QtEndian>

namespace tessel::settings {

QByteArray StoredValue::rawData() const
{
    switch (kind) {
    case ValueKind::String: {
        QByteArray data = text.toUtf8();
        data.append('\0');
        return data;
    }
    case ValueKind::Binary:
        return bytes;
    case ValueKind::DWord: {
        QByteArray data(4, '\0');
        // 40000 is 0x9C40 and gives the bytes 40 9C 00 00.
        qToLittleEndian<qint32>(number, data.data());
        return data;
    }
    }
    return {};
}

// One character from 0x80 up sends the whole name to Qt's case folding. For plain ASCII both ways
// give the same result, and a name without capitals is returned without building a new string.
QString HiveKey::foldName(const QString& name)
{
    bool upper = false;
    for (const QChar c : name) {
        if (c.unicode() >= 0x80)
            return name.toCaseFolded();
        upper = upper || (c >= u'A' && c <= u'Z');
    }
    if (!upper)
        return name;
    QString folded = name;
    for (QChar& c : folded)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return folded;
}

const HiveKey* HiveKey::child(const QString& name) const
{
    auto it = children_.find(foldName(name));
    return it == children_.end() ? nullptr : it->second.get();
}

HiveKey* HiveKey::child(const QString& name)
{
    auto it = children_.find(foldName(name));
    return it == children_.end() ? nullptr : it->second.get();
}

HiveKey& HiveKey::ensureChild(const QString& name)
{
    // For a new name operator[] adds an empty slot, which is filled at once: the other methods
    // expect no null child in the map.
    auto& slot = children_[foldName(name)];
    if (!slot)
        slot = std::make_unique<HiveKey>(name);
    return *slot;
}

bool HiveKey::removeChild(const QString& name)
{
    // Takes the whole subtree with it, since each key owns its children.
    return children_.erase(foldName(name)) > 0;
}

const HiveKey* HiveKey::find(const QStringList& path) const
{
    // An empty path gives this key itself.
    const HiveKey* key = this;
    for (const QString& part : path) {
        key = key->child(part);
        if (!key)
            return nullptr;
    }
    return key;
}

HiveKey* HiveKey::find(const QStringList& path)
{
    // Casting const away is allowed here because this object is not const.
    return const_cast<HiveKey*>(std::as_const(*this).find(path));
}

HiveKey& HiveKey::ensurePath(const QStringList& path)
{
    HiveKey* key = this;
    for (const QString& part : path)
        key = &key->ensureChild(part);
    return *key;
}

const StoredValue* HiveKey::value(const QString& name) const
{
    auto it = values_.find(foldName(name));
    return it == values_.end() ? nullptr : &it->second;
}

void HiveKey::setValue(StoredValue value)
{
    const QString folded = foldName(value.name);
    auto it = values_.find(folded);
    if (it != values_.end())
        value.name = it->second.name; // the registry keeps the first spelling of a name
    values_[folded] = std::move(value);
}

bool HiveKey::removeValue(const QString& name)
{
    return values_.erase(foldName(name)) > 0;
}

std::vector<const HiveKey*> HiveKey::children() const
{
    std::vector<const HiveKey*> result;
    result.reserve(children_.size());
    for (const auto& [folded, key] : children_)
        result.push_back(key.get());
    return result;
}

std::vector<const StoredValue*> HiveKey::values() const
{
    std::vector<const StoredValue*> result;
    result.reserve(values_.size());
    for (const auto& [folded, value] : values_)
        result.push_back(&value);
    return result;
}

} // namespace tessel::settings
