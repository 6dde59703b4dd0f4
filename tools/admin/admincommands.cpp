#include "admin/admincommands.h"

#include "admin/settingtable.h"
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/crypto/userpassword.h"
#include "common/data/datahandler.h"
#include "common/dbconnection/configuredconnection.h"
#include "common/settings/listeningports.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "modemix/settings/commandvalues.h"
#include "platform/com/comerror.h"
#include "platform/home/installhome.h"
#include "platform/settings/settingsstore.h"
#include "platform/settings/startchecks.h"
#include "router/prepare.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

namespace tessel::admin {

const cli::ProgramHelp kSettingHelp = {
    "tessel-setting",
    "get KEY NAME\nset KEY NAME VALUE\nset KEY PASSWORD-NAME < password-file\ndelete KEY NAME\n"
    "item get CATEGORY NAME\nitem set CATEGORY NAME VALUE\nitem set CATEGORY NAME < password-file\n"
    "item delete CATEGORY NAME",
    "Reads, writes or deletes one setting of the installation in TESSEL_HOME. KEY lies under\n"
    "Software\\Quillon\\TesselServer (e.g. 'Services\\Portway'); the passwords ODBSQLPwd, ODBCPwd,\n"
    "E2KAuthPswd, E55AuthPswd and PIN are read from the first line of standard input, stored encrypted and\n"
    "never printed. set refuses a name no program reads and a value its\n"
    "reader cannot take, naming what is accepted. \"item\" works on the database's configuration table instead (e.g. category Linkwell,\n"
    "items Modx_Enabled, TC1_XMLSrv), and item set checks as set does; a password item is read from the first line of\n"
    "standard input, stored encrypted and never printed. A password line is at most 4096 characters; an item holds\n"
    "at most 255 characters (a password item 127). Item names take any case; a delete that finds nothing fails (1).\n"
    "A program reads its settings when it starts: restart it after a change."};

const cli::ProgramHelp kAddUserHelp = {
    "tessel-adduser",
    "LOGON EMAIL [DISPLAYNAME] < password-file\n--sms NAME MOBILE [DISPLAYNAME]",
    "Adds a user to the address book of the installation in TESSEL_HOME.\n"
    "  LOGON EMAIL    an e-mail user who logs on as LOGON and collects the mail for EMAIL over POP3;\n"
    "                 the password is the first line of standard input\n"
    "  --sms NAME MOBILE\n"
    "                 an SMS user (no mailbox): mail to NAME@ or MOBILE@ the mail domain (DomainName)\n"
    "                 becomes an SMS to MOBILE (digits, a leading + allowed); an SMS from MOBILE comes as\n"
    "                 mail from NAME@ the mail domain\n"
    "A logon, e-mail address, name or mobile number that another user has already is refused."};

namespace {

// Passwords, stored encrypted under the storage key as their readers expect.
const QStringList kSecretNames = {QStringLiteral("ODBSQLPwd"), QStringLiteral("ODBCPwd"), QStringLiteral("E2KAuthPswd"),
                                  QStringLiteral("E55AuthPswd"), QStringLiteral("PIN")};

// Exit codes besides 0.
constexpr int kRefused = 1;
constexpr int kWrongUse = 2;
constexpr int kStoreFailed = 3;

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

// Database failures reach the administrator, not only a log nobody reads.
void ReportDataEvents(DataHandler& data, QTextStream& err)
{
    QObject::connect(&data, &DataHandler::EventLog, &data,
                     [&err](const QString&, int, const QString& source, const QString& message) {
                         err << source << ": " << message << '\n';
                         err.flush();
                     });
}

int DataFailure(QTextStream& err, const QString& what, const ComError& error)
{
    err << what << ": " << error.source() << ": " << error.number() << ". " << error.description() << '\n';
    return kStoreFailed;
}

// A password is the first line of the input. A longer line than any
// password is refused: stored, it would be parsed by every program at start.
// Bytes that are not UTF-8 would be stored altered (the reader replaced
// them), and so would characters outside Windows-1252.
std::optional<QString> ReadPasswordLine(QTextStream& in, QTextStream& err)
{
    const QString line = in.readLine(kMaxPasswordLength + 1);
    if (line.size() > kMaxPasswordLength) {
        err << "The password line is longer than " << kMaxPasswordLength << " characters.\n";
        return std::nullopt;
    }
    if (line.contains(QChar::ReplacementCharacter)) {
        err << "The password line is not valid UTF-8 text.\n";
        return std::nullopt;
    }
    // Stored, a character the password's character set lacks would become '?'.
    if (const QString unstorable = modCryptoFunctions::UnstorablePassword(line); !unstorable.isEmpty()) {
        err << unstorable << '\n';
        return std::nullopt;
    }
    return line;
}

// What is stored once the value was checked: for a password, the line of
// the input; nothing after a refusal, which is written to ERR.
std::optional<QString> CheckedValue(const Checked& checked, bool secret, QTextStream& in, QTextStream& err)
{
    if (!checked.refusal.isEmpty()) {
        err << checked.refusal << '\n';
        return std::nullopt;
    }
    return secret ? ReadPasswordLine(in, err) : std::optional<QString>(checked.value);
}

// The Router and the mail gateway listen on ports of their own: a port
// another of them has keeps one from listening. VALUE is the text set;
// nothing for a delete, which leaves the port's default.
QString PortClash(const QString& key, const QString& name, const std::optional<QString>& value)
{
    const QString root = cryptosettings::settingsKey();
    QList<listeningports::Port> ports = listeningports::stored();
    const auto own = std::find_if(ports.begin(), ports.end(), [&](const listeningports::Port& port) {
        const QString portKey = port.key.isEmpty() ? root : root + QLatin1Char('\\') + port.key;
        return portKey.compare(key, Qt::CaseInsensitive) == 0 && port.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (own == ports.end())
        return QString();
    const std::optional<int> number =
        value ? listeningports::portNumber(*value) : listeningports::defaultNumber(own->name);
    if (!number)
        return QString();
    const listeningports::Port changed = *own;
    listeningports::set(ports, changed.name, *number);
    const std::optional<listeningports::Port> other = listeningports::sharing(ports, changed.name);
    if (!other)
        return QString();
    const QString listeners = other->program == changed.program
                                  ? QStringLiteral("%1 listens on both").arg(changed.program)
                                  : QStringLiteral("%1 and %2 cannot listen on one port").arg(changed.program, other->program);
    if (!value)
        return QStringLiteral("%1 cannot be deleted: its default is %2, %3 is %2, and %4. Set %1 to another port, "
                              "or change %3 first.")
            .arg(changed.name)
            .arg(*number)
            .arg(other->name, listeners);
    return QStringLiteral("%1 cannot be %2: %3 is %2, and %4. Choose another port, or change %3 first.")
        .arg(changed.name)
        .arg(*number)
        .arg(other->name, listeners);
}

// The modem driver gives its three message storages to AT+CPMS in order: an
// empty one before a set one would move that one into its place. VALUE is
// the text set; nothing for a delete, which leaves the storage's default.
QString StorageGap(const QString& key, const QString& name, const std::optional<QString>& value)
{
    static const QRegularExpression device(QStringLiteral("\\\\Modx Connector\\\\COM[0-9]+$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression storage(QStringLiteral("^Memory([1-3])$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch which = storage.match(name);
    if (!which.hasMatch() || !device.match(key).hasMatch())
        return QString();
    const RegLib reg;
    QString memories[3];
    for (int i = 0; i < 3; ++i) {
        QVariant stored;
        reg.ReadRegValue(RegHive::LocalMachine, key, QStringLiteral("Memory%1").arg(i + 1), RegValueType::String,
                         i == 0 ? QStringLiteral("SM") : QString(), stored);
        memories[i] = stored.toString();
    }
    const int changed = which.captured(1).toInt() - 1;
    memories[changed] = value ? *value : changed == 0 ? QStringLiteral("SM") : QString();
    const int empty = modemix::EmptyStorageBeforeSet(memories[0], memories[1], memories[2]);
    if (empty == 0)
        return QString();
    const QString emptied = QStringLiteral("Memory%1").arg(empty);
    const QString later = !memories[empty].isEmpty() ? QStringLiteral("Memory%1").arg(empty + 1)
                                                      : QStringLiteral("Memory%1").arg(empty + 2);
    return QStringLiteral("%1 cannot be empty while %2 is set: the modem would take %2's storage as %1's. Set %1 "
                          "first, or empty the storages after it.")
        .arg(emptied, later);
}

// A read that failed is no missing item: the database could not be asked.
int TableUnreadable(QTextStream& err)
{
    err << "The configuration table cannot be read: the database cannot be reached or answered with an error (the "
           "reason, when the data layer gave one, is above).\n";
    return kStoreFailed;
}

int RefuseWord(QTextStream& err, const QString& program, const QString& what, const QString& word)
{
    err << program << ": unknown " << what << " \"" << word << "\"\n";
    return kWrongUse;
}

// One item of the database's configuration table. Only the items the
// programs read as settings are set, with values their readers take.
int ConfigurationItemCommand(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err,
                             const Preparation& prepare)
{
    const QString verb = args.value(0);
    const bool set = verb == QLatin1String("set");
    // One rule for get, set and delete: a name the programs read is taken in
    // any case and used as they read it (the table compares names exactly).
    const auto [category, name] = ItemAsRead(args.value(1), args.value(2));
    const bool secret = args.size() >= 3 && DataHandler::IsSecretConfItem(category, name);
    const qsizetype wanted = set && !secret ? 4 : 3;
    if ((verb != QLatin1String("get") && !set && verb != QLatin1String("delete")) || args.size() != wanted
        || args.value(1).isEmpty() || args.value(2).isEmpty()) {
        if (!verb.isEmpty() && verb != QLatin1String("get") && !set && verb != QLatin1String("delete"))
            RefuseWord(err, QStringLiteral("tessel-setting item"), QStringLiteral("command"), verb);
        err << "usage: tessel-setting item get CATEGORY NAME\n"
               "       tessel-setting item set CATEGORY NAME VALUE\n"
               "       tessel-setting item delete CATEGORY NAME\n"
               "A password item (TC1_XMLPassword, VF1_POP3Password, VF2_XMLPassword) takes its value from the first "
               "line of standard input, never from the command line.\n";
        return kWrongUse;
    }
    QString value;
    if (set) {
        // Stored as the programs read it, or refused before anything is opened.
        const Checked checked = CheckItem(category, name, secret ? QString() : args[3]);
        const std::optional<QString> taken = CheckedValue(checked, secret, in, err);
        if (!taken)
            return kWrongUse;
        value = *taken;
    }
    if ((prepare && !prepare()) || Unsafe(err))
        return 3;
    try {
        if (secret && !value.isEmpty()) {
            // Encrypted, each character takes two: the table would refuse it.
            const qsizetype stored = modCryptoFunctions::EncryptString(value, cryptosettings::StorageKey()).size();
            if (stored > kMaxItemValue) {
                err << "The password for " << name << " is too long: the configuration table holds at most "
                    << kMaxItemValue / 2 << " characters of a password (" << kMaxItemValue
                    << " once encrypted).\n";
                return kWrongUse;
            }
        }
        DataHandler data;
        ReportDataEvents(data, err);
        if (verb == QLatin1String("get")) {
            const RecordSetPtr rs = data.GetConfItems(category, name);
            if (!rs || !rs->IsOpen())
                return TableUnreadable(err);
            if (rs->Eof()) {
                err << "No item " << name << " in the category " << category << ".\n";
                return kRefused;
            }
            out << (secret ? QStringLiteral("(encrypted)") : rs->Field(QStringLiteral("ConfValue")).toString()) << '\n';
            return 0;
        }
        if (verb == QLatin1String("delete")) {
            const RecordSetPtr rs = data.GetConfItems(category, name);
            if (!rs || !rs->IsOpen())
                return TableUnreadable(err);
            if (rs->Eof()) {
                err << "No item " << name << " in the category " << category << ": nothing was deleted.\n";
                return kRefused;
            }
            return data.DeleteConfItem(category, name).isValid() ? 0 : kStoreFailed;
        }
        if (secret && !value.isEmpty()) {
            // One written under the new key among old ones would be encrypted twice.
            if (!data.ReencryptDatabaseSecrets()) {
                err << "The passwords in the database cannot be encrypted under the installation's key (the "
                       "reason is above).\n";
                return kStoreFailed;
            }
            value = modCryptoFunctions::EncryptString(value, cryptosettings::StorageKey());
        }
        if (!data.WriteConfItem(category, name, value, false)) {
            err << "The item " << name << " could not be stored (the reason is above).\n";
            return kStoreFailed;
        }
    } catch (const ComError& error) {
        return DataFailure(err, QStringLiteral("The configuration table cannot be used"), error);
    }
    return 0;
}

struct NewUser {
    QString name;
    QString display;
    QString email;    // e-mail user
    QString password; // e-mail user
    QString mobile;   // SMS user
};

bool IsMobileNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\+?[0-9]{3,20}$"));
    return number.match(text).hasMatch();
}

bool IsAddressName(const QString& text)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return name.match(text).hasMatch();
}

bool HasRows(const RecordSetPtr& rs)
{
    return rs && rs->IsOpen() && !rs->Eof();
}

// An e-mail user's or an SMS user's: one address leads to one user.
bool AddressTaken(DataHandler& data, const QString& email)
{
    const QString none;
    return HasRows(data.CheckDupUsers(none, none, email, none, none, QStringLiteral("0")))
           || HasRows(data.CheckDupUsers(none, none, email, none, none, QStringLiteral("1")));
}

// The value another user already has, named; empty when there is none.
QString MailUserClash(DataHandler& data, const NewUser& user)
{
    const QString none;
    if (HasRows(data.GetP3UserDetails(user.name))
        || HasRows(data.CheckDupUsers(none, none, none, none, user.name, QStringLiteral("0"))))
        return QStringLiteral("A user who logs on as \"%1\" exists already.").arg(user.name);
    if (AddressTaken(data, user.email))
        return QStringLiteral("A user with the mail address \"%1\" exists already.").arg(user.email);
    return QString();
}

QString SmsUserClash(DataHandler& data, const NewUser& user)
{
    const QString none;
    const QString sms = QStringLiteral("1");
    if (HasRows(data.CheckDupUsers(user.name, none, none, none, none, sms))
        || HasRows(data.CheckDupUsers(none, user.name.toLower(), none, none, none, sms))
        || HasRows(data.CheckDupUserAlias(user.name.toLower())))
        return QStringLiteral("An SMS user or group named \"%1\" exists already.").arg(user.name);
    if (AddressTaken(data, user.email))
        return QStringLiteral("A user with the mail address \"%1\" exists already.").arg(user.email);
    // Stored numbers are compared with and without their leading "+".
    const QString digits = user.mobile.startsWith(QLatin1Char('+')) ? user.mobile.mid(1) : user.mobile;
    for (const QString& form : {digits, QLatin1Char('+') + digits})
        if (HasRows(data.CheckDupUsers(none, none, none, form, none, sms)))
            return QStringLiteral("An SMS user with the mobile number \"%1\" exists already.").arg(user.mobile);
    return QString();
}

bool StoreUser(DataHandler& data, const NewUser& user)
{
    const QString userId = modUtils::CreateGUIDString();
    const QString no = QStringLiteral("0");
    if (!user.mobile.isEmpty())
        return data.WriteUser(QString(), userId, user.name, user.display, user.name.toLower(), QString(), user.email,
                              user.mobile, QString(), QString(), QString(), no, no, no, no, QStringLiteral("1"));
    const QString hash = modCryptoFunctions::UserPasswordHash(user.password, userId);
    return data.WriteUser(QString(), userId, user.name, user.display, QString(), QString(), user.email, QString(),
                          QString(), user.name, hash, QStringLiteral("1"), no, no, no, no);
}

// A configured SQLite file in a folder that is not there is on a disk not
// mounted or a path mistyped: a new empty database made there would hide
// the installation's data. The default file in the home is made as usual.
QString MissingDatabaseFolder()
{
    ConnectionTarget target;
    try {
        target = configuredConnection();
    } catch (const ComError&) {
        return QString(); // the preparation reports it
    }
    if (target.kind != ConnectionTarget::Kind::SQLite || target.path == home::databasePath()
        || QFileInfo::exists(target.path))
        return QString();
    const QString folder = QFileInfo(target.path).absolutePath();
    if (QFileInfo(folder).isDir())
        return QString();
    return QStringLiteral("The database %1 cannot be opened: its folder %2 does not exist. Nothing was created; "
                          "create the folder, or name the database in ODBJETFile (tessel-setting set Database "
                          "ODBJETFile PATH).")
        .arg(target.path, folder);
}

} // namespace

QString UnreadableArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // Stateless: a sequence cut off at the end is an error, not kept for more.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(QByteArrayView(argv[i]));
        if (utf8.hasError())
            return QStringLiteral("Argument %1 (\"%2\") is not valid UTF-8 text: it would be stored altered.")
                .arg(i)
                .arg(decoded);
    }
    return QString();
}

bool PrepareInstallation(QTextStream& err)
{
    // Checked before anything is written: a settings file rewritten as this
    // user's would pass every later check.
    if (Unsafe(err))
        return false;
    if (const QString missing = MissingDatabaseFolder(); !missing.isEmpty()) {
        err << missing << '\n';
        return false;
    }
    // A step that fails leaves its reason; the command then reports its own failure.
    QStringList notes;
    for (const QString& problem : router::PrepareStart(&notes))
        err << problem << '\n';
    for (const QString& note : notes)
        err << note << '\n';
    return true;
}

int SettingCommand(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err,
                   const Preparation& prepareItems)
{
    if (args.value(0) == QLatin1String("item"))
        return ConfigurationItemCommand(args.mid(1), in, out, err, prepareItems);
    const QString verb = args.value(0);
    const bool set = verb == QLatin1String("set");
    // A secret on the command line can be read by every user of the machine
    // while the command runs.
    const bool secret = kSecretNames.contains(args.value(2), Qt::CaseInsensitive);
    const qsizetype wanted = set && !secret ? 4 : 3;
    if ((verb != QLatin1String("get") && !set && verb != QLatin1String("delete")) || args.size() != wanted) {
        if (!verb.isEmpty() && verb != QLatin1String("get") && !set && verb != QLatin1String("delete"))
            RefuseWord(err, QStringLiteral("tessel-setting"), QStringLiteral("command"), verb);
        err << "usage: tessel-setting get KEY NAME\n"
               "       tessel-setting set KEY NAME VALUE\n"
               "       tessel-setting set KEY PASSWORD-NAME < password-file\n"
               "       tessel-setting delete KEY NAME\n"
               "       tessel-setting item get|set|delete CATEGORY NAME [VALUE]\n"
               "KEY lies under Software\\Quillon\\TesselServer, e.g. \"Services\\Portway\". The passwords ODBSQLPwd, "
               "ODBCPwd, E2KAuthPswd, E55AuthPswd and PIN take their value from the first line of standard input, "
               "never from the command line.\n";
        return 2;
    }
    const QString key = FullKey(args[1]);
    const QString& name = args[2];
    QString value;
    if (set) {
        // A name no program reads, or a value its reader cannot take, would
        // be stored and then silently replaced by the default.
        const QString root = cryptosettings::settingsKey();
        const bool underRoot = key.compare(root, Qt::CaseInsensitive) == 0
                               || key.startsWith(root + QLatin1Char('\\'), Qt::CaseInsensitive);
        const Checked checked = underRoot ? CheckSetting(key.mid(root.size() + 1), name, secret ? QString() : args[3])
                                          : Checked{QStringLiteral("No setting is read outside %1.").arg(root), {}, {}, {}};
        const std::optional<QString> taken = CheckedValue(checked, secret, in, err);
        if (!taken)
            return kWrongUse;
        value = *taken;
        // Never shown: the driver sends nothing but 4 to 8 digits to the modem.
        if (name.compare(QLatin1String("PIN"), Qt::CaseInsensitive) == 0 && !value.isEmpty()
            && !modemix::IsValidPIN(value)) {
            err << "The PIN given is refused: PIN takes 4 to 8 digits (empty: no PIN).\n";
            return kWrongUse;
        }
    }
    if (Unsafe(err))
        return 3;
    const RegLib reg;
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
        QVariant present;
        const qint32 found = reg.ReadRegValue(RegHive::LocalMachine, key, name, RegValueType::String, QString(), present);
        if (found == RegStatus::NotFound) {
            err << "No value " << name << " under " << key << ": nothing was deleted.\n";
            return kRefused;
        }
        for (const QString& clash : {PortClash(key, name, std::nullopt), StorageGap(key, name, std::nullopt)}) {
            if (!clash.isEmpty()) {
                err << clash << '\n';
                return kWrongUse;
            }
        }
        const qint32 status = reg.DeleteRegValue(RegHive::LocalMachine, key, name);
        return status == RegStatus::Success ? 0 : StoreFailure(err, QStringLiteral("Deleting"), status);
    }
    for (const QString& clash : {PortClash(key, name, value), StorageGap(key, name, value)}) {
        if (!clash.isEmpty()) {
            err << clash << '\n';
            return kWrongUse;
        }
    }
    try {
        if (secret && !value.isEmpty())
            value = modCryptoFunctions::EncryptString(value, cryptosettings::StorageKey());
    } catch (const ComError& error) {
        return StoreFailure(err, QStringLiteral("Reading the storage key"), error.number());
    }
    const qint32 status = reg.WriteRegValue(RegHive::LocalMachine, key, name, RegValueType::String, value);
    return status == RegStatus::Success ? 0 : StoreFailure(err, QStringLiteral("Writing"), status);
}

