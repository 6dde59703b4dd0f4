// The database settings: defaults, checks, the stored form of passwords, the
// connection test against real SQLite and PostgreSQL databases, and the
// dialog offscreen.
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/dbfixture.h"
#include "manager/installsettings/databasedialog.h"
#include "manager/installsettings/databasesettings.h"
#include "manager/installsettings/settingsfixture.h"
#include "manager/monitor/logsview.h"
#include "common/dbconnection/configuredconnection.h"
#include "platform/data/connectiontarget.h"
#include "platform/home/installhome.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHostInfo>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include "loopclient.h"

#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using installsettings::DatabaseDialog;
using installsettings::DatabaseSettings;
const QString kDatabaseKey = QStringLiteral("Database");

// A local installation gets a complete set of defaults and can start at once. A remote one gets no
// file and no server, because this machine's path and host name would mean nothing there, so
// lacksEssentialValue() reports it as incomplete.
TEST(DatabaseSettingsModel, FreshInstallationDefaultsLocalAndRemote)
{
    GuiHome home;
    DatabaseSettings local;
    local.load(false);
    EXPECT_EQ(local.method, DatabaseSettings::SQLite);
    EXPECT_TRUE(local.encryptTrans);
    EXPECT_EQ(local.sqliteFile, home::databasePath());
    EXPECT_EQ(local.pgServer, QHostInfo::localHostName());
    EXPECT_EQ(local.pgPort, QStringLiteral("5432"));
    EXPECT_EQ(local.pgDatabase, QStringLiteral("TesselServer"));
    EXPECT_EQ(local.pgUser, QStringLiteral("TesselServer"));
    EXPECT_FALSE(local.lacksEssentialValue());

    DatabaseSettings remote;
    remote.load(true);
    EXPECT_TRUE(remote.sqliteFile.isEmpty());
    EXPECT_TRUE(remote.pgServer.isEmpty());
    EXPECT_TRUE(remote.lacksEssentialValue());
}

TEST(DatabaseSettingsModel, StoredMethodAndServerAsRead)
{
    struct Case {
        const char* method;
        const char* server;
        int shownMethod;
        const char* host;
        const char* port;
        bool remoteNeedsDialog;
    };
    const Case cases[] = {
        {"2", "db.example.org", DatabaseSettings::ODBC, "db.example.org", "5432", false},
        {"7", "", DatabaseSettings::SQLite, "", "5432", true},
        {"1", "db.example.org:6543", DatabaseSettings::PostgreSQL, "db.example.org", "6543", false},
        {"1", "10.0.0.5,5433", DatabaseSettings::PostgreSQL, "10.0.0.5", "5433", false},
        {"1", "", DatabaseSettings::PostgreSQL, "", "5432", true},
    };
    for (const Case& c : cases) {
        // A new home for each case, so that no value stored by one case is read by the next.
        GuiHome home;
        store(kDatabaseKey, QStringLiteral("ConMethod"), QString::fromLatin1(c.method));
        store(kDatabaseKey, QStringLiteral("ODBSQLServer"), QString::fromLatin1(c.server));
        DatabaseSettings s;
        // Loaded as remote, so no local default can stand in for an empty value. That is why
        // method "7" ends as SQLite without a file and needs the dialog, while the ODBC case does
        // not.
        s.load(true);
        SCOPED_TRACE(c.method + std::string(" ") + c.server);
        EXPECT_EQ(s.method, c.shownMethod);
        EXPECT_EQ(s.pgServer, QString::fromLatin1(c.host));
        EXPECT_EQ(s.pgPort, QString::fromLatin1(c.port));
        EXPECT_EQ(s.lacksEssentialValue(), c.remoteNeedsDialog);
    }
}

