#include "platform/settings/settingsstore.h"

#include "platform/home/installhome.h"
#include "platform/settings/fileio.h"
#include "platform/settings/filestamp.h"
#include "platform/settings/hiveformat.h"
#include "platform/settings/settingslog.h"
#include "platform/settings/storestatus.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <array>
#include <optional>

namespace tessel::settings {

Q_LOGGING_CATEGORY(lcSettings, "tessel.settings")

namespace {

QString userConfigDir()
{
    // XDG: a relative or empty XDG_CONFIG_HOME is to be ignored.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

// The last parse of each hive file: readers ask for a few values at a
// time, many times a second. While the file's stamp stays as it was when it
// was read, and has settled, the file is not read again; otherwise the parse
// is reused while the file holds the same bytes, which keeps the cache right
// however quickly writers replace the file.
struct ParsedHive {
    QByteArray data;
    std::shared_ptr<const HiveKey> root;
    std::optional<FileStamp> stamp; // taken before the bytes were read
};

QMutex parsedHivesMutex;
QHash<QString, ParsedHive> parsedHives;

std::shared_ptr<const HiveKey> unchangedParse(const QString& path, const std::optional<FileStamp>& stamp)
{
    if (!stamp)
        return nullptr;
    QMutexLocker lock(&parsedHivesMutex);
    const auto it = parsedHives.constFind(path);
    return it != parsedHives.constEnd() && it->stamp && *it->stamp == *stamp ? it->root : nullptr;
}

std::shared_ptr<const HiveKey> cachedParse(const QString& path, const QByteArray& data,
                                           const std::optional<FileStamp>& stamp)
{
    QMutexLocker lock(&parsedHivesMutex);
    const auto it = parsedHives.find(path);
    if (it == parsedHives.end() || it->data != data)
        return nullptr;
    it->stamp = stamp;
    return it->root;
}

void rememberParse(const QString& path, const QByteArray& data, std::shared_ptr<const HiveKey> root,
                   const std::optional<FileStamp>& stamp)
{
    QMutexLocker lock(&parsedHivesMutex);
    parsedHives.insert(path, ParsedHive{data, std::move(root), stamp});
}

} // namespace

namespace {

QString composeHivePath(Hive hive)
{
    const QString machine = home::registryDir() + QLatin1Char('/');
    switch (hive) {
    case Hive::ClassesRoot:
        return machine + QStringLiteral("classes.hive");
    case Hive::CurrentUser:
        return userConfigDir() + QStringLiteral("/tesselserver/user.hive");
    case Hive::LocalMachine:
        return machine + QStringLiteral("machine.hive");
    case Hive::Users:
        return machine + QStringLiteral("users.hive");
    case Hive::CurrentConfig:
        return machine + QStringLiteral("config.hive");
    case Hive::DynData:
        return machine + QStringLiteral("dyndata.hive");
    }
    return {};
}

} // namespace

QString hiveFilePath(Hive hive)
{
    if (hive == Hive::CurrentUser)
        return composeHivePath(hive);
    // Asked at every settings read: the paths are kept while the
    // installation's folder stays the same.
    thread_local QString keptRoot;
    thread_local std::array<QString, 6> keptPaths;
    const QString root = home::root();
    if (root != keptRoot) {
        keptPaths = {};
        keptRoot = root;
    }
    QString& path = keptPaths[size_t(hive)];
    if (path.isEmpty())
        path = composeHivePath(hive);
    return path;
}

QStringList unreadableHives()
{
    QStringList problems;
    // The installation's hives; the user's own (window places and the like)
    // decides nothing about what a server opens.
    for (Hive hive : {Hive::ClassesRoot, Hive::LocalMachine, Hive::Users, Hive::CurrentConfig, Hive::DynData}) {
        const QString path = hiveFilePath(hive);
        // Settings that others could have written decide nothing.
        if (const QString unsafe = home::unsafeFile(path); !unsafe.isEmpty()) {
            problems << unsafe;
            continue;
        }
        QByteArray data;
        const qint32 rc = readWholeFile(path, data);
        if (rc == status::NotFound)
            continue;
        if (rc != status::Success) {
            problems << QStringLiteral("The settings file %1 cannot be read (status %2).").arg(path).arg(rc);
            continue;
        }
        HiveKey root;
        QString error;
        if (!parseHive(data, root, error))
            problems << QStringLiteral("The settings file %1 cannot be parsed: %2. Mend that line with a text editor, "
                                       "or move the file aside (mv '%1' '%1.broken'): every setting then takes its "
                                       "default, and the ones changed before, passwords included, must be set again "
                                       "with tessel-setting.")
                            .arg(path, error);
    }
    return problems;
}

SettingsStore::SettingsStore(Hive hive) : path_(hiveFilePath(hive)) {}

SettingsStore::SettingsStore(QString filePath) : path_(std::move(filePath)) {}

namespace {

// The hive file's bytes; NotFound, unreported, for a hive nobody has
// written to yet.
qint32 readHiveFile(const QString& path, QByteArray& data)
{
    const qint32 rc = readWholeFile(path, data);
    if (rc != status::Success && rc != status::NotFound)
        qCWarning(lcSettings, "Cannot read the settings file %s (status %d).", qPrintable(path), rc);
    return rc;
}

qint32 parseHiveFile(const QString& path, const QByteArray& data, HiveKey& root)
{
    QString error;
    if (parseHive(data, root, error))
        return status::Success;
    qCCritical(lcSettings, "The settings file %s is corrupt (%s); it is left as it is.", qPrintable(path),
               qPrintable(error));
    return status::CorruptStore;
}

} // namespace

qint32 SettingsStore::load(HiveKey& root) const
{
    QByteArray data;
    const qint32 rc = readHiveFile(path_, data);
    if (rc == status::NotFound)
        return status::Success; // an empty hive
    return rc == status::Success ? parseHiveFile(path_, data, root) : rc;
}

qint32 SettingsStore::loadShared(std::shared_ptr<const HiveKey>& root) const
{
    // Taken before the bytes are read: a write in between makes the stamp
    // stale, never the parse.
    const std::optional<FileStamp> stamp = settledStamp(path_);
    if ((root = unchangedParse(path_, stamp)))
        return status::Success;
    QByteArray data;
    const qint32 rc = readHiveFile(path_, data);
    if (rc == status::NotFound) {
        root = std::make_shared<const HiveKey>();
        return status::Success;
    }
    if (rc != status::Success)
        return rc;
    if ((root = cachedParse(path_, data, stamp)))
        return status::Success;
    auto parsed = std::make_shared<HiveKey>();
    if (const qint32 parseRc = parseHiveFile(path_, data, *parsed); parseRc != status::Success)
        return parseRc;
    rememberParse(path_, data, parsed, stamp);
    root = std::move(parsed);
    return status::Success;
}

qint32 SettingsStore::update(const std::function<qint32(HiveKey& root, bool& changed)>& change)
{
    qint32 rc = makeFolders(QFileInfo(path_).absolutePath());
    FileLock lock;
    if (rc == status::Success)
        rc = lock.lockFile(path_ + QStringLiteral(".lock"));
    if (rc != status::Success) {
        qCWarning(lcSettings, "Cannot lock the settings file %s (status %d).", qPrintable(path_), rc);
        return rc;
    }

    // A file that others could have written is reported, never taken over:
    // rewriting it as ours would make its content trusted.
    if (const QString unsafe = home::unsafeFile(path_); !unsafe.isEmpty()) {
        qCWarning(lcSettings, "%s It is left as it is.", qPrintable(unsafe));
        return status::AccessDenied;
    }
    HiveKey root;
    rc = load(root); // under the lock: the latest content, with every other writer's changes
    if (rc != status::Success)
        return rc;
    bool changed = false;
    rc = change(root, changed);
    if (rc != status::Success || !changed)
        return rc;
    rc = replaceFile(path_, serializeHive(root), 0600);
    forgetHeldStamp(path_); // this thread's next read sees its own write
    if (rc != status::Success)
        qCWarning(lcSettings, "Cannot write the settings file %s (status %d).", qPrintable(path_), rc);
    return rc;
}

std::shared_ptr<const HiveKey> SettingsStore::snapshot() const
{
    std::shared_ptr<const HiveKey> root;
    return loadShared(root) == status::Success ? root : nullptr;
}

qint32 SettingsStore::snapshot(std::shared_ptr<const HiveKey>& root) const
{
    return loadShared(root);
}

qint32 SettingsStore::keyExists(const QStringList& keyPath) const
{
    std::shared_ptr<const HiveKey> root;
    const qint32 rc = loadShared(root);
    if (rc != status::Success)
        return rc;
    return root->find(keyPath) ? status::Success : status::NotFound;
}

qint32 SettingsStore::queryValue(const QStringList& keyPath, const QString& name, StoredValue& value) const
{
    std::shared_ptr<const HiveKey> root;
    const qint32 rc = loadShared(root);
    if (rc != status::Success)
        return rc;
    const HiveKey* key = root->find(keyPath);
    const StoredValue* found = key ? key->value(name) : nullptr;
    if (!found)
        return status::NotFound;
    value = *found;
    return status::Success;
}

qint32 SettingsStore::createKey(const QStringList& keyPath)
{
    return update([&](HiveKey& root, bool& changed) {
        changed = root.find(keyPath) == nullptr;
        root.ensurePath(keyPath);
        return status::Success;
    });
}

qint32 SettingsStore::setValue(const QStringList& keyPath, StoredValue value)
{
    return update([&](HiveKey& root, bool& changed) {
        root.ensurePath(keyPath).setValue(std::move(value));
        changed = true;
        return status::Success;
    });
}

qint32 SettingsStore::valueOrCreate(const QStringList& keyPath, const QString& name,
                                    const std::function<StoredValue()>& make,
                                    const std::function<void(HiveKey& root)>& alsoChange, StoredValue& result)
{
    return update([&](HiveKey& root, bool& changed) {
        const HiveKey* key = root.find(keyPath);
        if (const StoredValue* found = key ? key->value(name) : nullptr) {
            result = *found;
            return status::Success;
        }
        result = make();
        if (result.name.isEmpty())
            return status::IoFailed; // nothing could be made
        root.ensurePath(keyPath).setValue(result);
        if (alsoChange)
            alsoChange(root);
        changed = true;
        return status::Success;
    });
}

qint32 SettingsStore::deleteValue(const QStringList& keyPath, const QString& name)
{
    return update([&](HiveKey& root, bool& changed) {
        HiveKey* key = root.find(keyPath);
        changed = key && key->removeValue(name);
        return changed ? status::Success : status::NotFound;
    });
}

qint32 SettingsStore::deleteKey(const QStringList& keyPath)
{
    return update([&](HiveKey& root, bool& changed) {
        if (keyPath.isEmpty())
            return status::AccessDenied; // a hive cannot be deleted
        HiveKey* parent = root.find(keyPath.mid(0, keyPath.size() - 1));
        HiveKey* key = parent ? parent->child(keyPath.last()) : nullptr;
        if (!key)
            return status::NotFound;
        if (key->hasChildren())
            return status::AccessDenied; // deletes are not recursive
        changed = parent->removeChild(keyPath.last());
        return status::Success;
    });
}

} // namespace tessel::settings
