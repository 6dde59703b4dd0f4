// The administrator's commands on both databases: one setting at a time, and
// a user who collects mail over POP3.
#include "admin/admincommands.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/dbfixture.h"
#include "common/settings/reglib.h"
#include "platform/settings/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

struct CommandRun {
    int code;
    QString out;
    QString err;
};

CommandRun Setting(const QStringList& args)
{
    CommandRun run{0, {}, {}};
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.code = admin::SettingCommand(args, out, err);
    return run;
}

CommandRun AddUser(const QStringList& args, QString input)
{
    CommandRun run{0, {}, {}};
    QTextStream in(&input);
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.code = admin::AddUserCommand(args, in, out, err);
    return run;
}

class AdminCommandsTest : public DatabaseTest {};

TEST_P(AdminCommandsTest, OneSettingIsReadWrittenAndDeleted)
{
    const QString key = QStringLiteral("Services\\Portway");
    EXPECT_EQ(Setting({"get", key, "SMTPSvrPort"}).code, 1);
    EXPECT_EQ(Setting({"set", key, "SMTPSvrPort", "2525"}).code, 0);
    EXPECT_EQ(Setting({"get", key, "smtpsvrport"}).out, QStringLiteral("2525\n"));
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway"),
                          QStringLiteral("SMTPSvrPort"), RegValueType::String, QString(), value);
    EXPECT_EQ(value.toString(), QStringLiteral("2525"));
    EXPECT_EQ(Setting({"delete", key, "SMTPSvrPort"}).code, 0);
    EXPECT_EQ(Setting({"get", key, "SMTPSvrPort"}).code, 1);

    for (const QStringList& wrong : {QStringList{}, QStringList{"get", key}, QStringList{"set", key, "X"},
                                     QStringList{"put", key, "X", "1"}})
        EXPECT_EQ(Setting(wrong).code, 2) << wrong.join(u' ').toStdString();
}

TEST_P(AdminCommandsTest, SecretsAreStoredEncryptedAndNeverShown)
{
    EXPECT_EQ(Setting({"set", "Database", "ODBSQLPwd", "db secret"}).code, 0);
    const CommandRun shown = Setting({"get", "Database", "ODBSQLPwd"});
    EXPECT_FALSE(shown.out.contains(QStringLiteral("db secret")));
    QVariant stored;
    RegLib().ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Database"),
                          QStringLiteral("ODBSQLPwd"), RegValueType::String, QString(), stored);
    EXPECT_NE(stored.toString(), QStringLiteral("db secret"));
    EXPECT_EQ(modCryptoFunctions::DecryptString(stored.toString(), cryptosettings::StorageKey()),
              QStringLiteral("db secret"));
}

TEST_P(AdminCommandsTest, AnUnparseableSettingsFileIsReportedNotOverwritten)
{
    QFile hive(settings::hiveFilePath(settings::Hive::LocalMachine));
    QDir().mkpath(QFileInfo(hive).absolutePath());
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hive.write("not a hive\n");
    hive.close();
    const CommandRun run = Setting({"set", "Services\\Portway", "SMTPSvrPort", "25"});
    EXPECT_EQ(run.code, 3);
    EXPECT_TRUE(run.err.contains(QStringLiteral("cannot be parsed"))) << run.err.toStdString();
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    EXPECT_EQ(hive.readAll(), QByteArray("not a hive\n"));
}

// A home or a settings file that other users may write could have been
// changed under the installation: both commands refuse it, as every program
// does, and write nothing.
TEST_P(AdminCommandsTest, AHomeOrSettingsFileOthersMayWriteIsRefused)
{
    const QString key = QStringLiteral("Services\\Portway");
    ASSERT_EQ(Setting({"set", key, "SMTPSvrPort", "2525"}).code, 0);
    const QString hive = settings::hiveFilePath(settings::Hive::LocalMachine);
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
        const CommandRun get = Setting({"get", key, "SMTPSvrPort"});
        const CommandRun set = Setting({"set", key, "SMTPSvrPort", "25"});
        const CommandRun add = AddUser({"ann", "ann@tessel.domain"}, QStringLiteral("pw\n"));
        QFile after(hive);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), before);
        ASSERT_TRUE(QFile::setPermissions(c.path, c.tight));
        for (const CommandRun& run : {get, set, add}) {
            EXPECT_EQ(run.code, 3);
            EXPECT_TRUE(run.err.contains(QStringLiteral("may be written by other users"))) << run.err.toStdString();
            EXPECT_FALSE(run.out.contains(QStringLiteral("2525")));
        }
    }
    EXPECT_EQ(Setting({"get", key, "SMTPSvrPort"}).out, QStringLiteral("2525\n"));
    EXPECT_EQ(AddUser({"ann", "ann@tessel.domain"}, QStringLiteral("pw\n")).code, 0) << "no user was added before";
}

TEST_P(AdminCommandsTest, AUserWithAPasswordMayCollectMail)
{
    const CommandRun run = AddUser({"ann", "ann@tessel.domain", "Ann Smith"}, QStringLiteral("two words\nignored\n"));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    auto data = makeHandler();
    const RecordSetPtr user = data->GetP3UserDetails(QStringLiteral("ANN"));
    ASSERT_TRUE(user && user->IsOpen() && user->RecordCount() == 1);
    user->MoveFirst();
    EXPECT_EQ(user->Field(QStringLiteral("Email")).toString(), QStringLiteral("ann@tessel.domain"));
    EXPECT_EQ(user->Field(QStringLiteral("UserPassword")).toString(),
              modCryptoFunctions::HashString(QStringLiteral("two words") + user->Field(QStringLiteral("UserID")).toString() +
                                             cryptosettings::PasswordSalt()));
    EXPECT_FALSE(run.out.contains(QStringLiteral("two words")));

    EXPECT_EQ(AddUser({"ann", "ann2@tessel.domain"}, QStringLiteral("pw\n")).code, 1) << "a second ann";
    EXPECT_EQ(AddUser({"bob", "bob@tessel.domain"}, QString()).code, 2) << "no password";
    EXPECT_EQ(AddUser({"bob", "not an address"}, QStringLiteral("pw\n")).code, 2);
    EXPECT_EQ(AddUser({"bob"}, QStringLiteral("pw\n")).code, 2);
}

TESSEL_ON_BOTH_DATABASES(AdminCommandsTest);

} // namespace
} // namespace tessel::test
