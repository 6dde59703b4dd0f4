// The administrator's commands on both databases: one setting at a time, and
// a user who collects mail over POP3.
#include "admin/admincommands.h"
#include "admin/settingtable.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/dbfixture.h"
#include "common/settings/reglib.h"
#include "platform/data/sqldataaccess.h"
#include "platform/settings/settingsstore.h"
#include "platform/settings/storestatus.h"
#include "router/prepare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace tessel::test {
namespace {

// What one run of a command leaves behind. The cases below expect code 0 for done, 1 for something
// not found or a user that already exists, 2 for arguments, names or values that are refused, and
// 3 when the settings file or the database cannot be used.
struct CommandRun {
    int code;
    QString out;
    QString err;
};

// Runs the setting command in this process on strings instead of the terminal. INPUT is taken by
// value because the stream needs a QString it may change, and it is empty by default, so a command
// that looks for a password there finds none. PREPARE is given only in
// ADatabaseInAMissingFolderIsNotCreated.
CommandRun Setting(const QStringList& args, QString input = QString(), const admin::Preparation& prepare = {})
{
    CommandRun run{0, {}, {}};
    QTextStream in(&input);
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.code = admin::SettingCommand(args, in, out, err, prepare);
    return run;
}

// INPUT has no default here, because the password of a mail user is read from it. A user added
// with --sms needs none, and those cases can pass an empty string.
CommandRun AddUser(const QStringList& args, QString input, const admin::Preparation& prepare = {})
{
    CommandRun run{0, {}, {}};
    QTextStream in(&input);
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.code = admin::AddUserCommand(args, in, out, err, prepare);
    return run;
}

bool HasLogon(DataHandler& data, const QString& logon)
{
    const RecordSetPtr user = data.GetP3UserDetails(logon);
    // Checked in this order because the record set may be null or not open; a set that is at its
    // end straight away holds no user of that logon.
    return user && user->IsOpen() && !user->Eof();
}

class AdminCommandsTest : public DatabaseTest {};

TEST_P(AdminCommandsTest, OneSettingIsReadWrittenAndDeleted)
{
    // Keys are given relative to Software\Quillon\TesselServer; the read through RegLib further
    // down uses the full path and must find the same value.
    const QString key = QStringLiteral("Services\\Portway");
    EXPECT_EQ(Setting({"get", key, "SMTPSvrPort"}).code, 1);
    EXPECT_EQ(Setting({"set", key, "SMTPSvrPort", "2525"}).code, 0);
    // Written as SMTPSvrPort and read in lower case: a setting's name is found in any case, and
    // the output is the bare value with a line feed.
    EXPECT_EQ(Setting({"get", key, "smtpsvrport"}).out, QStringLiteral("2525\n"));
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway"),
                          QStringLiteral("SMTPSvrPort"), RegValueType::String, QString(), value);
    EXPECT_EQ(value.toString(), QStringLiteral("2525"));
    EXPECT_EQ(Setting({"delete", key, "SMTPSvrPort"}).code, 0);
    EXPECT_EQ(Setting({"get", key, "SMTPSvrPort"}).code, 1);

    // No arguments, a missing name, a missing value and an unknown verb. They must give 2, so that
    // a script can tell a wrong call from a setting that is not there, which gives 1.
    for (const QStringList& wrong : {QStringList{}, QStringList{"get", key}, QStringList{"set", key, "X"},
                                     QStringList{"put", key, "X", "1"}})
        EXPECT_EQ(Setting(wrong).code, 2) << wrong.join(u' ').toStdString();
}

TEST_P(AdminCommandsTest, SecretsAreStoredEncryptedAndNeverShown)
{
    // The settings that hold passwords, under two different keys. A setting that becomes secret
    // belongs in this list too, since the loop checks the whole path from input to stored text.
    const struct {
        const char* key;
        const char* name;
    } secrets[] = {{"Database", "ODBSQLPwd"}, {"Database", "ODBCPwd"}, {"Accounts", "E2KAuthPswd"},
                   {"Accounts", "E55AuthPswd"}};
    for (const auto& c : secrets) {
        SCOPED_TRACE(c.name);
        const QString key = QString::fromLatin1(c.key);
        const QString name = QString::fromLatin1(c.name);
        // Reads the stored text below the command, because the command's own output does not show
        // what a secret is stored as.
        const auto stored = [&] {
            QVariant value;
            RegLib().ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\") + key,
                                  name, RegValueType::String, QString(), value);
            return value.toString();
        };
        // Never from the command line, where every user of the machine can read it.
        const QString before = stored();
        EXPECT_EQ(Setting({"set", key, name, "db secret"}).code, 2);
        EXPECT_EQ(stored(), before);

        // The secret is the line without its line feed, as the decrypted text at the end of the
        // loop shows.
        EXPECT_EQ(Setting({"set", key, name}, QStringLiteral("db secret\n")).code, 0);
        const CommandRun shown = Setting({"get", key, name});
        EXPECT_FALSE(shown.out.contains(QStringLiteral("db secret")));
        // Being different from the password is not enough, since damaged text would be different
        // as well. The next check therefore decrypts the stored value with the storage key and
        // wants the password back.
        EXPECT_NE(stored(), QStringLiteral("db secret"));
        EXPECT_EQ(modCryptoFunctions::DecryptString(stored(), cryptosettings::StorageKey()),
                  QStringLiteral("db secret"));
    }
}

TEST_P(AdminCommandsTest, AnUnparseableSettingsFileIsReportedNotOverwritten)
{
    QFile hive(settings::hiveFilePath(settings::Hive::LocalMachine));
    // No setting has been written by this test yet, so the folder of the file may not be there.
    QDir().mkpath(QFileInfo(hive).absolutePath());
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hive.write("not a hive\n");
    // Closed before the command runs, so that the text is in the file and not still in a buffer
    // when the command reads it.
    hive.close();
    const CommandRun run = Setting({"set", "Services\\Portway", "SMTPSvrPort", "25"});
    EXPECT_EQ(run.code, 3);
    EXPECT_TRUE(run.err.contains(QStringLiteral("cannot be parsed"))) << run.err.toStdString();
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    // The text is compared byte for byte: a command that started over with an empty store would
    // wipe out whatever an administrator could still rescue from the damaged file.
    EXPECT_EQ(hive.readAll(), QByteArray("not a hive\n"));
}

