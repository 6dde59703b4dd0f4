#include "admin/admincommands.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "platform/com/comerror.h"
#include "platform/settings/startchecks.h"

namespace tessel::admin {

namespace {

const QStringList kSecretNames = {QStringLiteral("ODBSQLPwd"), QStringLiteral("PIN")};

QString FullKey(const QString& key)
{
    if (key.startsWith(QLatin1String("Software\\"), Qt::CaseInsensitive))
        return key;
    const QString root = cryptosettings::settingsKey();
    return key.isEmpty() ? root : root + QLatin1Char('\\') + key;
}

int StoreFailure(QTextStream& err, const QString& what, qint32 status)
{
    err << what << " failed: the settings store answered " << status
        << (status == RegStatus::CorruptStore ? " (a settings file cannot be parsed)" : "") << ".\n";
    return 3;
}

// As every program of the installation: a home that others may write, or
// settings that cannot be trusted or read, are neither read nor written.
bool Unsafe(QTextStream& err)
{
    const QStringList problems = settings::installationProblems();
    for (const QString& problem : problems)
        err << problem << '\n';
    return !problems.isEmpty();
}

} // namespace

int SettingCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    const QString verb = args.value(0);
    const qsizetype wanted = verb == QLatin1String("set") ? 4 : 3;
    if ((verb != QLatin1String("get") && verb != QLatin1String("set") && verb != QLatin1String("delete"))
        || args.size() != wanted) {
        err << "usage: tessel-setting get KEY NAME\n"
               "       tessel-setting set KEY NAME VALUE\n"
               "       tessel-setting delete KEY NAME\n"
               "KEY lies under Software\\Quillon\\TesselServer, e.g. \"Services\\Portway\".\n";
        return 2;
    }
    if (Unsafe(err))
        return 3;
    const RegLib reg;
    const QString key = FullKey(args[1]);
    const QString& name = args[2];
    const bool secret = kSecretNames.contains(name, Qt::CaseInsensitive);
    if (verb == QLatin1String("get")) {
        QVariant value;
        const qint32 status = reg.ReadRegValue(RegHive::LocalMachine, key, name, RegValueType::String, QString(), value);
        if (status == RegStatus::NotFound) {
            err << "No value " << name << " under " << key << ".\n";
            return 1;
        }
        if (status != RegStatus::Success)
            return StoreFailure(err, QStringLiteral("Reading"), status);
        out << (secret ? QStringLiteral("(encrypted)") : value.toString()) << '\n';
        return 0;
    }
    if (verb == QLatin1String("delete")) {
        const qint32 status = reg.DeleteRegValue(RegHive::LocalMachine, key, name);
        return status == RegStatus::Success ? 0 : StoreFailure(err, QStringLiteral("Deleting"), status);
    }
    QString value = args[3];
    try {
        if (secret && !value.isEmpty())
            value = modCryptoFunctions::EncryptString(value, cryptosettings::StorageKey());
    } catch (const ComError& error) {
        return StoreFailure(err, QStringLiteral("Reading the storage key"), error.number());
    }
    const qint32 status = reg.WriteRegValue(RegHive::LocalMachine, key, name, RegValueType::String, value);
    return status == RegStatus::Success ? 0 : StoreFailure(err, QStringLiteral("Writing"), status);
}

int AddUserCommand(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err)
{
    if (args.size() < 2 || args.size() > 3 || args[0].isEmpty()) {
        err << "usage: tessel-adduser LOGON EMAIL [DISPLAYNAME] < password-file\n"
               "The password is the first line of the input.\n";
        return 2;
    }
    const QString& logon = args[0];
    QString email = args[1];
    if (!modUtils::ValidateEmailAddress(email) || !email.contains(QLatin1Char('@'))) {
        err << "\"" << args[1] << "\" is not a mail address.\n";
        return 2;
    }
    const QString password = in.readLine();
    if (password.isEmpty()) {
        err << "No password given: it is the first line of the input.\n";
        return 2;
    }
    if (Unsafe(err))
        return 3;
    try {
        DataHandler data;
        const RecordSetPtr existing = data.GetP3UserDetails(logon);
        if (existing && existing->IsOpen() && existing->RecordCount() > 0) {
            err << "A user who logs on as \"" << logon << "\" exists already.\n";
            return 1;
        }
        const QString userId = modUtils::CreateGUIDString();
        const QString hash = modCryptoFunctions::HashString(password + userId + cryptosettings::PasswordSalt());
        const QString display = args.value(2, logon);
        if (!data.WriteUser(QString(), userId, logon, display, QString(), QString(), email, QString(), QString(), logon,
                            hash, QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                            QStringLiteral("0"))) {
            err << "The user could not be stored; see the log for the reason.\n";
            return 3;
        }
    } catch (const ComError& error) {
        err << "The user could not be stored: " << error.source() << ": " << error.number() << ". "
            << error.description() << '\n';
        return 3;
    }
    out << "User \"" << logon << "\" added; it collects the mail for " << email << " over POP3.\n";
    return 0;
}

} // namespace tessel::admin
