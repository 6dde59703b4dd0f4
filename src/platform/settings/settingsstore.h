#pragma once

#include "platform/settings/hivetree.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The file store that stands in for the registry. Each hive is one file; a
// key is addressed by its path of names below the hive. A read sees every
// change made before it: the file is read again unless its stamp (inode,
// size, times) is the one of the last read and older than a second, and a
// parse is reused while the bytes are the same. Every change is made under
// an exclusive lock on the hive, re-reading the file under that lock and
// replacing it atomically, so that processes and threads writing one hive at
// the same time lose nothing.
//
// A hive file that cannot be parsed is reported (CorruptStore and a log line)
// and never overwritten.
namespace tessel::settings {

enum class Hive {
    ClassesRoot,
    CurrentUser,
    LocalMachine,
    Users,
    CurrentConfig,
    DynData,
};

// Where a hive lives: the machine-wide hives under the installation's
// registry folder, the user hive under the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config).
QString hiveFilePath(Hive hive);

// Every installation hive file (all but the user's own) that exists but
// cannot be trusted (another user's, or writable by others), read or parsed,
// one line each with its path and the reason; empty when all can be read. A program that
// reads settings refuses to start on such a store: running on defaults would
// open what the settings close (ports, accepted addresses).
QStringList unreadableHives();

class SettingsStore {
public:
    explicit SettingsStore(Hive hive);
    explicit SettingsStore(QString filePath);

    const QString& filePath() const { return path_; }

    // Success when the key exists, NotFound when it does not.
    qint32 keyExists(const QStringList& keyPath) const;
    // NotFound when the key or the value does not exist.
    qint32 queryValue(const QStringList& keyPath, const QString& name, StoredValue& value) const;

    // The hive as a read sees it now, not to be changed; null when it cannot
    // be read. The same object while the hive's content stays the same, so
    // that a reader may keep what it made of it.
    std::shared_ptr<const HiveKey> snapshot() const;
    // The same with the status of the read: the hive may not be changed
    // through ROOT.
    qint32 snapshot(std::shared_ptr<const HiveKey>& root) const;

    // Creates every missing key along the path.
    qint32 createKey(const QStringList& keyPath);
    // Creates the key path as needed and stores the value.
    qint32 setValue(const QStringList& keyPath, StoredValue value);
    // NotFound when the key or the value does not exist.
    qint32 deleteValue(const QStringList& keyPath, const QString& name);
    // The value when it exists; otherwise make() becomes the value, and
    // alsoChange may change the rest of the hive in the same write. Under the
    // hive's lock, so that processes starting together agree on one value.
    qint32 valueOrCreate(const QStringList& keyPath, const QString& name, const std::function<StoredValue()>& make,
                         const std::function<void(HiveKey& root)>& alsoChange, StoredValue& result);
    // Removes a key and its values. NotFound when it does not exist;
    // AccessDenied when it still has sub-keys or is the hive itself.
    qint32 deleteKey(const QStringList& keyPath);

private:
    qint32 load(HiveKey& root) const;
    // For readers: the parsed hive, shared and not to be changed.
    qint32 loadShared(std::shared_ptr<const HiveKey>& root) const;
    // Runs change on the hive under the lock; saves when it reports a change.
    qint32 update(const std::function<qint32(HiveKey& root, bool& changed)>& change);

    QString path_;
};

} // namespace tessel::settings