// A home or a settings file that other users may write could have been
// changed under the installation: both commands refuse it, as every program
// does, and write nothing.
TEST_P(AdminCommandsTest, AHomeOrSettingsFileOthersMayWriteIsRefused)
{
    const QString key = QStringLiteral("Services\\Portway");
    // Stores a value first. The settings file must exist before its permissions can be changed,
    // and the refused get below needs a value that it could wrongly show.
    ASSERT_EQ(Setting({"set", key, "SMTPSvrPort", "2525"}).code, 0);
    const QString hive = settings::hiveFilePath(settings::Hive::LocalMachine);
    // Qt's permission flags have one hex digit each for owner, user, group and other, with 4 for
    // reading, 2 for writing and 1 for executing. 0x7777 opens the folder to everyone and 0x7700
    // to its owner alone; 0x6666 and 0x6600 do the same for the file.
    const struct Case {
        const char* what;
        QString path;
        QFileDevice::Permissions loose;
        QFileDevice::Permissions tight;
    } cases[] = {
        {"home", home().path(), QFileDevice::Permissions(0x7777), QFileDevice::Permissions(0x7700)},
        {"settings file", hive, QFileDevice::Permissions(0x6666), QFileDevice::Permissions(0x6600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QFile::setPermissions(c.path, c.loose));
        const QByteArray before = [&] {
            QFile f(hive);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // All three commands run while the permissions are loose, and their results are looked at
        // after the permissions are tight again.
        const CommandRun get = Setting({"get", key, "SMTPSvrPort"});
        const CommandRun set = Setting({"set", key, "SMTPSvrPort", "25"});
        const CommandRun add = AddUser({"ann", "ann@tessel.domain"}, QStringLiteral("pw\n"));
        QFile after(hive);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        // Compared while the permissions are still loose, so that a write by any of the three
        // commands shows up here.
        EXPECT_EQ(after.readAll(), before);
        ASSERT_TRUE(QFile::setPermissions(c.path, c.tight));
        for (const CommandRun& run : {get, set, add}) {
            EXPECT_EQ(run.code, 3);
            EXPECT_TRUE(run.err.contains(QStringLiteral("may be written by other users"))) << run.err.toStdString();
            // A refusal must come before the reading as well: the get may not print the stored
            // port along with its error.
            EXPECT_FALSE(run.out.contains(QStringLiteral("2525")));
        }
    }
    EXPECT_EQ(Setting({"get", key, "SMTPSvrPort"}).out, QStringLiteral("2525\n"));
    // A user ann left by one of the refused runs would make this a duplicate with code 1, so code
    // 0 proves that neither of them added her.
    EXPECT_EQ(AddUser({"ann", "ann@tessel.domain"}, QStringLiteral("pw\n")).code, 0) << "no user was added before";
}

// The commands prepare the installation first (tessel-adduser, tessel-setting
// item), as the Router does at start: a settings file another user owns or
// may write is refused before that preparation writes to it, and is left
// with its content, owner and mode.
TEST_P(AdminCommandsTest, AnUntrustedSettingsFileIsRefusedBeforeAnythingWritesIt)
{
    // Creates the settings file with the current user as its owner, the state from which each case
    // departs.
    ASSERT_EQ(Setting({"set", "Services\\Portway", "SMTPSvrPort", "2525"}).code, 0);
    const QByteArray hive = QFile::encodeName(settings::hiveFilePath(settings::Hive::LocalMachine));
    const struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        const char* reason;
    } cases[] = {
        {"writable by others", ::geteuid(), 0666, "may be written by other users"},
        {"another user's", 65534, 0600, "belongs to another user"},
    };
    // Takes the content, owner, mode and inode of the file. The inode is part of it because a file
    // that is replaced by a new one with the same content gets another inode. The mask 07777 drops
    // the bits for the file's type.
    const auto state = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(hive.constData(), &info), 0);
        QFile f(QString::fromLocal8Bit(hive));
        return std::make_tuple(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), info.st_uid,
                               info.st_mode & 07777, info.st_ino);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != ::geteuid() && ::geteuid() != 0)
            continue; // only root can give a file away
        // A group of -1 leaves the group as it is, so a case changes only the owner and the mode.
        ASSERT_EQ(::chown(hive.constData(), c.owner, gid_t(-1)), 0);
        ASSERT_EQ(::chmod(hive.constData(), c.mode), 0);
        // Taken after the owner and mode are changed, so it describes the file as the commands
        // find it.
        const auto before = state();

        // As tessel-setting item get, tessel-adduser and the Router's start do.
        QString errors;
        QTextStream err(&errors);
        EXPECT_FALSE(admin::PrepareInstallation(err));
        err.flush();
        EXPECT_TRUE(errors.contains(QLatin1String(c.reason))) << errors.toStdString();
        // The Router's start has its own entry point, which gives its messages as a list; it must
        // refuse for the same reason as the commands' preparation.
        const QStringList prepared = router::PrepareStart();
        EXPECT_TRUE(prepared.join(u' ').contains(QLatin1String(c.reason))) << prepared.join(u' ').toStdString();
        // These two run without a preparation of their own, so the refusal has to come from the
        // commands themselves.
        EXPECT_EQ(Setting({"item", "get", "Linkwell", "Modx_Enabled"}).code, 3);
        EXPECT_EQ(AddUser({"ann", "ann@tessel.domain"}, QStringLiteral("pw\n")).code, 3);
        // The store itself refuses to take it over.
        settings::StoredValue probe;
        probe.name = QStringLiteral("Probe");
        EXPECT_EQ(settings::SettingsStore(settings::Hive::LocalMachine).setValue({QStringLiteral("Software")}, probe),
                  settings::status::AccessDenied);
        // Compared once after all the attempts above, so a change by any of them fails the case.
        EXPECT_EQ(state(), before);

        // Gives the file back to the current user with mode 0600, so that the next case starts
        // from a file that is accepted and the last AddUser can succeed.
        ASSERT_EQ(::chown(hive.constData(), ::geteuid(), gid_t(-1)), 0);
        ASSERT_EQ(::chmod(hive.constData(), 0600), 0);
    }
    EXPECT_EQ(AddUser({"ann", "ann@tessel.domain"}, QStringLiteral("pw\n")).code, 0) << "no user was added before";
}

TEST_P(AdminCommandsTest, AUserWithAPasswordMayCollectMail)
{
    // Only the first line of the input is the password, spaces included; the second line must not
    // become part of it, which the digest below would reveal.
    const CommandRun run = AddUser({"ann", "ann@tessel.domain", "Ann Smith"}, QStringLiteral("two words\nignored\n"));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    auto data = makeHandler();
    // Looked up in capitals although the user was added as "ann": the logon is found in any case.
    const RecordSetPtr user = data->GetP3UserDetails(QStringLiteral("ANN"));
    ASSERT_TRUE(user && user->IsOpen() && user->RecordCount() == 1);
    user->MoveFirst();
    EXPECT_EQ(user->Field(QStringLiteral("Email")).toString(), QStringLiteral("ann@tessel.domain"));
    // The stored value is a digest over the password, the user's own UserID and the salt, joined
    // in that order. The UserID comes from the row just read, so two users with the same password
    // have different digests.
    EXPECT_EQ(user->Field(QStringLiteral("UserPassword")).toString(),
              modCryptoFunctions::HashString(QStringLiteral("two words") + user->Field(QStringLiteral("UserID")).toString() +
                                             cryptosettings::PasswordSalt()));
    EXPECT_FALSE(run.out.contains(QStringLiteral("two words")));

    // The address is a new one, so only the logon can be the reason for code 1.
    EXPECT_EQ(AddUser({"ann", "ann2@tessel.domain"}, QStringLiteral("pw\n")).code, 1) << "a second ann";
    // An empty input gives no password, which is a refused call with code 2 and not a user without
    // a password.
    EXPECT_EQ(AddUser({"bob", "bob@tessel.domain"}, QString()).code, 2) << "no password";
    EXPECT_EQ(AddUser({"bob", "not an address"}, QStringLiteral("pw\n")).code, 2);
    EXPECT_EQ(AddUser({"bob"}, QStringLiteral("pw\n")).code, 2);
}

TEST_P(AdminCommandsTest, AnSmsUserHasAMobileNumberAndNoMailbox)
{
    // The input is empty because an SMS user has no logon and so needs no password.
    const CommandRun run = AddUser({"--sms", "Sam", "+447700900001", "Sam Jones"}, QString());
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("sam@tesselserver.domain"))) << run.out.toStdString();
    auto data = makeHandler();
    // The argument "1" selects the SMS users and "0" the mail users, as the counts in
    // ADuplicateOrMalformedUserIsRefusedByName also show.
    const RecordSetPtr users = data->GetUsers(QStringLiteral("1"));
    ASSERT_TRUE(users && users->IsOpen() && users->RecordCount() == 1);
    users->MoveFirst();
    EXPECT_EQ(users->Field(QStringLiteral("Mobile")).toString(), QStringLiteral("+447700900001"));
    EXPECT_EQ(users->Field(QStringLiteral("Alias")).toString(), QStringLiteral("sam"));
    EXPECT_EQ(users->Field(QStringLiteral("DisplayName")).toString(), QStringLiteral("Sam Jones"));
    // The address its SMS come from as mail, at the mail domain.
    EXPECT_EQ(users->Field(QStringLiteral("Email")).toString(), QStringLiteral("sam@tesselserver.domain"));
    EXPECT_EQ(users->Field(QStringLiteral("POP3User")).toInt(), 0);
    // The name must not work as a POP3 logon, which is the other half of having no mailbox.
    EXPECT_FALSE(HasLogon(*data, QStringLiteral("Sam")));
}

TEST_P(AdminCommandsTest, ADuplicateOrMalformedUserIsRefusedByName)
{
    // One mail user and one SMS user for the cases below to collide with. The mail user's address
    // lies in the domain that SMS users get, so a collision between the two kinds can be tried as
    // well.
    ASSERT_EQ(AddUser({"ann", "ann@tesselserver.domain"}, QStringLiteral("pw\n")).code, 0);
    ASSERT_EQ(AddUser({"--sms", "sam", "447700900001"}, QString()).code, 0);
    struct Case {
        QStringList args;
        int code;
        // The part of the error that names the culprit, quoted as it was typed and not in its
        // stored form, so that the administrator recognises it: "ANN" and not "ann".
        const char* named;
    };
    const Case cases[] = {
        {{"ann", "ann2@tessel.domain"}, 1, "\"ann\""},
        {{"ANN", "ann3@tessel.domain"}, 1, "\"ANN\""},
        {{"anna", "Ann@TesselServer.Domain"}, 1, "\"Ann@TesselServer.Domain\""},
        {{"bob", "not an address"}, 2, "\"not an address\""},
        {{"--sms", "Sam", "447700900002"}, 1, "\"Sam\""},
        {{"--sms", "ann", "447700900002"}, 1, "\"ann@tesselserver.domain\""},
        {{"samuel", "sam@tesselserver.domain"}, 1, "\"sam@tesselserver.domain\""},
        {{"--sms", "sam2", "447700900001"}, 1, "\"447700900001\""},
        {{"--sms", "sam3", "+447700900001"}, 1, "\"+447700900001\""},
        {{"--sms", "tom", "0770-090"}, 2, "\"0770-090\""},
        {{"--sms", "tom", "12"}, 2, "\"12\""},
        {{"--sms", "tom", "+"}, 2, "\"+\""},
        {{"--sms", "tom smith", "447700900003"}, 2, "\"tom smith\""},
        {{"--sms", "tom@x", "447700900003"}, 2, "\"tom@x\""},
        {{"--sms", "tom"}, 2, "usage"},
    };
    for (const Case& c : cases) {
        // Every case gets a password on the input, so that code 2 never comes merely from a
        // missing one.
        const CommandRun run = AddUser(c.args, QStringLiteral("pw\n"));
        EXPECT_EQ(run.code, c.code) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.named))) << c.args.join(u' ').toStdString() << ": "
                                                               << run.err.toStdString();
    }
    auto data = makeHandler();
    const RecordSetPtr sms = data->GetUsers(QStringLiteral("1"));
    // Still one user of each kind, so none of the refused calls left a row behind.
    EXPECT_EQ(sms->RecordCount(), 1);
    const RecordSetPtr mail = data->GetUsers(QStringLiteral("0"));
    EXPECT_EQ(mail->RecordCount(), 1);
}

