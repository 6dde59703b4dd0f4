#include "platform/data/connectiontarget.h"

#include "platform/data/connectionhold.h"
#include "platform/data/dataerrors.h"
#include "platform/data/sqlitefileplace.h"
#include "platform/home/installhome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <atomic>
#include <sys/stat.h>

namespace tessel {

namespace {

std::atomic<ConfiguredConnectionReader> configuredReader{nullptr};

[[noreturn]] void malformed()
{
    throw ComError(error::GenericFailure, dataerror::sourceLayer(),
                   QStringLiteral("The connection text is not valid: it must be empty, \"sqlite:PATH\" "
                                  "or \"postgresql://user@host:port/dbname\"."));
}

// PATH quoted for a POSIX shell.
QString ShellQuoted(const QString& path)
{
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Why a file with more than one name is refused, with the names beside it
// (a copy kept in the same folder) and how to find the others, which may lie
// anywhere on its file system (a backup's snapshot of linked files).
QString HardLinkRefusal(const QString& path, const struct stat& file)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    QStringList beside;
    for (const QFileInfo& entry : QFileInfo(real).absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        struct stat named {};
        const QString name = entry.absoluteFilePath();
        if (name != real && ::lstat(QFile::encodeName(name).constData(), &named) == 0 && named.st_dev == file.st_dev
            && named.st_ino == file.st_ino)
            beside << name;
    }
    const QString quoted = ShellQuoted(real.isEmpty() ? path : real);
    return QStringLiteral("%1 has %2 names (hard links)%3: SQLite keeps its write-ahead log by the name it is "
                          "given, and writers through two names corrupt the database. Give the file a single "
                          "name: remove its other names (find them with: find \"$(stat -c %m %4)\" -xdev "
                          "-samefile %4), and back it up by a copy (sqlite3's .backup), not a link. A symbolic "
                          "link to it is fine.")
        .arg(path, QString::number(qulonglong(file.st_nlink)),
             beside.isEmpty() ? QString() : QStringLiteral(", beside it %1").arg(beside.join(QStringLiteral(", "))),
             quoted);
}

} // namespace

QString ConnectionTarget::cacheKey() const
{
    if (kind == Kind::SQLite)
        return QStringLiteral("sqlite|") + path;
    // The password takes part only as a digest, so keys can be kept around.
    const QByteArray pw = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("pg|%1|%2|%3|%4|%5|%6")
        .arg(host, QString::number(port), database, user, QString::fromLatin1(pw),
             QString::number(connectTimeout));
}

QString ConnectionTarget::describe() const
{
    if (kind == Kind::SQLite)
        return QStringLiteral("SQLite database \"%1\"").arg(path);
    return QStringLiteral("PostgreSQL database \"%1\" on %2:%3 as user \"%4\"")
        .arg(database, host, QString::number(port), user);
}

QString ConnectionTarget::postgresConnectOptions() const
{
    // Qt hands these to libpq with the semicolons as spaces.
    return QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=10;keepalives_interval=5;"
                          "keepalives_count=3;tcp_user_timeout=15000;options='%2'")
        .arg(qMax(1, connectTimeout))
        .arg(postgresServerOptions());
}

QString ConnectionTarget::postgresServerOptions()
{
    return QStringLiteral("-c tcp_keepalives_idle=10 -c tcp_keepalives_interval=5 -c tcp_keepalives_count=3 "
                          "-c tcp_user_timeout=15000");
}

QString ConnectionTarget::sourceName() const
{
    return kind == Kind::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

ConnectionTarget parseConnectionText(const QString& text)
{
    ConnectionTarget target;
    if (text.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        target.kind = ConnectionTarget::Kind::SQLite;
        target.path = text.mid(7);
        if (target.path.trimmed().isEmpty())
            malformed();
        return target;
    }
    if (!text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        && !text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        malformed();

    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        malformed();
    target.kind = ConnectionTarget::Kind::PostgreSQL;
    target.host = url.host();
    target.port = url.port(5432);
    target.user = url.userName(QUrl::FullyDecoded);
    target.password = url.password(QUrl::FullyDecoded);
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    target.database = path;
    if (target.port <= 0 || target.port > 65535 || target.user.isEmpty() || target.database.isEmpty()
        || target.database.contains(u'/'))
        malformed();
    return target;
}

void setConfiguredConnectionReader(ConfiguredConnectionReader reader)
{
    configuredReader.store(reader);
}

ConnectionTarget resolveConnection(const QString& text)
{
    if (!text.isEmpty())
        return parseConnectionText(text);
    if (std::optional<ConnectionTarget> kept = heldConnection())
        return *kept;
    return configuredConnectionNow();
}

ConnectionTarget configuredConnectionNow()
{
    const ConfiguredConnectionReader reader = configuredReader.load();
    if (!reader)
        throw ComError(error::GenericFailure, dataerror::sourceLayer(),
                       QStringLiteral("This program cannot read the configured database's settings; it needs a "
                                      "connection text."));
    return reader();
}

QString sqliteLinkInTheHome(const QString& path)
{
    const QString root = QDir::cleanPath(home::root()) + QLatin1Char('/');
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!file.startsWith(root))
        return {};
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString candidate = file + QLatin1String(suffix);
        struct stat st {};
        if (::lstat(QFile::encodeName(candidate).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return QStringLiteral("%1 is a symbolic link; the installation's files must be real files.").arg(candidate);
    }
    return {};
}

QString sqliteFileRefusal(const QString& path)
{
    if (QString why = sqliteLinkInTheHome(path); !why.isEmpty())
        return why;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
        return HardLinkRefusal(path, st);
    return sqliteMountRefusal(sqliteFilePlace(path), path);
}

} // namespace tessel