int AddUserCommand(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err,
                   const Preparation& prepare)
{
    const bool sms = args.value(0) == QLatin1String("--sms");
    const QStringList words = sms ? args.mid(1) : args;
    // A misspelt option must not become a user's name.
    const auto option = std::find_if(words.begin(), words.end(),
                                     [](const QString& word) { return word.startsWith(QLatin1Char('-')); });
    if (option != words.end())
        RefuseWord(err, QStringLiteral("tessel-adduser"), QStringLiteral("option"), *option);
    if (option != words.end() || words.size() < 2 || words.size() > 3 || words[0].isEmpty()) {
        err << "usage: tessel-adduser LOGON EMAIL [DISPLAYNAME] < password-file\n"
               "       tessel-adduser --sms NAME MOBILE [DISPLAYNAME]\n"
               "The password is the first line of the input.\n";
        return kWrongUse;
    }
    NewUser user;
    user.name = words[0];
    user.display = words.value(2, user.name);
    if (sms) {
        user.mobile = words[1];
        if (!IsMobileNumber(user.mobile)) {
            err << "\"" << user.mobile
                << "\" is not a mobile number: 3 to 20 digits, a leading + allowed.\n";
            return kWrongUse;
        }
        if (!IsAddressName(user.name)) {
            err << "\"" << user.name << "\" cannot be the name part of a mail address: letters, digits, '.', '-' and "
                   "'_' only.\n";
            return kWrongUse;
        }
        // The address its SMS come from as mail: without one the mail's From
        // would be empty, and an answer to it could not reach the user.
        bool authDomain = false;
        user.email = user.name.toLower() + QLatin1Char('@') + modUtils::GetDomainName(authDomain);
    } else {
        user.email = words[1];
        if (!modUtils::ValidateEmailAddress(user.email) || !user.email.contains(QLatin1Char('@'))) {
            err << "\"" << words[1] << "\" is not a mail address.\n";
            return kWrongUse;
        }
        const std::optional<QString> password = ReadPasswordLine(in, err);
        if (!password)
            return kWrongUse;
        user.password = *password;
        if (user.password.isEmpty()) {
            err << "No password given: it is the first line of the input.\n";
            return kWrongUse;
        }
    }
    if ((prepare && !prepare()) || Unsafe(err))
        return 3;
    try {
        DataHandler data;
        ReportDataEvents(data, err);
        if (const QString clash = sms ? SmsUserClash(data, user) : MailUserClash(data, user); !clash.isEmpty()) {
            err << clash << '\n';
            return kRefused;
        }
        if (!StoreUser(data, user)) {
            err << "The user could not be stored.\n";
            return kStoreFailed;
        }
    } catch (const ComError& error) {
        return DataFailure(err, QStringLiteral("The user could not be stored"), error);
    }
    if (sms)
        out << "SMS user \"" << user.name << "\" added: mail to " << user.email << " (or to " << user.mobile
            << " at the mail domain) becomes an SMS to " << user.mobile << ", and its SMS come as mail from "
            << user.email << ".\n";
    else
        out << "User \"" << user.name << "\" added; it collects the mail for " << user.email << " over POP3.\n";
    return 0;
}

} // namespace tessel::admin