TEST_P(AdminCommandsTest, AConfigurationItemIsReadWrittenAndDeleted)
{
    EXPECT_EQ(Setting({"item", "get", "Linkwell", "Modx_Enabled"}).code, 1);
    EXPECT_EQ(Setting({"item", "set", "Linkwell", "Modx_Enabled", "0"}).code, 0);
    auto data = makeHandler();
    // The default passed here is "1" while the stored value is "0", so a read that missed the row
    // would fail the check.
    EXPECT_EQ(data->ReadConfItem(QStringLiteral("Linkwell"), QStringLiteral("Modx_Enabled"), QStringLiteral("1")),
              QStringLiteral("0"));
    EXPECT_EQ(Setting({"item", "get", "Linkwell", "Modx_Enabled"}).out, QStringLiteral("0\n"));
    // The second set must replace the row. The read below has an empty default, so it sees the new
    // value only when it is really stored.
    EXPECT_EQ(Setting({"item", "set", "Linkwell", "Modx_Enabled", "1"}).code, 0) << "an existing item is updated";
    EXPECT_EQ(data->ReadConfItem(QStringLiteral("Linkwell"), QStringLiteral("Modx_Enabled"), QString()),
              QStringLiteral("1"));
    EXPECT_EQ(Setting({"item", "delete", "Linkwell", "Modx_Enabled"}).code, 0);
    EXPECT_EQ(Setting({"item", "get", "Linkwell", "Modx_Enabled"}).code, 1);

    // Incomplete calls and an unknown verb, and last a password given as an argument: like a
    // secret setting, it is refused on the command line with code 2.
    for (const QStringList& wrong : {QStringList{"item"}, QStringList{"item", "get", "Linkwell"},
                                     QStringList{"item", "set", "Linkwell", "TC1_XMLSrv"},
                                     QStringList{"item", "put", "Linkwell", "TC1_XMLSrv", "x"},
                                     QStringList{"item", "set", "Linkwell", "TC1_XMLPassword", "on the command line"}})
        EXPECT_EQ(Setting(wrong).code, 2) << wrong.join(u' ').toStdString();
}

// get, set and delete take an item's name in any case, as the programs read
// it; a delete that finds nothing says so and fails.
TEST_P(AdminCommandsTest, ItemNamesTakeAnyCaseAndADeleteOfNothingFails)
{
    // Stored with a lower-case category and name, then read and deleted in yet other spellings;
    // all three calls must reach the same row.
    ASSERT_EQ(Setting({"item", "set", "linkwell", "vf1_pop3srv", "pop.example"}).code, 0);
    EXPECT_EQ(Setting({"item", "get", "LINKWELL", "Vf1_Pop3Srv"}).out, QStringLiteral("pop.example\n"));
    EXPECT_EQ(Setting({"item", "delete", "linkwell", "vf1_pop3srv"}).code, 0);
    // The name is asked for in the spelling the programs use, and getting the default "gone" back
    // means that no row is left.
    EXPECT_EQ(makeHandler()->ReadConfItem(QStringLiteral("Linkwell"), QStringLiteral("VF1_POP3Srv"), QStringLiteral("gone")),
              QStringLiteral("gone"));
    const CommandRun again = Setting({"item", "delete", "Linkwell", "VF1_POP3Srv"});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains(QLatin1String("nothing was deleted"))) << again.err.toStdString();
    // A setting in the settings file behaves like an item in the database: deleting one that is
    // not there gives code 1 and a message.
    const CommandRun setting = Setting({"delete", "Services\\Portway", "SMTPSvrPort"});
    EXPECT_EQ(setting.code, 1);
    EXPECT_TRUE(setting.err.contains(QLatin1String("nothing was deleted"))) << setting.err.toStdString();

    // A password item named in another case is still read from the input.
    EXPECT_EQ(Setting({"item", "set", "linkwell", "tc1_xmlpassword", "on the command line"}).code, 2);
    // The value is read from the input even though the name is in lower case, and the next check
    // finds it encrypted. A check for secret names that looked at the case would store the
    // password in plain text.
    ASSERT_EQ(Setting({"item", "set", "linkwell", "tc1_xmlpassword"}, QStringLiteral("secret\n")).code, 0);
    EXPECT_NE(makeHandler()->ReadConfItem(QStringLiteral("Linkwell"), QStringLiteral("TC1_XMLPassword"), QString()),
              QStringLiteral("secret"));
}

// A password takes two characters a character once encrypted: one the table
// cannot hold is refused before anything is written, naming the limit.
TEST_P(AdminCommandsTest, AnItemPasswordTooLongForTheTableIsRefused)
{
    // The table holds 255 characters and encryption doubles the length: 127 characters become 254
    // and fit, while 128 would become 256.
    const QString longest(127, u'p');
    const CommandRun tooLong = Setting({"item", "set", "Linkwell", "VF1_POP3Password"}, longest + QStringLiteral("p\n"));
    EXPECT_EQ(tooLong.code, 2);
    EXPECT_TRUE(tooLong.err.contains(QLatin1String("at most 127 characters"))) << tooLong.err.toStdString();
    auto data = makeHandler();
    // The default "none" comes back, so the refused password was not stored, not even a shortened
    // form of it.
    EXPECT_EQ(data->ReadConfItem(QStringLiteral("Linkwell"), QStringLiteral("VF1_POP3Password"), QStringLiteral("none")),
              QStringLiteral("none"));
    const CommandRun fits = Setting({"item", "set", "Linkwell", "VF1_POP3Password"}, longest + QStringLiteral("\n"));
    ASSERT_EQ(fits.code, 0) << fits.err.toStdString();
    // Decrypting the longest password that is allowed shows that nothing was cut off at the
    // table's limit.
    EXPECT_EQ(modCryptoFunctions::DecryptString(
                  data->ReadConfItem(QStringLiteral("Linkwell"), QStringLiteral("VF1_POP3Password"), QString()),
                  cryptosettings::StorageKey()),
              longest);
}

TEST_P(AdminCommandsTest, ACarrierPasswordComesFromTheInputAndIsStoredEncrypted)
{
    const CommandRun run = Setting({"item", "set", "Linkwell", "TC1_XMLPassword"}, QStringLiteral("carrier secret\n"));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    auto data = makeHandler();
    // Read straight from the table, because the command shows only a placeholder for this item.
    const QString stored = data->ReadConfItem(QStringLiteral("Linkwell"), QStringLiteral("TC1_XMLPassword"), QString());
    EXPECT_NE(stored, QStringLiteral("carrier secret"));
    EXPECT_EQ(modCryptoFunctions::DecryptString(stored, cryptosettings::StorageKey()),
              QStringLiteral("carrier secret"));
    const CommandRun shown = Setting({"item", "get", "Linkwell", "TC1_XMLPassword"});
    // The placeholder tells the administrator that a password is set, without giving either the
    // password or its encrypted form.
    EXPECT_EQ(shown.out, QStringLiteral("(encrypted)\n"));
}

// A PostgreSQL database made empty by its administrator gets the schema
// when the installation is prepared (the Router's start, tessel-adduser),
// from the script the database wizard runs; one that holds tables of
// another application is left as it is and reported.
TEST_P(AdminCommandsTest, AnEmptyPostgresDatabaseGetsTheSchemaAForeignOneIsLeftAlone)
{
    if (isSQLite())
        GTEST_SKIP() << "the SQLite file is made when it is missing";
    // Leaves a database without tables. The cached connections are closed before the schema is
    // dropped, and CASCADE is needed because PostgreSQL refuses to drop a schema that still
    // contains objects.
    const auto emptied = [&] {
        SqlDataAccess::CloseCachedConnections();
        exec(QStringLiteral("DROP SCHEMA public CASCADE"));
        exec(QStringLiteral("CREATE SCHEMA public"));
    };
    const auto prepare = [] {
        QString errors;
        QTextStream err(&errors);
        // Preparation succeeds in all three uses below, even for the foreign database: there the
        // missing schema is only reported, so the text that is returned makes the difference.
        EXPECT_TRUE(admin::PrepareInstallation(err));
        err.flush();
        return errors;
    };

    emptied();
    const QString created = prepare();
    EXPECT_TRUE(created.contains(QLatin1String("the TesselServer schema was created"))) << created.toStdString();
    // Adding a user needs the new tables to be usable, which the message alone does not prove.
    EXPECT_EQ(AddUser({"ann", "ann@tessel.domain"}, QStringLiteral("pw\n")).code, 0);
    EXPECT_EQ(prepare(), QString()) << "a second preparation finds it";

    emptied();
    // A single table that is not part of the schema is enough to make the database count as
    // someone else's.
    exec(QStringLiteral("CREATE TABLE Accounting (Entry INTEGER)"));
    exec(QStringLiteral("INSERT INTO Accounting VALUES (1)"));
    const QString foreign = prepare();
    EXPECT_TRUE(foreign.contains(QLatin1String("the schema is missing"))) << foreign.toStdString();
    EXPECT_TRUE(foreign.contains(QLatin1String("createdb"))) << foreign.toStdString();
    // The row is still there, so the other application's data was not touched. The check below it
    // then shows that no table of the schema was added beside it.
    EXPECT_EQ(rowCount(QStringLiteral("Accounting")), 1);
    // to_regclass gives NULL for a table that does not exist, so this is false as long as the
    // schema has not been created.
    EXPECT_FALSE(scalar(QStringLiteral("SELECT to_regclass('version') IS NOT NULL")).toBool());
}

