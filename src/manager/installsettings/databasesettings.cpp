/*
 * Loads, checks, stores and tries out the database connection settings. Host and port are separate
 * fields in memory but one text in the store, and passwords are plain in memory but encrypted in
 * the store; the helpers at the top convert both ways. load fills the fields, validate looks only
 * at those of the chosen method, and save writes the values of all three methods. testConnection
 * turns the current fields into the data layer's connection text and reports the outcome as a
 * result instead of throwing, so callers should validate first.
 */
#include "manager/installsettings/databasesettings.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/datahandler.h"
#include "platform/com/comerror.h"
#include "platform/home/installhome.h"
#include "ui/product.h"

#include <QHostInfo>
#include <QFileInfo>
#include <QUrl>
#include <exception>
#include <tuple>

namespace tessel::installsettings {

namespace {

// Stands for a port that the stored server text leaves out: joinServer omits it and splitServer
// puts it back, so both must use the same value.
const QString kDefaultPort = QStringLiteral("5432");

QString decrypted(const QString& stored)
{
    if (stored.isEmpty())
        return stored;
    try {
        return modCryptoFunctions::DecryptString(stored, cryptosettings::StorageKey());
    } catch (const std::exception&) {
        return QString(); // a password that cannot be read is entered again
    }
}

// Lets an encryption failure through to the caller; save relies on the exception to skip the
// write. An empty password stays empty, which keeps "no password" recognisable in the store.
QString encrypted(const QString& plain)
{
    if (plain.isEmpty())
        return plain;
    return modCryptoFunctions::EncryptString(plain, cryptosettings::StorageKey());
}

// ODBSQLServer holds "host", "host:port" or "host,port", as the data layer
// reads it.
void splitServer(const QString& stored, QString& host, QString& port)
{
    const QString server = stored.trimmed();
    const qsizetype comma = server.lastIndexOf(u',');
    // A single colon separates a port, several belong to an IPv6 address. "db1:5433" gives db1 and
    // 5433, "fe80::1,5433" splits at the comma, and "fe80::1" is all host and gets port 5432.
    const qsizetype colon = server.count(u':') == 1 ? server.indexOf(u':') : -1;
    const qsizetype at = std::max(comma, colon);
    // A separator in first place has no host before it, so the text is then kept whole as the
    // host.
    if (at > 0) {
        host = server.left(at).trimmed();
        port = server.mid(at + 1).trimmed();
    } else {
        host = server;
        port = kDefaultPort;
    }
}

// The reverse of splitServer. A host that contains a colon gets a comma before the port, since
// another colon could not be told from the address: fe80::1 with 5433 becomes "fe80::1,5433",
// while db1 with 5433 becomes "db1:5433". An empty host drops the port.
QString joinServer(const QString& host, const QString& port)
{
    if (host.isEmpty() || port.trimmed() == kDefaultPort)
        return host;
    return host + (host.contains(u':') ? QLatin1Char(',') : QLatin1Char(':')) + port.trimmed();
}

// Accepts 1 to 65535, with blanks around the number: " 5433 " passes; "0", "65536" and "abc" fail.
bool validPort(const QString& text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok && port >= 1 && port <= 65535;
}

} // namespace

void DatabaseSettings::load(bool remote)
{
    const SettingsKey key(keyName());
    method = choiceOf(key.read(QStringLiteral("ConMethod"), QStringLiteral("0")), 3, SQLite);
    encryptTrans = flagOf(key.read(QStringLiteral("EncryptTrans"), QStringLiteral("1")));
    sqliteFile = key.read(QStringLiteral("ODBJETFile"), QString());
    // Only the server's own machine fills in the gaps. For a remote Manager the file and server
    // stay empty, which is what lacksEssentialValue looks for.
    if (sqliteFile.isEmpty() && !remote)
        sqliteFile = home::databasePath();
    splitServer(key.read(QStringLiteral("ODBSQLServer"), QString()), pgServer, pgPort);
    if (pgServer.isEmpty() && !remote)
        pgServer = QHostInfo::localHostName();
    pgTimeout = key.read(QStringLiteral("ODBSQLConTimeout"), QStringLiteral("10"));
    pgDatabase = key.read(QStringLiteral("ODBSQLDB"), ui::productWord());
    pgUser = key.read(QStringLiteral("ODBSQLUser"), ui::productWord());
    odbcDsn = key.read(QStringLiteral("ODBCDSN"), QString());
    odbcUser = key.read(QStringLiteral("ODBCUser"), QString());
    pgPassword = decrypted(key.read(QStringLiteral("ODBSQLPwd"), QString()));
    odbcPassword = decrypted(key.read(QStringLiteral("ODBCPwd"), QString()));
}

// Stops at the first failure. The third part of each Refusal is the object name of the dialog's
// text box, so renaming a box there means changing it here too.
Check DatabaseSettings::validate() const
{
    const QString title = QStringLiteral("Invalid entry");
    if (method == SQLite && sqliteFile.isEmpty())
        return Refusal{title, QStringLiteral("Please enter a valid path and filename for the SQLite database file"),
                       QStringLiteral("txtODBJETFile")};
    if (method == PostgreSQL) {
        if (pgServer.isEmpty())
            return Refusal{title, QStringLiteral("Please enter a valid PostgreSQL server name or IP address"),
                           QStringLiteral("txtODBSQLServer")};
        if (!validPort(pgPort))
            return Refusal{title, QStringLiteral("Please enter a valid PostgreSQL port number (1-65535)"),
                           QStringLiteral("txtODBSQLPort")};
        if (pgDatabase.isEmpty())
            return Refusal{title, QStringLiteral("Please enter a valid database name"), QStringLiteral("txtODBSQLDB")};
        if (pgUser.isEmpty())
            return Refusal{title, QStringLiteral("Please enter a valid PostgreSQL user name"),
                           QStringLiteral("txtODBSQLUser")};
    }
    // Stored encrypted, the password would lose those characters: refused, never altered.
    for (const auto& [used, password, field] : {std::tuple{method == PostgreSQL, pgPassword, "txtODBSQLPwd"},
                                                std::tuple{method == ODBC, odbcPassword, "txtODBCPwd"}})
        if (const QString unstorable = modCryptoFunctions::UnstorablePassword(password); used && !unstorable.isEmpty())
            return Refusal{title, unstorable, QLatin1String(field)};
    return std::nullopt;
}

// Fields of methods not in use are written as well, so their values are still there when the
// operator switches back.
void DatabaseSettings::save() const
{
    const SettingsKey key(keyName());
    key.write(QStringLiteral("ConMethod"), QString::number(method));
    key.write(QStringLiteral("EncryptTrans"), flagText(encryptTrans));
    key.write(QStringLiteral("ODBJETFile"), sqliteFile);
    key.write(QStringLiteral("ODBSQLServer"), joinServer(pgServer, pgPort));
    key.write(QStringLiteral("ODBSQLConTimeout"), pgTimeout);
    key.write(QStringLiteral("ODBSQLDB"), pgDatabase);
    key.write(QStringLiteral("ODBSQLUser"), pgUser);
    // A password that cannot be encrypted is not written in the clear.
    try {
        // encrypted runs before the write, so when it throws, the stored password stays as it was
        // and the remaining values are still written. The ODBC password below has its own try for
        // the same reason.
        key.write(QStringLiteral("ODBSQLPwd"), encrypted(pgPassword));
    } catch (const std::exception&) {
    }
    key.write(QStringLiteral("ODBCDSN"), odbcDsn);
    key.write(QStringLiteral("ODBCUser"), odbcUser);
    try {
        key.write(QStringLiteral("ODBCPwd"), encrypted(odbcPassword));
    } catch (const std::exception&) {
    }
}

QString DatabaseSettings::missingFolder() const
{
    if (method != SQLite || sqliteFile.trimmed().isEmpty())
        return QString();
    // A relative name is resolved against the working directory. For /data/db/T.db the folder is
    // /data/db, and it also counts as missing when that path is a file.
    const QString folder = QFileInfo(sqliteFile.trimmed()).absolutePath();
    return QFileInfo(folder).isDir() ? QString() : folder;
}

bool DatabaseSettings::lacksEssentialValue() const
{
    // ODBC is never reported as lacking a value.
    return (method == SQLite && sqliteFile.isEmpty()) || (method == PostgreSQL && pgServer.isEmpty());
}

// Gives "sqlite:" plus the file, a postgresql URL, or empty text for ODBC. The timeout is not part
// of it.
QString DatabaseSettings::connectionText() const
{
    if (method == SQLite)
        return QStringLiteral("sqlite:") + sqliteFile;
    if (method != PostgreSQL)
        return QString();
    // Built through QUrl so that special characters are escaped: a password "a@b" becomes "a%40b"
    // and cannot be taken for the end of the login part.
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setHost(pgServer.trimmed());
    url.setPort(pgPort.trimmed().toInt());
    url.setUserName(pgUser);
    url.setPassword(pgPassword);
    url.setPath(QLatin1Char('/') + pgDatabase);
    return url.toString(QUrl::FullyEncoded);
}

DatabaseSettings::TestResult DatabaseSettings::testConnection() const
{
    const QString failed = QStringLiteral("Connection Test failed");
    if (method == ODBC)
        return {false, failed,
                QStringLiteral("ODBC data sources cannot hold the installation's database on this system; "
                               "choose SQLite or PostgreSQL.")};
    const QString text = connectionText();
    // Checked before connecting, so that the operator is told which entries to look at.
    if (method == PostgreSQL && !QUrl(text, QUrl::StrictMode).isValid())
        return {false, failed, QStringLiteral("The server name, database or user name holds characters that "
                                              "a PostgreSQL connection cannot use.")};
    // Reading the version proves more than an open connection: the database must also answer the
    // query. Failures become the result's text.
    try {
        DataHandler handler;
        const qint16 version = handler.GetDatabaseVersion(text);
        return {true, ui::productName() + QStringLiteral(" Database Version: ") + QString::number(version),
                QStringLiteral("Connection Test Succeeded")};
    } catch (const ComError& e) {
        return {false, failed, e.description()};
    } catch (const std::exception& e) {
        return {false, failed, QString::fromUtf8(e.what())};
    }
}

} // namespace tessel::installsettings
