#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

namespace tessel::settings {

// The kinds of data a value holds, numbered as the registry numbers them.
enum class ValueKind : quint32 {
    String = 1, // text; its raw data is the UTF-8 bytes and one NUL
    Binary = 3, // bytes
    DWord = 4,  // 32-bit signed number; raw data is 4 bytes, little-endian
};

struct StoredValue {
    QString name; // as first written; lookups ignore case
    ValueKind kind = ValueKind::String;
    QString text;     // String
    QByteArray bytes; // Binary
    qint32 number = 0; // DWord

    // The bytes a registry read hands back for this value.
    QByteArray rawData() const;
};

// One key of a hive: named values and named sub-keys. Names are matched
// without regard to case and may hold any character.
class HiveKey {
public:
    explicit HiveKey(QString name = {}) : name_(std::move(name)) {}

    const QString& name() const { return name_; }

    const HiveKey* child(const QString& name) const;
    HiveKey* child(const QString& name);
    HiveKey& ensureChild(const QString& name);
    bool removeChild(const QString& name);
    bool hasChildren() const { return !children_.empty(); }

    // The key at the end of a path below this one, or null.
    const HiveKey* find(const QStringList& path) const;
    HiveKey* find(const QStringList& path);
    // Creates every missing key along the path.
    HiveKey& ensurePath(const QStringList& path);

    const StoredValue* value(const QString& name) const;
    // Replaces a value of the same name; a new value keeps its given name.
    void setValue(StoredValue value);
    bool removeValue(const QString& name);

    // Children and values in a stable order (by folded name).
    std::vector<const HiveKey*> children() const;
    std::vector<const StoredValue*> values() const;

    // Every settings read folds each part of its key path: plain ASCII names
    // (nearly all) are folded without the Unicode tables.
    static QString foldName(const QString& name);

private:
    QString name_;
    std::map<QString, std::unique_ptr<HiveKey>> children_;
    std::map<QString, StoredValue> values_;
};

} // namespace tessel::settings