// tessel-setting item set takes the items the programs read, with values
// their readers take, stored under the names they read; anything else is
// refused with what is accepted, and nothing is written.
TEST_P(AdminCommandsTest, AnItemIsCheckedAsItsReaderTakesIt)
{
    const std::string kLongest(255, 'p');
    // The order of the rows matters. A refused row must come before an accepted one for the same
    // item, as with TC1_XMLSrv, because the loop expects a refused item to have no stored value at
    // all.
    const struct Case {
        const char* category;
        const char* name;
        std::string value;
        const char* says; // empty: accepted
    } cases[] = {
        {"Linkwell", "Hlnk_Enable", "1", "Its items: G_PollingOut, Modx_Enabled, Hlnk_Enabled"},
        {"Linkwel", "Modx_Enabled", "0", "The categories with items: 'Linkwell', 'Router'"},
        {"Linkwell", "Modx_Enabled", "banana", "one of 0, 1"},
        {"Linkwell", "G_PollingOut", "5", "a whole number from 15 to 60"},
        {"Linkwell", "Hlnk_SentFolder", "300", "from 0 to 255"},
        {"Linkwell", "TC1_PartnerID", "0", "from 1 to 999999"},
        {"Linkwell", "VF1_PortIn", "65536", "from 1 to 65535"},
        {"Linkwell", "Hlnk_Backend", "gamu", "one of gammu"},
        {"Router", "Purge_EventLog_Days", "0", "from 1 to 365"},
        {"Pallor2_Inbound", "SMS_ECL_HandOff", "3", "from 0 to 2"},
        {"Pallor1_Inbound", "ACL_MobileNumber", "447700900001", "Its items: ACLNumberFilter"},
        {"Linkwell", "Hlnk_Connection", "none, at", "one word of letters and digits"},
        {"Linkwell", "TC1_XMLSrv", "ftp://sms.example.net/post", "an http:// or https:// address"},
        {"Linkwell", "TC1_XMLSrv", "https://", "an http:// or https:// address"},
        {"Linkwell", "TC1_XMLSrv", "sms.example.net/post", "an http:// or https:// address"},
        {"Linkwell", "VF2_XMLSrv", "ftp://bad.example/post", "an http:// or https:// address"},
        {"Linkwell", "VF1_POP3Srv", kLongest + "x", "256 characters long; the configuration table holds at most 255"},
        {"Linkwell", "VF1_POP3Srv", kLongest, ""},
        {"Linkwell", "TC1_XMLSrv", "https://sms.example.net/post", ""},
        {"Linkwell", "VF2_XMLSrv", "http://sms.example.net/vf2", ""},
        {"Linkwell", "Hlnk_Connection", "at115200", ""},
        {"Linkwell", "Hlnk_Backend", "gammu", ""},
        {"Pallor1_Outbound", "UnAuthNotify", "1", ""},
    };
    auto data = makeHandler();
    // Passed as the default of the read, so getting it back means that there is no row. None of
    // the values in the table equals it.
    const QString unset = QStringLiteral("(not stored)");
    for (const Case& c : cases) {
        // Only the first 40 characters of the value go into the trace, since two of the values are
        // 255 and 256 characters long.
        SCOPED_TRACE(std::string(c.category) + " " + c.name + " " + c.value.substr(0, 40));
        const CommandRun run = Setting({"item", "set", c.category, c.name, QString::fromStdString(c.value)});
        const QString stored = data->ReadConfItem(QLatin1String(c.category), QLatin1String(c.name), unset);
        if (!*c.says) {
            EXPECT_EQ(run.code, 0) << run.err.toStdString();
            EXPECT_EQ(stored, QString::fromStdString(c.value));
            continue;
        }
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
        // An error message with the value written behind it would still be a failure, so the table
        // is checked after each refusal as well.
        EXPECT_EQ(stored, unset) << "written all the same";
    }
}

// What was checked is what is stored: the readers compare the text exactly,
// and the configuration table its names.
TEST_P(AdminCommandsTest, AnItemIsStoredAsItsReadersReadIt)
{
    // Spaces around the value and a plus sign are dropped and a word takes the spelling of the
    // accepted list: " 0 " becomes "0", "+20" becomes "20" and "GAMMU" becomes "gammu". The
    // lower-case names become Linkwell and Modx_Enabled.
    ASSERT_EQ(Setting({"item", "set", "linkwell", "modx_enabled", " 0 "}).code, 0);
    ASSERT_EQ(Setting({"item", "set", "Linkwell", "G_PollingOut", "+20"}).code, 0);
    ASSERT_EQ(Setting({"item", "set", "Linkwell", "Hlnk_Backend", "GAMMU"}).code, 0);
    ASSERT_EQ(Setting({"item", "set", "Linkwell", "VF1_POP3Srv", "  pop.example  "}).code, 0);
    auto data = makeHandler();
    EXPECT_EQ(data->ReadConfItem(QStringLiteral("Linkwell"), QStringLiteral("VF1_POP3Srv"), QString()),
              QStringLiteral("pop.example"));
    EXPECT_EQ(data->ReadConfItem(QStringLiteral("Linkwell"), QStringLiteral("Modx_Enabled"), QString()),
              QStringLiteral("0"));
    EXPECT_EQ(data->ReadConfItem(QStringLiteral("Linkwell"), QStringLiteral("G_PollingOut"), QString()),
              QStringLiteral("20"));
    EXPECT_EQ(data->ReadConfItem(QStringLiteral("Linkwell"), QStringLiteral("Hlnk_Backend"), QString()),
              QStringLiteral("gammu"));
    // The table itself matches names exactly, so the lower-case spelling finds nothing and the
    // default comes back. Had the command stored the names as typed, the programs would not find
    // the item.
    EXPECT_EQ(data->ReadConfItem(QStringLiteral("linkwell"), QStringLiteral("modx_enabled"), QStringLiteral("none")),
              QStringLiteral("none"));
}

// GoogleTest gathers a suite's parameterized cases when the program starts, so the TEST_P further
// down needs no line of its own.
TESSEL_ON_BOTH_DATABASES(AdminCommandsTest);

