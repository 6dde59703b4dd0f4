#include "common/dbconnection/configuredconnection.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/settings/reglib.h"
#include "platform/data/dataerrors.h"
#include "platform/home/folderchanges.h"
#include "platform/home/installhome.h"
#include "platform/settings/filestamp.h"
#include "platform/settings/settingsstore.h"

#include <optional>
#include <sys/inotify.h>

namespace tessel {

namespace {

const QString kDatabaseKey = QStringLiteral("Software\\Quillon\\TesselServer\\Database");

QString readSetting(const RegLib& reg, const QString& name, const QString& fallback)
{
    QVariant value;
    reg.ReadRegValue(RegHive::LocalMachine, kDatabaseKey, name, RegValueType::String, fallback, value);
    return value.toString();
}

// ODBSQLPwd is stored encrypted under the installation's storage key. While
// the settings file is being changed the settings are read on every call, so
// the last decryption is kept for as long as the stored text and the key stay
// the same.
QString decryptStoredPassword(const QString& stored)
{
    if (stored.isEmpty())
        return stored;
    struct Decrypted {
        QString stored, key, plain;
    };
    thread_local Decrypted last;
    const QString key = cryptosettings::StorageKey();
    if (last.stored != stored || last.key != key || last.plain.isEmpty())
        last = Decrypted{stored, key, modCryptoFunctions::DecryptString(stored, key)};
    return last.plain;
}

void splitServer(const QString& server, ConnectionTarget& target)
{
    const std::optional<DatabaseServer> split = splitDatabaseServer(server);
    if (!split)
        throw ComError(error::GenericFailure, dataerror::sourceLayer(),
                       QStringLiteral("The database server setting \"%1\" holds no valid port.").arg(server));
    target.port = split->port;
    target.host = split->host;
}

} // namespace

std::optional<DatabaseServer> splitDatabaseServer(const QString& server)
{
    DatabaseServer split;
    QString host = server.trimmed();
    const qsizetype sep = std::max(host.lastIndexOf(u','), host.count(u':') == 1 ? host.indexOf(u':') : -1);
    if (sep > 0) {
        bool ok = false;
        const int port = host.mid(sep + 1).trimmed().toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return std::nullopt;
        split.port = port;
        host = host.left(sep).trimmed();
    }
    split.host = host.isEmpty() ? QStringLiteral("localhost") : host;
    return split;
}

namespace {

ConnectionTarget readConfiguredConnection()
{
    const RegLib reg;
    const QString method = readSetting(reg, QStringLiteral("ConMethod"), QStringLiteral("0"));
    ConnectionTarget target;
    if (method == QLatin1String("1")) {
        target.kind = ConnectionTarget::Kind::PostgreSQL;
        splitServer(readSetting(reg, QStringLiteral("ODBSQLServer"), QString()), target);
        target.database = readSetting(reg, QStringLiteral("ODBSQLDB"), QStringLiteral("TesselServer"));
        target.user = readSetting(reg, QStringLiteral("ODBSQLUser"), QStringLiteral("TesselServer"));
        bool ok = false;
        const int timeout = readSetting(reg, QStringLiteral("ODBSQLConTimeout"), QStringLiteral("10")).toInt(&ok);
        target.connectTimeout = ok && timeout > 0 ? timeout : 10;
        target.password = decryptStoredPassword(readSetting(reg, QStringLiteral("ODBSQLPwd"), QString()));
        return target;
    }
    if (method == QLatin1String("2"))
        throw ComError(error::GenericFailure, dataerror::sourceLayer(),
                       QStringLiteral("The configured connection method ODBC (ConMethod 2) is not available on "
                                      "this system; choose SQLite (0) or PostgreSQL (1)."));
    // "0", and any other value as the settings dialog reads it.
    target.kind = ConnectionTarget::Kind::SQLite;
    target.path = readSetting(reg, QStringLiteral("ODBJETFile"), QString());
    if (target.path.isEmpty())
        target.path = home::databasePath();
    return target;
}

struct HiveFile {
    QString path;
    QString folder;
};

// The machine settings' file and its folder, made again only when the home
// changed: every call to the database asks for them.
const HiveFile& machineHive()
{
    thread_local QByteArray home, userHome;
    thread_local HiveFile hive;
    QByteArray nowHome = qgetenv("TESSEL_HOME");
    // Without a home of its own the installation is in the user's.
    QByteArray nowUserHome = nowHome.isEmpty() ? qgetenv("HOME") : QByteArray();
    if (hive.path.isEmpty() || nowHome != home || nowUserHome != userHome) {
        hive.path = settings::hiveFilePath(settings::Hive::LocalMachine);
        hive.folder = home::folderOf(hive.path);
        home = std::move(nowHome);
        userHome = std::move(nowUserHome);
    }
    return hive;
}

} // namespace

// Every call to the database asks for its connection, so the settings read
// last are kept while their file stays as it was; a change is seen on the
// next call. The file is looked at (one stat instead of reading and
// searching it) only when its folder saw a change since it last was.
ConnectionTarget configuredConnection()
{
    struct Cached {
        QString hivePath; // the home (TESSEL_HOME) can change between calls
        settings::FileStamp stamp;
        ConnectionTarget target;
        qint64 folderChanges = -1;
    };
    constexpr uint32_t kAnyChange = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM
                                    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    thread_local std::optional<Cached> cached;
    const HiveFile& hive = machineHive();
    const QString hivePath = hive.path;
    // Both taken before the settings are read: a write in between makes
    // them stale, never the settings.
    const qint64 changes = home::folderChanges(hive.folder, kAnyChange);
    if (changes >= 0 && cached && cached->folderChanges == changes && cached->hivePath == hivePath)
        return cached->target;
    const std::optional<settings::FileStamp> stamp = settings::settledStamp(hivePath);
    if (stamp && cached && cached->stamp == *stamp && cached->hivePath == hivePath) {
        cached->folderChanges = changes;
        return cached->target;
    }
    cached.reset();
    ConnectionTarget target = readConfiguredConnection();
    if (stamp)
        cached = Cached{hivePath, *stamp, target, changes};
    return target;
}

// Installed before main runs; the library is linked whole so that this
// object is never left out.
[[maybe_unused]] const bool installed = (setConfiguredConnectionReader(&configuredConnection), true);

QString databaseSettingsAdvice(const QString& failure)
{
    ConnectionTarget target;
    try {
        target = configuredConnection();
    } catch (const ComError&) {
        return QStringLiteral("The database settings lie under the key Database (ConMethod 0 SQLite, 1 PostgreSQL); "
                              "change them with: tessel-setting set Database NAME VALUE.");
    }
    if (target.kind == ConnectionTarget::Kind::SQLite)
        return QStringLiteral("The database file is the setting ODBJETFile under the key Database (empty: %1); "
                              "change it with: tessel-setting set Database ODBJETFile FILE.")
            .arg(home::databasePath());
    if (failure.contains(QLatin1String("password"), Qt::CaseInsensitive))
        return QStringLiteral("The server refused the password of the user %1 (the setting ODBSQLUser): the password "
                              "is the setting ODBSQLPwd under the key Database; change it with: tessel-setting set "
                              "Database ODBSQLPwd < FILE (the password as the file's first line).")
            .arg(target.user);
    return QStringLiteral("The database is named by the settings ODBSQLServer (host:port, now %1:%2), ODBSQLDB (%3) "
                          "and ODBSQLUser (%4) under the key Database; change one with, e.g.: tessel-setting set "
                          "Database ODBSQLServer HOST:PORT.")
        .arg(target.host)
        .arg(target.port)
        .arg(target.database, target.user);
}

} // namespace tessel