// Only the fields of the chosen method count: SQLite is accepted with every server field empty,
// and ODBC with nothing filled in at all. Ports run from 1 to 65535, with both ends tested along
// with the first value beyond each, 0 and 65536, and with text that is no number.
TEST(DatabaseSettingsModel, ChecksInOrder)
{
    struct Case {
        int method;
        const char* file;
        const char* server;
        const char* port;
        const char* database;
        const char* user;
        const char* field; // "" when accepted
    };
    const Case cases[] = {
        {DatabaseSettings::SQLite, "", "", "", "", "", "txtODBJETFile"},
        {DatabaseSettings::SQLite, "/tmp/x.db", "", "", "", "", ""},
        {DatabaseSettings::PostgreSQL, "", "", "5432", "db", "u", "txtODBSQLServer"},
        {DatabaseSettings::PostgreSQL, "", "h", "70000", "db", "u", "txtODBSQLPort"},
        {DatabaseSettings::PostgreSQL, "", "h", "65536", "db", "u", "txtODBSQLPort"},
        {DatabaseSettings::PostgreSQL, "", "h", "0", "db", "u", "txtODBSQLPort"},
        {DatabaseSettings::PostgreSQL, "", "h", "65535", "db", "u", ""},
        {DatabaseSettings::PostgreSQL, "", "h", "1", "db", "u", ""},
        {DatabaseSettings::PostgreSQL, "", "h", "x", "db", "u", "txtODBSQLPort"},
        {DatabaseSettings::PostgreSQL, "", "h", "5432", "", "u", "txtODBSQLDB"},
        {DatabaseSettings::PostgreSQL, "", "h", "5432", "db", "", "txtODBSQLUser"},
        {DatabaseSettings::PostgreSQL, "", "h", "5432", "db", "u", ""},
        {DatabaseSettings::ODBC, "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        // Filled by hand without load(), so the check sees just the values of the case and needs
        // no installation.
        DatabaseSettings s;
        s.method = c.method;
        s.sqliteFile = QString::fromLatin1(c.file);
        s.pgServer = QString::fromLatin1(c.server);
        s.pgPort = QString::fromLatin1(c.port);
        s.pgDatabase = QString::fromLatin1(c.database);
        s.pgUser = QString::fromLatin1(c.user);
        const installsettings::Check refusal = s.validate();
        // No refusal gives a null QString, which Qt compares equal to the empty text that marks an
        // accepted case.
        EXPECT_EQ(refusal ? refusal->field : QString(), QString::fromLatin1(c.field)) << c.method << " " << c.field;
        if (refusal) {
            EXPECT_EQ(refusal->title, QStringLiteral("Invalid entry"));
        }
    }
}

TEST(DatabaseSettingsModel, SavesEveryValueWithPasswordsEncrypted)
{
    GuiHome home;
    DatabaseSettings s;
    // Loaded first so that the fields the test does not set hold defaults. save() writes these
    // too, which the file path and the timeout of "10" show below.
    s.load(false);
    s.method = DatabaseSettings::PostgreSQL;
    s.encryptTrans = false;
    s.pgServer = QStringLiteral("db.example.org");
    s.pgPort = QStringLiteral("6543");
    // The semicolon is the usual separator in connection texts, so a password cut short on its way
    // to the data layer would show up here.
    s.pgPassword = QStringLiteral("s3cret;word");
    s.odbcPassword = QStringLiteral("other");
    s.save();

    EXPECT_EQ(stored(kDatabaseKey, QStringLiteral("ConMethod")), QStringLiteral("1"));
    EXPECT_EQ(stored(kDatabaseKey, QStringLiteral("EncryptTrans")), QStringLiteral("0"));
    // Host and port share one stored value. The port is joined on because 6543 is not the default.
    EXPECT_EQ(stored(kDatabaseKey, QStringLiteral("ODBSQLServer")), QStringLiteral("db.example.org:6543"));
    EXPECT_EQ(stored(kDatabaseKey, QStringLiteral("ODBJETFile")), home::databasePath());
    EXPECT_EQ(stored(kDatabaseKey, QStringLiteral("ODBSQLConTimeout")), QStringLiteral("10"));
    const QString cipher = stored(kDatabaseKey, QStringLiteral("ODBSQLPwd"));
    // Two checks belong together: the stored text must not show the password, and the storage key
    // must bring it back whole.
    EXPECT_FALSE(cipher.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(modCryptoFunctions::DecryptString(cipher, cryptosettings::StorageKey()), QStringLiteral("s3cret;word"));
    // Here only the difference from the plain text is checked. That it can be read back is proved
    // by the second load below.
    EXPECT_NE(stored(kDatabaseKey, QStringLiteral("ODBCPwd")), QStringLiteral("other"));

    // The data layer reads what the dialog wrote.
    const ConnectionTarget target = configuredConnection();
    EXPECT_EQ(target.kind, ConnectionTarget::Kind::PostgreSQL);
    EXPECT_EQ(target.host, QStringLiteral("db.example.org"));
    EXPECT_EQ(target.port, 6543);
    EXPECT_EQ(target.password, QStringLiteral("s3cret;word"));

    // A second object, so that the values can only come from the store and not from the fields set
    // above.
    DatabaseSettings again;
    again.load(false);
    EXPECT_EQ(again.pgPassword, QStringLiteral("s3cret;word"));
    EXPECT_EQ(again.odbcPassword, QStringLiteral("other"));
    EXPECT_EQ(again.pgPort, QStringLiteral("6543"));
}

// The server and port the window shows reach the data layer apart, an IPv6
// address's colons included, and come back into the window as they went.
TEST(DatabaseSettingsModel, ServerAndPortReachTheDataLayerApart)
{
    struct Case {
        const char* host;
        const char* port;
        const char* stored;
    };
    // The default port is left out of the stored text. With another port a colon joins it to a
    // plain host, but a comma to an IPv6 address: "::1" with 6543 becomes "::1,6543". The bare
    // "2001:db8::5" has to come back whole, its last group not taken for a port.
    const Case cases[] = {
        {"db.example.org", "65535", "db.example.org:65535"},
        {"::1", "6543", "::1,6543"},
        {"2001:db8::5", "5432", "2001:db8::5"},
        {"10.0.0.5", "5432", "10.0.0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        GuiHome home;
        DatabaseSettings s;
        s.load(false);
        s.method = DatabaseSettings::PostgreSQL;
        s.pgServer = QString::fromLatin1(c.host);
        s.pgPort = QString::fromLatin1(c.port);
        // The values must pass the dialog's own check first, so that each case is one an operator
        // could really save.
        ASSERT_FALSE(s.validate());
        s.save();
        EXPECT_EQ(stored(kDatabaseKey, QStringLiteral("ODBSQLServer")), QString::fromLatin1(c.stored));
        const ConnectionTarget target = configuredConnection();
        EXPECT_EQ(target.host, QString::fromLatin1(c.host));
        EXPECT_EQ(target.port, QString::fromLatin1(c.port).toInt());
        // Read through both doors: the data layer's connection above and the settings here must
        // take the same stored text apart in the same way.
        DatabaseSettings again;
        again.load(false);
        EXPECT_EQ(again.pgServer, QString::fromLatin1(c.host));
        EXPECT_EQ(again.pgPort, QString::fromLatin1(c.port));
    }
}

TEST(DatabaseDialogWindow, OkRefusesCancelWritesNothingAndRemoteLooks)
{
    GuiHome home;
    RecordingBoxes boxes;
    {
        DatabaseDialog dialog(false, boxes);
        // Choosing PostgreSQL swaps which fields can be edited: the SQLite file is locked and the
        // server opened. The ODBC choice itself stays disabled.
        control<QRadioButton>(&dialog, "optConMethod1")->setChecked(true);
        EXPECT_FALSE(control(&dialog, "txtODBJETFile")->isEnabled());
        EXPECT_TRUE(control(&dialog, "txtODBSQLServer")->isEnabled());
        EXPECT_EQ(control(&dialog, "txtODBSQLPwd")->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(control<QRadioButton>(&dialog, "optConMethod2")->isEnabled());
        EXPECT_EQ(dialog.note()->text(), QStringLiteral("Note: Restart the Router for changes to take effect."));
        saveSnapshot(&dialog, QStringLiteral("frmConfDB"));
        // One cleared field is enough for OK to refuse. The text "<absent>" is what stored() gives
        // for a value never written, so the checks after it show that neither the refused OK nor
        // Cancel saved anything.
        control(&dialog, "txtODBSQLDB")->clear();
        dialog.clickOk();
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Please enter a valid database name"));
        EXPECT_EQ(stored(kDatabaseKey, QStringLiteral("ConMethod")), QStringLiteral("<absent>"));
        dialog.clickCancel();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // Checked once more after the dialog is destroyed, in case closing it wrote something.
    EXPECT_EQ(stored(kDatabaseKey, QStringLiteral("ODBSQLDB")), QStringLiteral("<absent>"));

    DatabaseDialog remote(true, boxes);
    EXPECT_EQ(remote.windowTitle(), QStringLiteral("Database Configuration (Remote)"));
    EXPECT_TRUE(control(&remote, "txtODBJETFile")->text().isEmpty());
    // isHidden() tells that the widget itself was hidden. isVisible() would also be false for a
    // child of a window that is not on screen, and so would prove nothing here.
    EXPECT_TRUE(control<QWidget>(&remote, "fraOptions")->isHidden());
    EXPECT_TRUE(remote.note()->isHidden());
    saveSnapshot(&remote, QStringLiteral("frmConfDB_remote"));
}

// A password with characters the stored, encrypted form lacks would reach
// the database server as '?'s: OK refuses it, naming the characters, with
// the focus on it, and stores nothing. A Windows-1252 one is stored whole.
TEST(DatabaseDialogWindow, APasswordThatCannotBeStoredWholeIsRefused)
{
    GuiHome home;
    RecordingBoxes boxes;
    DatabaseDialog dialog(false, boxes);
    control<QRadioButton>(&dialog, "optConMethod1")->setChecked(true);
    dialog.show();
    dialog.activateWindow();
    // Typed keys and the focus check below both need the active window, so the test stops here if
    // the window system does not grant it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Six different Cyrillic letters, so the message has to name six characters with their code
    // points, in the order typed.
    typeByKeys(control(&dialog, "txtODBSQLPwd"), QStringLiteral("пароль"));
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral(
        "The password holds characters that cannot be stored: п (U+043F), а (U+0430), р (U+0440), о (U+043E), "
        "л (U+043B), ь (U+044C).")))
        << boxes.shown[0].text.toStdString();
    EXPECT_EQ(QApplication::focusWidget(), control(&dialog, "txtODBSQLPwd"));
    EXPECT_EQ(stored(kDatabaseKey, QStringLiteral("ODBSQLPwd")), QStringLiteral("<absent>"));

    // Replaces the refused text, as the exact comparison after loading shows. The euro sign is in
    // Windows-1252 but not in Latin-1, so a narrower conversion would lose it.
    typeByKeys(control(&dialog, "txtODBSQLPwd"), QStringLiteral("Pässwörd€"));
    pressKey(Qt::Key_Return);
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << boxes.shown.last().text.toStdString();
    DatabaseSettings read;
    read.load(false);
    EXPECT_EQ(read.pgPassword, QStringLiteral("Pässwörd€"));
}

// A database file in a folder that does not exist would stop every
// program: OK asks first, No by default, and stores it only on Yes.
TEST(DatabaseDialogWindow, AFileInAFolderThatDoesNotExistIsStoredOnlyWhenTheOperatorSaysSo)
{
    GuiHome home;
    // What counts is the folder, not the file: the test creates neither file, yet only this path,
    // whose folder is missing, leads to a question.
    const QString missing = home.path() + QStringLiteral("/no/such/folder/gateway.db");
    const QString present = home.path() + QStringLiteral("/gateway.db");
    struct Case {
        QString file;
        bool yes;
        bool asked;
        QString stored;
    };
    // The cases share one home, so their order matters. The declined one comes first, while
    // nothing is stored yet; then the present path is stored, and at last Yes replaces it with the
    // missing one.
    const Case cases[] = {{missing, false, true, QStringLiteral("<absent>")},
                          {present, false, false, present},
                          {missing, true, true, missing}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString() + (c.yes ? " yes" : " no"));
        RecordingBoxes boxes;
        boxes.answerYes = c.yes;
        DatabaseDialog dialog(false, boxes);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        control(&dialog, "txtODBJETFile")->setText(c.file);
        control(&dialog, "txtODBSQLServer")->setFocus(); // away from the box
        dialog.clickOk();
        ASSERT_EQ(boxes.shown.size(), c.asked ? 1 : 0);
        if (c.asked) {
            // Enter must not confirm by accident, hence No as the default. The text has to name
            // the folder as the platform writes paths.
            EXPECT_EQ(boxes.shown[0].buttons, ui::BoxButtons::YesNoDefaultNo);
            EXPECT_TRUE(boxes.shown[0].text.contains(QDir::toNativeSeparators(home.path() + QStringLiteral("/no/such/folder"))))
                << boxes.shown[0].text.toStdString();
        }
        // Accepted when nothing was asked or the answer was Yes, which gives rejected, accepted,
        // accepted for the three cases.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, !c.asked || c.yes);
        EXPECT_EQ(stored(kDatabaseKey, QStringLiteral("ODBJETFile")), c.stored);
        // After No the operator is still in the dialog with the focus on the path, ready to
        // correct it.
        if (c.asked && !c.yes) {
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.focusWidget(), control(&dialog, "txtODBJETFile"));
        }
    }
}

TEST(DatabaseDialogWindow, OkResetsTheEventLogFilter)
{
    GuiHome home;
    RecordingBoxes boxes;
    // The filters are one shared instance for the whole program, so both values are first moved
    // off their defaults. Otherwise the checks for 5000 and false would pass even if OK reset
    // nothing.
    monitor::LogFilters::instance().event.itemCount = QStringLiteral("12");
    monitor::LogFilters::instance().event.bySource = true;
    DatabaseDialog dialog(false, boxes);
    dialog.clickOk();
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Untouched defaults are stored by OK as well, with SQLite as method "0".
    EXPECT_EQ(stored(kDatabaseKey, QStringLiteral("ConMethod")), QStringLiteral("0"));
    EXPECT_EQ(monitor::LogFilters::instance().event.itemCount, QStringLiteral("5000"));
    EXPECT_FALSE(monitor::LogFilters::instance().event.bySource);
}

// The connection test over the test's own database, on both back-ends.
class DatabaseConnectionTest : public DatabaseTest {
protected:
    // The fields as an operator would fill them for the test's database.
    DatabaseSettings described() const
    {
        // The fixture's connection text is taken apart so that the same tests run on either
        // back-end. Anything other than SQLite is described as PostgreSQL, and the port turns into
        // text because the settings hold it as typed.
        const ConnectionTarget target = parseConnectionText(connectionText());
        DatabaseSettings s;
        if (target.kind == ConnectionTarget::Kind::SQLite) {
            s.method = DatabaseSettings::SQLite;
            s.sqliteFile = target.path;
        } else {
            s.method = DatabaseSettings::PostgreSQL;
            s.pgServer = target.host;
            s.pgPort = QString::number(target.port);
            s.pgDatabase = target.database;
            s.pgUser = target.user;
            s.pgPassword = target.password;
        }
        return s;
    }
};

// First the good settings must succeed, then copies with one fault each must fail with a reason
// that fits it. Without the first part a failure could come from the test's own database rather
// than from the spoiled field.
TEST_P(DatabaseConnectionTest, SucceedsWithTheVersionAndSaysWhyItFails)
{
    const DatabaseSettings good = described();
    const DatabaseSettings::TestResult ok = good.testConnection();
    EXPECT_TRUE(ok.succeeded) << ok.text.toStdString();
    EXPECT_EQ(ok.text, QStringLiteral("Connection Test Succeeded"));
    EXPECT_TRUE(ok.title.startsWith(QStringLiteral("Tessel:Server Database Version: "))) << ok.title.toStdString();
    // A version of 0 would mean that the connection opened but no schema version was found.
    EXPECT_NE(ok.title, QStringLiteral("Tessel:Server Database Version: 0"));

    struct Case {
        // Changes one field of an otherwise good copy, so the reason reported can be tied to that
        // field.
        std::function<void(DatabaseSettings&)> spoil;
        QString because; // words the reason must hold
    };
    const quint16 nobody = test::FreePort(); // nothing listens there, and no other test will
    ASSERT_NE(nobody, 0);
    const QString deadPort = QString::number(nobody);
    // The faults depend on the back-end. By default SQLite creates a missing file when it opens
    // one, so a mistyped path has to be reported as a failure instead of yielding a new, empty
    // database. The last lambda refers to deadPort, which has to outlive the list.
    const std::vector<Case> cases = isSQLite()
        ? std::vector<Case>{{[](DatabaseSettings& s) { s.sqliteFile += QStringLiteral(".missing"); },
                             QStringLiteral("does not exist")}}
        // The test cluster trusts every login, so an unknown user stands
        // for a refused one.
        : std::vector<Case>{{[](DatabaseSettings& s) { s.pgUser += QStringLiteral("_nobody"); },
                             QStringLiteral("does not exist")},
                            {[](DatabaseSettings& s) { s.pgDatabase += QStringLiteral("_none"); },
                             QStringLiteral("does not exist")},
                            {[&deadPort](DatabaseSettings& s) { s.pgPort = deadPort; },
                             QStringLiteral("refused")}};
    for (const Case& c : cases) {
        // Copied from the good settings each time, so the faults do not add up from case to case.
        DatabaseSettings bad = good;
        c.spoil(bad);
        const DatabaseSettings::TestResult result = bad.testConnection();
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.title, QStringLiteral("Connection Test failed"));
        EXPECT_TRUE(result.text.contains(c.because, Qt::CaseInsensitive)) << result.text.toStdString();
        // Every text contains the empty string, so without this condition the check would fail
        // whenever the database has no password.
        if (!bad.pgPassword.isEmpty()) {
            EXPECT_FALSE(result.text.contains(bad.pgPassword)) << "the reason shows the password";
        }
    }
}

TEST_P(DatabaseConnectionTest, DialogTestButtonReportsInABox)
{
    const DatabaseSettings good = described();
    // Saved before the dialog is made, so that it opens with the test's own database in its
    // fields.
    good.save();
    RecordingBoxes boxes;
    DatabaseDialog dialog(false, boxes);
    dialog.clickTest();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Information) << boxes.shown[0].text.toStdString();
    // Changed in the dialog only and never saved. The second test can fail only if the button uses
    // the fields as they stand, not the stored settings.
    if (isSQLite())
        control(&dialog, "txtODBJETFile")->setText(good.sqliteFile + QStringLiteral(".gone"));
    else
        control(&dialog, "txtODBSQLUser")->setText(QStringLiteral("nobody_here"));
    dialog.clickTest();
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[1].icon, ui::BoxIcon::Critical);
    EXPECT_EQ(boxes.shown[1].title, QStringLiteral("Connection Test failed"));
    // Testing is not the same as OK: the dialog must not be accepted by it.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TESSEL_ON_BOTH_DATABASES(DatabaseConnectionTest);

} // namespace
} // namespace tessel::test