// tessel-setting set takes the names the programs read and the values their
// readers take; anything else is refused, naming what is accepted, and
// nothing is written.
TEST(SettingValidation, RefusesNamesAndValuesNoReaderTakes)
{
    TempHome home;
    // All rows share one home, so the order matters here too: a refused row must stand before the
    // accepted rows for the same setting, because the loop wants a refused setting to be absent
    // from the store. New refusals therefore go above the first accepted value of their setting.
    const struct Case {
        const char* key;
        const char* name;
        const char* value;
        // Only a part of the message is compared. Several rows for one setting can thus check
        // different pieces of it, such as the range in one and the explanation in brackets in
        // another.
        const char* says; // empty: accepted
    } cases[] = {
        {"Services\\Portway", "SMTPSvrPort", "abc", "a whole number from 1 to 65535"},
        {"Services\\Portway", "SMTPSvrPort", "70000", "a whole number from 1 to 65535"},
        {"Services\\Portway", "SMTPSvrPort", "0", "a whole number from 1 to 65535"},
        {"Services\\Portway", "SMTPSvrPrt", "2525", "Its settings: SMTPSvrPort, POP3SvrPort"},
        {"Services\\Portwy", "SMTPSvrPort", "2525", "The keys with settings: '', 'Database'"},
        {"Database", "ConMethod", "7", "one of 0, 1 (0 SQLite, 1 PostgreSQL)"},
        {"Database", "ConMethod", "2", "one of 0, 1"},
        {"Services\\Portway", "PollingOut", "61", "from 15 to 60"},
        {"Logging", "LogMode", "3", "from 0 to 2"},
        {"Modx Connector\\COM2", "Mode", "text", "a whole number from -32768 to 32767"},
        {"Modx Connector\\COMx", "Mode", "1", "No setting is read under the key 'Modx Connector\\COMx'"},
        {"Modx Connector\\Port Map", "USB1", "/dev/ttyUSB0", "Its settings: COM1 to COM16"},
        {"Software\\Other", "SMTPSvrPort", "2525", "No setting is read outside Software\\Quillon\\TesselServer"},
        {"Services\\Portway", "AcceptIPs", "127.0.0.1,10.0.0.1", "\"127.0.0.1,10.0.0.1\" is no value for AcceptIPs"},
        {"Services\\Portway", "AcceptIPs", "10.0.0.300", "separated by \";\""},
        {"Services\\Portway", "AcceptIPs", "127.0.0.1; 10.0.0.1", "client addresses"},
        {"Services\\Portway", "AcceptIPs", "10.0.0.01", "client addresses"},
        {"Services\\Portway", "AcceptIPs", "mail.example.org", "client addresses"},
        {"Services\\Portway", "DomainName", "a.example, b.example", "one domain name"},
        {"Services\\Portway", "DomainName", "a example", "one domain name"},
        {"Services\\Portway", "DomainName", "-a.example", "one domain name"},
        {"Database", "ODBSQLServer", "nonsense value", "a host name or address"},
        {"Database", "ODBSQLServer", "db.local:notaport", "host:port or host,port"},
        {"Database", "ODBSQLServer", "db.local,70000", "host:port or host,port"},
        {"Modx Connector\\COM1", "MI", "4", "a whole number from 0 to 3"},
        {"Modx Connector\\COM1", "MT", "-1", "a whole number from 0 to 3"},
        {"Modx Connector\\COM1", "BM", "4", "a whole number from 0 to 3"},
        {"Modx Connector\\COM1", "DS", "3", "a whole number from 0 to 2"},
        {"Modx Connector\\COM1", "BFR", "2", "a whole number from 0 to 1"},
        {"Modx Connector\\COM0", "Mode", "1", "'Modx Connector\\COM1 to COM16'"},
        {"Modx Connector\\COM01", "Mode", "1", "No setting is read under the key 'Modx Connector\\COM01'"},
        {"Modx Connector\\COM17", "Mode", "1", "No setting is read under the key"},
        {"Modx Connector\\COM99999999999", "Mode", "1", "No setting is read under the key"},
        {"Modx Connector\\Port Map", "COM17", "/dev/ttyUSB0", "Its settings: COM1 to COM16"},
        // Only what the data layer reads as a host and a port.
        {"Database", "ODBSQLServer", ":5432", "a host name or address"},
        {"Database", "ODBSQLServer", " ,5432", "a host name or address"},
        // Only names a program reads.
        {"Logging", "LogType6", "1", "Its settings: LogMode, LogType0 to LogType5"},
        {"Logging", "LogType99", "1", "No setting LogType99 is read"},
        {"Logging", "LogType01", "1", "No setting LogType01 is read"},
        {"Pallor\\BusObject_00\\Inbound", "Enabled", "1", "No setting is read under the key 'Pallor\\BusObject_00"},
        {"Pallor\\BusObject_10\\Outbound", "Enabled", "1", "'Pallor\\BusObject_1 to BusObject_9\\Inbound'"},
        // Rule 0 always runs: nothing reads its switch.
        {"Pallor\\BusObject_0\\Inbound", "Enabled", "1", "No setting Enabled is read under the key"},
        {"Pallor\\BusObject_0\\Outbound", "Enabled", "0", "No setting Enabled is read under the key"},
        // What the modem driver opens a port with and sends to the modem.
        {"Modx Connector\\COM1", "Direction", "abc", "one of 1, 2, 4 (1 receives only"},
        {"Modx Connector\\COM1", "Direction", "", "one of 1, 2, 4"},
        {"Modx Connector\\COM1", "Direction", "3", "one of 1, 2, 4"},
        {"Modx Connector\\COM1", "Direction", "0", "one of 1, 2, 4"},
        {"Modx Connector\\COM1", "BaudRate", "14400", "BaudRate: it takes one of 50, 75, 110"},
        {"Modx Connector\\COM1", "BaudRate", "56000", "921600 (bits per second)"},
        {"Modx Connector\\COM1", "BaudRate", "abc", "one of 50, 75"},
        {"Modx Connector\\COM1", "BaudRate", "", "one of 50, 75"},
        {"Modx Connector\\COM1", "Parity", "X", "one of E, M, N, O, S"},
        {"Modx Connector\\COM1", "Parity", "", "one of E, M, N, O, S"},
        {"Modx Connector\\COM1", "DataBits", "4", "one of 5, 6, 7, 8"},
        {"Modx Connector\\COM1", "DataBits", "9", "one of 5, 6, 7, 8"},
        {"Modx Connector\\COM1", "StopBits", "3", "one of 1, 1.5, 2"},
        {"Modx Connector\\COM1", "Handshaking", "4", "a whole number from 0 to 3 (0 none, 1 XOn/XOff"},
        {"Modx Connector\\COM1", "Handshaking", "-1", "a whole number from 0 to 3"},
        {"Modx Connector\\COM1", "SCAddress", "+44 7700", "a service centre number"},
        {"Modx Connector\\COM1", "SCAddress", "1234\",\"5", "a service centre number"},
        {"Modx Connector\\COM1", "Memory1", "SMX", "a message storage of two letters"},
        {"Modx Connector\\COM1", "Memory2", "S1", "a message storage of two letters"},
        {"Modx Connector\\COM1", "UserInit", "AT+CSCS\x1A", "modem commands without control characters"},
        {"Modx Connector\\COM1", "Concatenate", "yes", "one of 0, 1 (0 one SMS, 1 a longer text goes as linked parts"},
        {"Modx Connector\\COM1", "Concatenate", "2", "one of 0, 1"},
        {"Modx Connector\\COM1", "Concatenate", "-1", "one of 0, 1"},
        {"Modx Connector\\COM1", "MaxSegments", "two", "a whole number from 1 to 99"},
        // The device window's range: below it the driver cannot send a part.
        {"Modx Connector\\COM1", "MaxSegments", "0", "a whole number from 1 to 99"},
        {"Modx Connector\\COM1", "MaxSegments", "-1", "a whole number from 1 to 99"},
        // Lines the driver does not send: they would break off the modem's set-up.
        {"Modx Connector\\COM1", "UserInit", "AT+CFUN=1,1", "none that restarts the modem or turns its radio off"},
        {"Modx Connector\\COM1", "UserInit", "AT+CSQ\r\nat+cfun = 0", "none that restarts the modem"},
        {"Modx Connector\\COM1", "UserInit", "AT+CFUN=4", "none that restarts the modem"},
        {"Modx Connector\\COM1", "UserInit", "AT+CSQ;+CFUN=1,1", "none that restarts the modem"},
        {"Modx Connector\\COM1", "UserInit", "AT+CFUN", "none that restarts the modem"},
        {"Modx Connector\\COM1", "UserInit", "AT+CSQ\nATI", "modem commands without control characters"},
        {"Modx Connector", "AutoBaudRate", "14400", "one of 50, 75"},
        {"Modx Connector", "AutoParity", "X", "one of E, M, N, O, S"},
        {"Modx Connector", "AutoDataBits", "4", "one of 5, 6, 7, 8"},
        {"Modx Connector", "AutoStopBits", "3", "one of 1, 1.5, 2"},
        {"Modx Connector\\COM1", "Direction", "4", ""},
        {"Modx Connector\\COM2", "Direction", "1", ""},
        {"Modx Connector\\COM3", "Direction", "2", ""},
        {"Modx Connector\\COM1", "BaudRate", "115200", ""},
        {"Modx Connector\\COM1", "BaudRate", "230400", ""},
        {"Modx Connector\\COM1", "Parity", "e", ""},
        {"Modx Connector\\COM1", "DataBits", "5", ""},
        {"Modx Connector\\COM1", "StopBits", "1.5", ""},
        {"Modx Connector\\COM1", "Handshaking", "3", ""},
        {"Modx Connector\\COM1", "SCAddress", "+447700900000", ""},
        {"Modx Connector\\COM1", "SCAddress", "", ""},
        {"Modx Connector\\COM1", "Memory1", "me", ""},
        {"Modx Connector\\COM1", "Memory3", "", ""},
        {"Modx Connector\\COM1", "UserInit", "AT+CSCS=\"GSM\"\r\nAT+CMEE=1", ""},
        {"Modx Connector\\COM1", "MaxSegments", "4", ""},
        {"Modx Connector\\COM1", "Concatenate", "1", ""},
        {"Modx Connector\\COM1", "Concatenate", "0", ""},
        {"Modx Connector\\COM1", "UserInit", "AT+CFUN=1\r\nAT+CFUN?\r\nAT+CFUN=?\r\nAT+CFUN=1,0", ""},
        {"Modx Connector", "AutoBaudRate", "19200", ""},
        // The rules host polls every 0.1 to 60 seconds: "nan" would poll at its fastest.
        {"Services\\Arbiter", "PollingInt", "nan", "a number of seconds from 0.1 to 60, fractions allowed"},
        {"Services\\Arbiter", "PollingInt", "0", "from 0.1 to 60"},
        {"Services\\Arbiter", "PollingInt", "-5", "from 0.1 to 60"},
        {"Services\\Arbiter", "PollingInt", "0.09", "from 0.1 to 60"},
        {"Services\\Arbiter", "PollingInt", "3600", "from 0.1 to 60"},
        {"Services\\Arbiter", "PollingInt", "inf", "from 0.1 to 60"},
        {"Services\\Arbiter", "PollingInt", "ten", "from 0.1 to 60"},
        {"Services\\Arbiter", "PollingInt", "0.1", ""},
        {"Services\\Arbiter", "PollingInt", "60", ""},
        // The rule holds the limit to 16384.
        {"Pallor\\BusObject_0\\Outbound", "MaxCharLimit", "16385", "a whole number from 1 to 16384"},
        {"Pallor\\BusObject_0\\Outbound", "MaxCharLimit", "16384", ""},
        // A host with colons is an IPv6 address whole; its port follows a comma.
        {"Database", "ODBSQLServer", "::1:41510", "an IPv6 address takes its port after a comma"},
        {"Database", "ODBSQLServer", "db:5432:1", "a host name or address"},
        {"Database", "ODBSQLServer", "[::1]:5432", "a host name or address"},
        {"Database", "ODBSQLServer", "::1", ""},
        {"Database", "ODBSQLServer", "::1,41510", ""},
        {"Database", "ODBSQLServer", "/run/postgresql,5433", ""},
        {"Logging", "LogType5", "1", ""},
        {"Logging", "logtype0", "0", ""},
        {"Pallor\\BusObject_9\\Outbound", "Enabled", "0", ""},
        {"Services\\Portway", "DomainName", "mail.example.org", ""},
        {"Services\\Portway", "DomainName", "", ""},
        {"Database", "ODBSQLServer", "db.local:6000", ""},
        {"Database", "ODBSQLServer", "10.0.0.5,6000", ""},
        {"Database", "ODBSQLServer", "", ""},
        {"Modx Connector\\COM16", "MT", "3", ""},
        {"Modx Connector\\COM1", "BFR", "0", ""},
        {"Services\\Portway", "AcceptIPs", "127.0.0.1;10.0.*.*;", ""},
        {"Services\\Portway", "AcceptIPs", "", ""},
        {"Services\\Portway", "SMTPSvrPort", " 2525", ""},
        {"services\\portway", "smtpsvrport", "2525", ""},
        {"Software\\Quillon\\TesselServer\\Database", "ConMethod", "1", ""},
        {"", "ConsolePort", "55535", ""},
        {"Modx Connector\\COM12", "Mode", "1", ""},
        {"Modx Connector\\Port Map", "COM16", "/dev/ttyUSB0", ""},
        {"Services\\Arbiter", "PollingInt", "0.5", ""},
        {"Services\\Linkwell", "AutoStart", "0", ""},
        {"Pallor\\BusObject_3\\Inbound", "Enabled", "1", ""},
        {"Pallor\\BusObject_0\\Outbound", "FmtFrmEmail", "true", ""},
    };
    const QString hive = settings::hiveFilePath(settings::Hive::LocalMachine);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.name + " " + c.value);
        const CommandRun run = Setting({"set", c.key, c.name, c.value});
        if (!*c.says) {
            EXPECT_EQ(run.code, 0) << run.err.toStdString();
            continue;
        }
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
        QVariant stored;
        // ReadRegValue gives 0 for a value it has read, so anything else means that the refused
        // value is not in the store. The names go in as typed, including those that no program
        // reads.
        EXPECT_NE(RegLib().ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\") + c.key,
                                        c.name, RegValueType::String, QString(), stored),
                  0)
            << "written all the same";
    }
}

// What was checked is what is stored: the readers compare the text exactly
// (a ConMethod of " 1" would open a new SQLite database instead of
// PostgreSQL). Free text is stored as typed.
TEST(SettingValidation, AValueIsStoredAsItWasChecked)
{
    TempHome home;
    // The stored text is the normal form of what was typed: "04" becomes "4", "+2525 " becomes
    // "2525" and " o" becomes "O". The footer is the counterexample, where the spaces at both ends
    // belong to the text and must stay.
    const struct Case {
        const char* key;
        const char* name;
        const char* typed;
        const char* stored;
    } cases[] = {
        {"Database", "ConMethod", " 1", "1"},
        {"Services\\Portway", "SMTPSvrPort", "+2525 ", "2525"},
        {"Pallor\\BusObject_0\\Outbound", "FmtFrmEmail", "true", "True"},
        {"Accounts", "LNDominoVersion", "r5", "R5"},
        {"Modx Connector\\COM1", "Parity", " o", "O"},
        {"Modx Connector\\COM1", "BaudRate", "+9600", "9600"},
        {"Modx Connector\\COM1", "Direction", "04", "4"},
        {"Modx Connector\\COM1", "Memory1", "me", "ME"},
        {"Pallor\\BusObject_0\\Outbound", "SMSFooter", " -- sent by SMS ", " -- sent by SMS "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.name);
        ASSERT_EQ(Setting({"set", c.key, c.name, c.typed}).code, 0);
        // The output of get adds one line feed to the stored text, so spaces that were wrongly
        // kept or removed would show in this comparison.
        EXPECT_EQ(Setting({"get", c.key, c.name}).out, QLatin1String(c.stored) + QLatin1Char('\n'));
    }
}

// The mail gateway listens on both its ports: one port for both is refused,
// the other's default (25, 110) counting while it is not set.
TEST(SettingValidation, TheMailGatewaysTwoPortsDiffer)
{
    TempHome home;
    const QString key = QStringLiteral("Services\\Portway");
    // Nothing is stored yet, so the clash is with the default 110 of the other port, and the
    // message must name that port with this number.
    const CommandRun onDefault = Setting({"set", key, "SMTPSvrPort", "110"});
    EXPECT_EQ(onDefault.code, 2);
    EXPECT_TRUE(onDefault.err.contains(QLatin1String("POP3SvrPort is 110"))) << onDefault.err.toStdString();
    // Moving POP3 away is what frees 110 for SMTP in the next line.
    ASSERT_EQ(Setting({"set", key, "POP3SvrPort", "2110"}).code, 0);
    EXPECT_EQ(Setting({"set", key, "SMTPSvrPort", "110"}).code, 0) << "110 is free once POP3 moved";
    // The comparison must use the cleaned value: " 110" clashes with the stored "110" only after
    // its space is dropped. The name in lower case must reach the same check.
    const CommandRun same = Setting({"set", key, "pop3svrport", " 110"});
    EXPECT_EQ(same.code, 2);
    EXPECT_TRUE(same.err.contains(QLatin1String("SMTPSvrPort is 110"))) << same.err.toStdString();
    EXPECT_EQ(Setting({"get", key, "POP3SvrPort"}).out, QStringLiteral("2110\n")) << "nothing was written";
}

// The configuration table counts characters: an emoji is one, not two.
TEST(SettingValidation, AnItemsLengthIsCountedInCharacters)
{
    QString emoji;
    // Each of these characters takes two UTF-16 units, so the string has 255 characters but a
    // QString size of 510. A check that used size() would refuse it.
    for (int i = 0; i < 255; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x93\xB1"); // U+1F4F1
    // CheckItem is called directly, which needs neither a home nor a database; an empty refusal
    // means that the value is accepted.
    EXPECT_EQ(admin::CheckItem(QStringLiteral("Linkwell"), QStringLiteral("VF1_SMTPSrv"), emoji).refusal, QString());
    // One plain letter more makes 256 characters, the first length that is refused, and the
    // message must give this number and not 511.
    const admin::Checked longer =
        admin::CheckItem(QStringLiteral("Linkwell"), QStringLiteral("VF1_SMTPSrv"), emoji + QStringLiteral("x"));
    EXPECT_TRUE(longer.refusal.contains(QLatin1String("256 characters long"))) << longer.refusal.toStdString();
}

// An item that cannot be read because the database cannot be opened is
// not reported missing (exit 1): the read failed (exit 3), and says so.
TEST(SettingValidation, AnItemReadFromAnUnreachableDatabaseFails)
{
    TempHome home;
    // ConMethod 0 chooses SQLite.
    ASSERT_EQ(Setting({"set", "Database", "ConMethod", "0"}).code, 0);
    // SQLite can create a missing file but not a missing folder, so opening this database fails.
    ASSERT_EQ(Setting({"set", "Database", "ODBJETFile", home.path() + QStringLiteral("/no such folder/db.sqlite")}).code,
              0);
    // No preparation is passed, so the commands themselves have to notice that the database did
    // not open.
    for (const char* verb : {"get", "delete"}) {
        SCOPED_TRACE(verb);
        const CommandRun run = Setting({"item", verb, "Linkwell", "VF1_SMTPSrv"});
        EXPECT_EQ(run.code, 3) << run.err.toStdString();
        // "No item" would tell the administrator that the item is unset, when in fact nobody could
        // look.
        EXPECT_FALSE(run.err.contains(QLatin1String("No item"))) << run.err.toStdString();
    }
}

// The Router's two ports and the mail gateway's two are four ports: one
// that another has (its default counting while it is not set) is refused,
// naming the other, and nothing is written.
TEST(SettingValidation, TheListeningPortsDiffer)
{
    TempHome home;
    const QString mail = QStringLiteral("Services\\Portway");
    // Nothing is set when these rows run, so each value collides with a default: 25 and 110 for
    // the mail gateway, 55535 and 55536 for the Router. The last row also shows that "055535" is
    // turned into 55535 before it is compared.
    const struct Case {
        QString key;
        const char* name;
        const char* value;
        const char* says;
    } cases[] = {
        {QString(), "ConsolePort", "25", "ConsolePort cannot be 25: SMTPSvrPort is 25, and the Router and the mail "
                                         "gateway cannot listen on one port"},
        {QString(), "ManagerPort", "55535", "ManagerPort cannot be 55535: ConsolePort is 55535, and the Router "
                                            "listens on both"},
        {QString(), "consoleport", "110", "POP3SvrPort is 110"},
        {mail, "SMTPSvrPort", "55536", "SMTPSvrPort cannot be 55536: ManagerPort is 55536"},
        {mail, "POP3SvrPort", "055535", "POP3SvrPort cannot be 55535: ConsolePort is 55535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        const CommandRun run = Setting({"set", c.key, c.name, c.value});
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
        // Code 1 means that the port still has no stored value, so the refused set left the
        // default in force.
        EXPECT_EQ(Setting({"get", c.key, c.name}).code, 1) << "nothing was written";
    }
    // The first accepted change: 7000 belongs to none of the four ports, and it releases 55535 for
    // the ManagerPort.
    ASSERT_EQ(Setting({"set", "", "ConsolePort", "7000"}).code, 0);
    EXPECT_EQ(Setting({"set", "", "ManagerPort", "55535"}).code, 0) << "55535 is free once the Console moved";
}

// A delete gives a port its default back: one that another port has is
// refused as a set of it would be, naming that port, and nothing is deleted.
TEST(SettingValidation, ADeleteThatMakesTwoListeningPortsEqualIsRefused)
{
    const QString mail = QStringLiteral("Services\\Portway");
    // The four ports that may not be equal, each with the default that a delete brings back.
    const struct Port {
        QString key;
        const char* name;
        const char* standard;
    } ports[] = {{QString(), "ConsolePort", "55535"},
                 {QString(), "ManagerPort", "55536"},
                 {mail, "SMTPSvrPort", "25"},
                 {mail, "POP3SvrPort", "110"}};
    for (const Port& deleted : ports) {
        for (const Port& other : ports) {
            // The addresses are compared because both loops run over the same array. Skipping a
            // port paired with itself leaves 4 x 3 = 12 ordered pairs.
            if (&deleted == &other)
                continue;
            SCOPED_TRACE(std::string(deleted.name) + " deleted while " + other.name + " has its default");
            // A fresh home for each pair, so that no port set for one pair can collide in the
            // next.
            TempHome home;
            // This port has to move first; until then its default is taken and the set below would
            // be refused. With SMTPSvrPort at 40000, POP3SvrPort can take 25, and deleting
            // SMTPSvrPort would then put both on 25.
            ASSERT_EQ(Setting({"set", deleted.key, deleted.name, "40000"}).code, 0);
            ASSERT_EQ(Setting({"set", other.key, other.name, deleted.standard}).code, 0);
            const CommandRun run = Setting({"delete", deleted.key, deleted.name});
            EXPECT_EQ(run.code, 2);
            EXPECT_TRUE(run.err.contains(QStringLiteral("%1 cannot be deleted: its default is %2, %3 is %2")
                                             .arg(QLatin1String(deleted.name), QLatin1String(deleted.standard),
                                                  QLatin1String(other.name))))
                << run.err.toStdString();
            // The value of the port is still 40000, so the refusal came before the delete and not
            // after it.
            EXPECT_EQ(Setting({"get", deleted.key, deleted.name}).out, QStringLiteral("40000\n")) << "deleted all the same";
            // The other one back on its own default clashes with nothing.
            EXPECT_EQ(Setting({"delete", other.key, other.name}).code, 0);
            // Now accepted, since the other port has gone back to its own default and no longer
            // holds this one's.
            EXPECT_EQ(Setting({"delete", deleted.key, deleted.name}).code, 0);
        }
    }
}

// The driver gives its storages to the modem in order: an empty one before
// a set one would move that one into its place, and is refused whichever
// of them is set, emptied or deleted last (a deleted Memory1 is SM again).
TEST(SettingValidation, AStorageIsNeverLeftEmptyBeforeASetOne)
{
    TempHome home;
    const QString key = QStringLiteral("Modx Connector\\COM1");
    // The steps build on one another, so their order is part of the test. Memory3 is refused at
    // first because Memory2 is empty, and is taken as soon as Memory2 is set. Deleting Memory1 is
    // allowed while Memory2 is set, since its default is not empty, but storing an empty Memory1
    // is not.
    const struct Step {
        QStringList args;
        int code;
        const char* says;
    } steps[] = {
        {{"set", key, "Memory3", "ME"}, 2, "Memory2 cannot be empty while Memory3 is set"},
        {{"set", key, "Memory2", "ME"}, 0, ""},
        {{"set", key, "Memory3", "ME"}, 0, ""},
        {{"set", key, "Memory1", ""}, 2, "Memory1 cannot be empty while Memory2 is set: the modem would take "
                                          "Memory2's storage as Memory1's"},
        {{"set", key, "Memory2", ""}, 2, "Memory2 cannot be empty while Memory3 is set"},
        {{"delete", key, "Memory2"}, 2, "Memory2 cannot be empty while Memory3 is set"},
        {{"set", key, "Memory1", "ME"}, 0, ""},
        {{"delete", key, "Memory1"}, 0, ""},
        {{"set", key, "Memory3", ""}, 0, ""},
        {{"delete", key, "Memory2"}, 0, ""},
        {{"set", key, "Memory1", ""}, 0, ""},
        {{"set", key, "Memory2", "SM"}, 2, "Memory1 cannot be empty while Memory2 is set"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args.join(u' ').toStdString());
        // The third argument is the setting's name in every step, for set and delete alike. An
        // unset value gives an empty output, so the comparison below also works for a setting that
        // was never stored.
        const QString before = Setting({"get", key, step.args[2]}).out;
        const CommandRun run = Setting(step.args);
        EXPECT_EQ(run.code, step.code) << run.err.toStdString();
        // An accepted step has an empty text here, which every string contains, so this line tests
        // only the refusals.
        EXPECT_TRUE(run.err.contains(QLatin1String(step.says))) << run.err.toStdString();
        if (step.code != 0) {
            EXPECT_EQ(Setting({"get", key, step.args[2]}).out, before) << "changed all the same";
        }
    }
    // The final state: Memory1 and Memory3 are stored as empty texts, each printed as a bare line
    // feed, and the refused last step has not changed that.
    EXPECT_EQ(Setting({"get", key, "Memory1"}).out, QStringLiteral("\n"));
    EXPECT_EQ(Setting({"get", key, "Memory3"}).out, QStringLiteral("\n"));
}

// The driver sends the PIN to the modem only when it is 4 to 8 digits: any
// other is refused without being shown, and nothing is stored.
TEST(SettingValidation, APinIsFourToEightDigits)
{
    TempHome home;
    const QString key = QStringLiteral("Modx Connector\\COM1");
    // One digit too few, one too many, a letter, a space at either end and a plus sign. Unlike a
    // port number, a PIN is not cleaned up first, so the spaces and the sign make it wrong.
    for (const char* pin : {"123", "123456789", "12a4", " 1234", "1234 ", "+1234"}) {
        SCOPED_TRACE(pin);
        // The PIN comes from the input like a password and is not an argument.
        const CommandRun run = Setting({"set", key, "PIN"}, QString::fromLatin1(pin) + QLatin1Char('\n'));
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.err.contains(QLatin1String("PIN takes 4 to 8 digits"))) << run.err.toStdString();
        // Trimmed before the search, because an error that showed " 1234" without its space would
        // give the PIN away just the same.
        EXPECT_FALSE(run.err.contains(QString::fromLatin1(pin).trimmed())) << "the PIN was shown";
        EXPECT_EQ(Setting({"get", key, "PIN"}).code, 1) << "stored all the same";
    }
    // The shortest and the longest PIN that are allowed, and an empty one, which is accepted too.
    for (const char* pin : {"1234", "12345678", ""}) {
        SCOPED_TRACE(pin);
        const CommandRun run = Setting({"set", key, "pin"}, QString::fromLatin1(pin) + QLatin1Char('\n'));
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
    }
}

// A configured SQLite file whose folder is not there (a disk not mounted, a
// path mistyped) is not made anew and empty by the commands' preparation:
// they fail (3) naming the folder, and nothing is created.
TEST(SettingValidation, ADatabaseInAMissingFolderIsNotCreated)
{
    TempHome home;
    const QString folder = home.path() + QStringLiteral("/no such folder");
    ASSERT_EQ(Setting({"set", "Database", "ConMethod", "0"}).code, 0);
    ASSERT_EQ(Setting({"set", "Database", "ODBJETFile", folder + QStringLiteral("/db.sqlite")}).code, 0);
    QString errors;
    // The preparation writes to this one stream in every run, so ERRORS is cleared before each
    // command and the stream flushed before the text is read. Without the clearing, a message from
    // an earlier command could satisfy the check for a later one.
    QTextStream prepareErr(&errors);
    const admin::Preparation prepare = [&prepareErr] { return admin::PrepareInstallation(prepareErr); };
    const QStringList commands[] = {{"item", "get", "Linkwell", "VF1_SMTPSrv"},
                                    {"item", "set", "Linkwell", "VF1_SMTPSrv", "smtp.example"},
                                    {"item", "delete", "Linkwell", "VF1_SMTPSrv"}};
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        errors.clear();
        // The preparation is passed along here, as opposed to
        // AnItemReadFromAnUnreachableDatabaseFails: it is the step that would create a missing
        // database.
        const CommandRun run = Setting(command, QString(), prepare);
        prepareErr.flush();
        EXPECT_EQ(run.code, 3);
        EXPECT_TRUE(errors.contains(QStringLiteral("its folder %1 does not exist").arg(folder))) << errors.toStdString();
        EXPECT_FALSE(run.err.contains(QLatin1String("No item"))) << run.err.toStdString();
        // Checked after every command, because a folder made by one of them would let the next one
        // succeed with a new and empty database.
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
    errors.clear();
    // AddUser has the same preparation in front of it and must stop there as well, before it
    // creates anything.
    EXPECT_EQ(AddUser({"ann", "ann@tessel.domain"}, QStringLiteral("pw\n"), prepare).code, 3);
    EXPECT_FALSE(QFileInfo::exists(folder));

    // The folder there, the file is made as at the Router's start.
    ASSERT_TRUE(QDir().mkpath(folder));
    // The same command that failed above succeeds now, and the only difference is that the folder
    // exists.
    const CommandRun made = Setting({"item", "set", "Linkwell", "VF1_SMTPSrv", "smtp.example"}, QString(), prepare);
    EXPECT_EQ(made.code, 0) << made.err.toStdString();
    // A second run with a preparation finds the item again, so the existing file was used and not
    // made anew.
    EXPECT_EQ(Setting({"item", "get", "Linkwell", "VF1_SMTPSrv"}, QString(), prepare).out, QStringLiteral("smtp.example\n"));
}

// A password with characters outside Windows-1252 would be stored, encrypted
// or as a digest, with '?' for each: refused, naming them, for a setting, an
// item and a user alike; nothing is stored.
TEST_P(AdminCommandsTest, APasswordThatCannotBeStoredWholeIsRefused)
{
    // Each character is listed with its code point, in the order in which it occurs. The six
    // letters of the word used here are all different, so this list is the complete one.
    const QString says = QStringLiteral("The password holds characters that cannot be stored: п (U+043F), а (U+0430), "
                                        "р (U+0440), о (U+043E), л (U+043B), ь (U+044C).");
    const CommandRun setting = Setting({"set", "Accounts", "E2KAuthPswd"}, QStringLiteral("пароль\n"));
    EXPECT_EQ(setting.code, 2);
    EXPECT_TRUE(setting.err.contains(says)) << setting.err.toStdString();
    // Code 1 means unset: not even a value with question marks in place of the letters was stored.
    EXPECT_EQ(Setting({"get", "Accounts", "E2KAuthPswd"}).code, 1) << "nothing was stored";

    const CommandRun item = Setting({"item", "set", "Linkwell", "VF1_POP3Password"}, QStringLiteral("пароль\n"));
    EXPECT_EQ(item.code, 2);
    EXPECT_TRUE(item.err.contains(says)) << item.err.toStdString();

    const CommandRun user = AddUser({"anna", "anna@example.org"}, QStringLiteral("пароль\n"));
    EXPECT_EQ(user.code, 2);
    EXPECT_TRUE(user.err.contains(says)) << user.err.toStdString();
    auto data = makeHandler();
    // The refused user must not exist at all; a row with the digest of question marks would let
    // anyone in who typed six of them.
    EXPECT_FALSE(HasLogon(*data, QStringLiteral("anna")));

    // Western European letters are stored whole.
    ASSERT_EQ(Setting({"set", "Accounts", "E2KAuthPswd"}, QStringLiteral("Pässwörd€\n")).code, 0);
    // The euro sign is the telling character in this password: Windows-1252 has it but Latin-1
    // does not, so storing the text as Latin-1 would lose it.
    QVariant cipher;
    RegLib().ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Accounts"),
                          QStringLiteral("E2KAuthPswd"), RegValueType::String, QString(), cipher);
    // Decrypting gives back the accented letters and the euro sign unchanged, which shows that the
    // same character set is used in both directions.
    EXPECT_EQ(modCryptoFunctions::DecryptString(cipher.toString(), cryptosettings::StorageKey()),
              QStringLiteral("Pässwörd€"));
}

// Each range takes its ends and nothing beyond them.
TEST(SettingValidation, EachRangeTakesBothEnds)
{
    const struct Case {
        const char* key; // "item CATEGORY" for the configuration table
        const char* name;
        // The ends are 64 bits wide because the loop also tries high + 1, and 2147483647 + 1 does
        // not fit into 32 bits.
        qint64 low;
        qint64 high;
    } cases[] = {
        {"Services\\Portway", "SMTPSvrPort", 1, 65535},
        {"", "ConsolePort", 1, 65535},
        {"Logging", "SMTPPort", 1, 65535},
        {"Services\\Portway", "MaxSMTPCons", 1, 32767},
        {"Services\\Portway", "PollingOut", 15, 60},
        {"Services\\Linkwell", "FileQChkInterval", 1, 60},
        {"Logging", "LogMode", 0, 2},
        {"Accounts", "AcctSource", 0, 3},
        {"", "IUCInterval", 0, 2147483647},
        {"Database", "ODBSQLConTimeout", 1, 2147483647},
        {"Modx Connector\\COM1", "Mode", -32768, 32767},
        {"Modx Connector", "TimeOut", 10, 60},
        {"Modx Connector", "Retries", 1, 99},
        {"Modx Connector", "StateChkInterval", 0, 60},
        {"Pallor\\BusObject_0\\Inbound", "MOMessages", 0, 2},
        {"Pallor\\BusObject_0\\Outbound", "MaxCharLimit", 1, 16384},
        {"Modx Connector\\COM1", "Handshaking", 0, 3},
        {"Modx Connector\\COM1", "MaxSegments", 1, 99},
        {"item Linkwell", "G_PollingOut", 15, 60},
        {"item Linkwell", "Hlnk_SentFolder", 0, 255},
        {"item Linkwell", "TC1_PartnerID", 1, 999999},
        {"item Linkwell", "VF1_PollingIn", 30, 60},
        {"item Linkwell", "VF1_PortOut", 1, 65535},
        {"item Router", "Purge_EventLog_Days", 1, 365},
    };
    for (const Case& c : cases) {
        TempHome home; // the ports' ends of one case are no other port's
        const QString key = QString::fromLatin1(c.key);
        // The prefix "item " is five characters long; mid(5) below removes it and leaves the
        // category.
        const bool item = key.startsWith(QLatin1String("item "));
        // Both ends must be taken and the numbers just outside refused: for LogMode, with the
        // range 0 to 2, these are 0 and 2 against -1 and 3.
        for (const auto& [value, taken] : {std::pair{c.low, true}, std::pair{c.high, true},
                                           std::pair{c.low - 1, false}, std::pair{c.high + 1, false}}) {
            SCOPED_TRACE(std::string(c.key) + " " + c.name + " " + std::to_string(value));
            const QStringList args = item ? QStringList{"item", "set", key.mid(5), c.name, QString::number(value)}
                                          : QStringList{"set", key, c.name, QString::number(value)};
            // The result is compared with code 2 alone, since an accepted value ends differently
            // for a setting and for an item.
            const CommandRun run = Setting(args);
            // An item that is taken goes on to the database, which is not
            // there: exit 3; a refusal is 2 before anything is opened.
            if (taken)
                EXPECT_NE(run.code, 2) << run.err.toStdString();
            else
                EXPECT_EQ(run.code, 2);
        }
    }
}

// Every "tessel-setting set" the README shows is taken.
TEST(SettingValidation, EveryReadmeExampleIsAccepted)
{
    // One home serves all the examples, so they add up as they would for a reader who follows the
    // README from top to bottom, and an example must not clash with an earlier one.
    TempHome home;
    QFile readme(sourceDir() + QStringLiteral("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    // Captures the key, the name and an optional value. Key and value may stand in single quotes,
    // which allow spaces, and a bare value ends at a space, a backquote or a closing bracket, so
    // an example within running text is read correctly.
    static const QRegularExpression command(QStringLiteral("tessel-setting set ('[^']*'|\\S+) (\\S+)(?: ('[^']*'|[^\\s`)]+))?"));
    int examples = 0;
    for (const QString& line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = command.match(line);
        // A line with KEY in place of a real key describes the form of the command and is not an
        // example to run.
        if (!m.hasMatch() || m.captured(1) == QLatin1String("KEY"))
            continue;
        // The shell would remove the quotes before the program sees its arguments, so the test
        // removes them here.
        const auto unquoted = [](QString word) { return word.remove(QLatin1Char('\'')); };
        QStringList args{QStringLiteral("set"), unquoted(m.captured(1)), m.captured(2)};
        const bool secret = m.captured(2) == QLatin1String("ODBSQLPwd") || m.captured(2) == QLatin1String("PIN");
        if (!secret)
            args << unquoted(m.captured(3));
        const CommandRun run = Setting(args, QStringLiteral("secret\n"));
        EXPECT_EQ(run.code, 0) << line.toStdString() << "\n" << run.err.toStdString();
        ++examples;
    }
    // Without a lower limit the test would pass with nothing checked if the README's wording
    // changed and the pattern no longer matched.
    EXPECT_GE(examples, 9) << "the README's examples were not found";
}


} // namespace
} // namespace tessel::test
