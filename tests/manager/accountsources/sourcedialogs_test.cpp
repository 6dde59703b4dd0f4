// The three account source dialogs: what a fresh installation shows, the
// password boxes, the refusals of OK and Test, what OK stores, and the test
// button's outcome against real servers, in words.
#include "../installsettings/settingsfixture.h"
#include "accounts/support/odbcsource.h"
#include "accounts/support/slapdserver.h"
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "drawbox/serverhandler/loopclient.h"
#include "manager/accountsources/sourcedialog.h"
#include "ui/dialogregistry.h"
#include "ui/support/guienv.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace tessel::test {
namespace {

using accountsources::Exchange2000Dialog;
using accountsources::Exchange55Dialog;
using accountsources::NotesDialog;
using accountsources::PasswordBoxes;

// The section the tests seed through store() before a dialog is built and read back through
// stored() after OK. A value that nothing has written is expected to read as <absent>, which is
// how the tests prove that a refusal or a connection test left the settings alone.
const QString kAccounts = QStringLiteral("Accounts");

// Reads the stored cipher text and decrypts it under the same storage key the dialogs' values are
// kept with, so a password can be compared as plain text.
QString decrypted(const QString& name)
{
    return modCryptoFunctions::DecryptString(stored(kAccounts, name), cryptosettings::StorageKey());
}

// The last box: its title and text.
QString lastBox(const RecordingBoxes& boxes)
{
    // QList::last() must not be called on an empty list, so no box yet gives an empty string.
    // Title and text are joined as "Invalid entry | Please enter ...", which lets one comparison
    // cover both.
    return boxes.shown.isEmpty() ? QString() : boxes.shown.last().title + QStringLiteral(" | ") + boxes.shown.last().text;
}

// One dialog is taken from its first showing through each refusal to a successful save, and a
// second one then reads what was saved. The steps depend on their order: every field a step fills
// stays filled, so the next OK gets as far as the next check.
TEST(Exchange2000Dialog, FreshDialogPasswordsAndSave)
{
    GuiHome home;
    RecordingBoxes boxes;
    Exchange2000Dialog dialog(boxes);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("LDAP Directory with Containers Connector Properties"));
    EXPECT_TRUE(control(&dialog, "txtADServer")->text().isEmpty());
    EXPECT_EQ(control(&dialog, "txtContExUsers")->text(), QStringLiteral("CN=Users"));
    EXPECT_EQ(control(&dialog, "txtContSMSUsers")->text(), QStringLiteral("OU=SMSUsers"));
    EXPECT_FALSE(control(&dialog, "txtContExUsers")->isEnabled());
    EXPECT_FALSE(control(&dialog, "txtContSMSUsers")->isEnabled());
    EXPECT_TRUE(control<QRadioButton>(&dialog, "optExUserContType0")->isChecked());
    // The mask stands in both boxes although nothing is stored yet, so seeing it does not tell
    // whether a password exists.
    EXPECT_EQ(control(&dialog, "txtPassword")->text(), PasswordBoxes::kMask);
    EXPECT_EQ(control(&dialog, "txtConfirmPassword")->text(), PasswordBoxes::kMask);
    saveSnapshot(&dialog, QStringLiteral("frmAcctEX2K"));

    // Refusals in order, each on its field.
    const struct {
        // Each row fills one field, presses OK and expects the complaint about the next field
        // still missing. With the server name given, for example, OK goes on to ask for the ADs
        // path.
        const char* field;
        const char* text;
        const char* refusal;
    } steps[] = {
        {"", "", "Invalid entry | Please enter a valid Host name or IP address"},
        {"txtADServer", "dir.corp.example", "Invalid entry | Please enter a valid ADs path"},
        {"txtADsPath", "DC=corp,DC=example", "Invalid entry | Please enter a valid user name"},
    };
    for (const auto& step : steps) {
        // The first row has an empty field name, so its first character is the terminator and no
        // control is looked up: OK is pressed on the untouched dialog.
        if (*step.field)
            control(&dialog, step.field)->setText(QString::fromLatin1(step.text));
        dialog.clickOk();
        EXPECT_EQ(lastBox(boxes), QString::fromLatin1(step.refusal));
    }
    // Choosing the second container type is what enables the container box, which was disabled
    // when the dialog opened.
    control<QRadioButton>(&dialog, "optSMSUserContType1")->setChecked(true);
    EXPECT_TRUE(control(&dialog, "txtContSMSUsers")->isEnabled());
    control(&dialog, "txtContSMSUsers")->clear();
    // With the user name filled in, the emptied container name is what remains for OK to refuse.
    control(&dialog, "txtUserName")->setText(QStringLiteral("admin@corp.example"));
    dialog.clickOk();
    EXPECT_EQ(lastBox(boxes), QStringLiteral("Invalid entry | Please enter a valid container name"));
    control(&dialog, "txtContSMSUsers")->setText(QStringLiteral("OU=Mobiles"));

    // Only the first box is changed. The confirmation still holds the mask, so the two differ.
    control(&dialog, "txtPassword")->setText(QStringLiteral("s3cret"));
    dialog.clickOk();
    EXPECT_EQ(lastBox(boxes), QStringLiteral("Passwords do not match | Please re-enter the password"));
    EXPECT_TRUE(dialog.isVisible() || dialog.result() != QDialog::Accepted);
    // Encrypted, a character outside Windows-1252 would be stored as '?'.
    for (const char* box : {"txtPassword", "txtConfirmPassword"})
        control(&dialog, box)->setText(QStringLiteral("s3cret✓"));
    // Both boxes hold the same text again, so the comparison passes and the check of the
    // characters is reached. The check mark has no code in Windows-1252.
    dialog.clickOk();
    EXPECT_TRUE(lastBox(boxes).startsWith(
        QStringLiteral("Invalid entry | The password holds characters that cannot be stored: ✓ (U+2713).")))
        << lastBox(boxes).toStdString();
    // The refusal comes before anything is written; no damaged password may be left behind.
    EXPECT_EQ(stored(kAccounts, QStringLiteral("E2KAuthPswd")), QStringLiteral("<absent>"));
    control(&dialog, "txtPassword")->setText(QStringLiteral("s3cret"));
    control(&dialog, "txtConfirmPassword")->setText(QStringLiteral("s3cret"));
    // lastBox() would still return the earlier refusal after a successful OK, so success is shown
    // by the number of boxes staying the same.
    const qsizetype before = boxes.shown.size();
    dialog.clickOk();
    EXPECT_EQ(boxes.shown.size(), before);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(stored(kAccounts, QStringLiteral("E2KServer")), QStringLiteral("dir.corp.example"));
    EXPECT_EQ(stored(kAccounts, QStringLiteral("E2KSMSUsersContType")), QStringLiteral("1"));
    EXPECT_EQ(stored(kAccounts, QStringLiteral("E2KContSMSUsers")), QStringLiteral("OU=Mobiles"));
    EXPECT_EQ(stored(kAccounts, QStringLiteral("E2KExUsersContType")), QStringLiteral("0"));
    // This line alone would also pass if nothing had been stored. Together with the decryption
    // below it proves that the password is there, encrypted and recoverable.
    EXPECT_NE(stored(kAccounts, QStringLiteral("E2KAuthPswd")), QStringLiteral("s3cret")) << "never in the clear";
    EXPECT_EQ(decrypted(QStringLiteral("E2KAuthPswd")), QStringLiteral("s3cret"));

    // Opened again: the mask, and OK keeps the stored password.
    Exchange2000Dialog again(boxes);
    // The second dialog shows the mask in place of the stored password. If OK took the box at its
    // word, it would encrypt the mask over "s3cret".
    EXPECT_EQ(control(&again, "txtPassword")->text(), PasswordBoxes::kMask);
    EXPECT_TRUE(control<QRadioButton>(&again, "optSMSUserContType1")->isChecked());
    again.clickOk();
    EXPECT_EQ(decrypted(QStringLiteral("E2KAuthPswd")), QStringLiteral("s3cret"));
}

// Drives the password logic without a dialog: load() takes the stored cipher text, edited() gets
// each successive text of the box, and cipherToSave() offers a value only when the edits count as
// a change.
TEST(PasswordBoxes, OnlyATypedPasswordIsStoredAgain)
{
    GuiHome home;
    const struct {
        const char* what;
        QStringList edits; // successive texts of the password box
        // Stays true once something has been typed: "x" followed by deletion is a change to an
        // empty password, while emptying the loaded mask in one step is not.
        bool changed;
        // The plain password held after the edits. It can differ from the stored one without being
        // saved: emptied in one step it is "", yet changed is false.
        const char* hidden;
    } cases[] = {
        {"untouched", {}, false, "old"},
        {"the mask typed", {PasswordBoxes::kMask}, false, "old"},
        {"emptied in one step", {QString()}, false, ""},
        {"typed then deleted", {QStringLiteral("x"), QString()}, true, ""},
        {"new", {QStringLiteral("new")}, true, "new"},
    };
    const QString cipher = modCryptoFunctions::EncryptString(QStringLiteral("old"), cryptosettings::StorageKey());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for every case, because the changed flag and the hidden password carry over
        // from one edit to the next.
        PasswordBoxes boxes;
        boxes.load(cipher);
        for (const QString& text : c.edits)
            boxes.edited(text);
        EXPECT_EQ(boxes.changed, c.changed);
        EXPECT_EQ(boxes.hidden, QString::fromLatin1(c.hidden));
        // An empty optional means there is nothing to write, which is how an untouched password
        // survives OK.
        EXPECT_EQ(boxes.cipherToSave().has_value(), c.changed);
    }
}

// Switches from access with a user name to access without one, and checks that the second needs no
// credentials and leaves the password unwritten.
TEST(Exchange55Dialog, AccessOptionsAndSave)
{
    GuiHome home;
    RecordingBoxes boxes;
    // Must be stored before the dialog is built, since the option is expected to be selected as
    // soon as the constructor returns.
    store(kAccounts, QStringLiteral("E55AuthOpt"), QStringLiteral("1"));
    {
        Exchange55Dialog dialog(boxes);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("LDAP Directory Connector Properties"));
        EXPECT_TRUE(control<QRadioButton>(&dialog, "optAuthOption1")->isChecked());
        EXPECT_TRUE(control(&dialog, "txtUserName")->isEnabled());
        control(&dialog, "txtServerName")->setText(QStringLiteral("ex55.corp.example"));
        dialog.clickOk();
        EXPECT_EQ(lastBox(boxes), QStringLiteral("Invalid entry | Please enter a valid user name"));
        control(&dialog, "txtUserName")->setText(QStringLiteral("reader"));
        // Option 0 disables the credentials but does not clear them: "reader", typed just before,
        // is still stored by OK below.
        control<QRadioButton>(&dialog, "optAuthOption0")->setChecked(true);
        EXPECT_FALSE(control(&dialog, "txtUserName")->isEnabled());
        EXPECT_FALSE(control(&dialog, "txtPassword")->isEnabled());
        saveSnapshot(&dialog, QStringLiteral("frmAcctEX55"));
        dialog.clickOk();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(stored(kAccounts, QStringLiteral("E55AuthOpt")), QStringLiteral("0"));
    EXPECT_EQ(stored(kAccounts, QStringLiteral("E55AuthUserName")), QStringLiteral("reader"));
    // The password boxes were never edited, so OK writes no password at all, not even an encrypted
    // mask.
    EXPECT_EQ(stored(kAccounts, QStringLiteral("E55AuthPswd")), QStringLiteral("<absent>"));
}

// The seeded SMS values differ from what the dialog shows, so the checks after OK can tell a value
// that was overwritten from one that was kept.
TEST(NotesDialog, FreshDialogAndTheHiddenSmsValuesFollowOk)
{
    GuiHome home;
    RecordingBoxes boxes;
    store(kAccounts, QStringLiteral("LNSMSODBC"), QStringLiteral("OldSource"));
    // R6 is stored, yet the dialog opens with R5 selected and OK writes R5 over it.
    store(kAccounts, QStringLiteral("LNDominoVersion"), QStringLiteral("R6"));
    store(kAccounts, QStringLiteral("LocationFilter"), QStringLiteral("Leeds"));
    NotesDialog dialog(boxes);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ODBC Data Source Connector Properties"));
    EXPECT_TRUE(control<QRadioButton>(&dialog, "optVerR5")->isChecked());
    EXPECT_EQ(control(&dialog, "txtLNEmailODBC")->text(), QStringLiteral("NotesUsers"));
    EXPECT_EQ(control(&dialog, "txtLNEmailView")->text(), QStringLiteral("Person"));
    // isVisibleTo() tells whether the box would show if the dialog did. isVisible() would be false
    // for every control of a dialog that is not on the screen.
    EXPECT_FALSE(control(&dialog, "txtLNSMSODBC")->isVisibleTo(&dialog));
    saveSnapshot(&dialog, QStringLiteral("frmAcctNotes"));
    control(&dialog, "txtLNEmailView")->clear();
    dialog.clickOk();
    EXPECT_EQ(lastBox(boxes), QStringLiteral("Invalid entry | Please enter a valid Public address book view"));
    control(&dialog, "txtLNEmailView")->setText(QStringLiteral("People"));
    control(&dialog, "txtLNEmailODBC")->setText(QStringLiteral("CorpPeople"));
    dialog.clickOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The hidden SMS source and view take the texts of the visible e-mail boxes: OldSource gives
    // way to CorpPeople, and the view becomes People.
    EXPECT_EQ(stored(kAccounts, QStringLiteral("LNSMSODBC")), QStringLiteral("CorpPeople"));
    EXPECT_EQ(stored(kAccounts, QStringLiteral("LNSMSView")), QStringLiteral("People"));
    EXPECT_EQ(stored(kAccounts, QStringLiteral("LNDominoVersion")), QStringLiteral("R5"));
    // OK must leave this value of the same section as it was.
    EXPECT_EQ(stored(kAccounts, QStringLiteral("LocationFilter")), QStringLiteral("Leeds"));
}

// Runs the Test button of all three dialogs against live services: a local slapd with one entry
// for the two LDAP dialogs, then an ODBC source for the Notes dialog. The boxes are compared in
// words because the operator sees nothing else of the outcome.
TEST(SourceDialogTests, TestButtonsReportEachOutcomeInWords)
{
    GuiHome home;
    SlapdServer slapd;
    ASSERT_TRUE(slapd.Start({{QStringLiteral("ann"), QStringLiteral("Ann Smith"), QStringLiteral("ann@corp.example"),
                              QStringLiteral("447700900123")}}))
        << slapd.problem().toStdString();
    const QString server = QStringLiteral("127.0.0.1:%1").arg(slapd.port());
    // Nothing is started on this port, so a connection to it fails at once as unreachable.
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(FreePort(30000));
    // Success carries the application's display name as its title, while a failure has a title of
    // its own.
    const QString succeeded = QGuiApplication::applicationDisplayName() + QStringLiteral(" | Connection Test Succeeded");
    const struct {
        const char* what;
        // A key rather than an address: "up" selects the running server, anything else the closed
        // port.
        const char* server;
        QString path;
        QString password;
        QString expected; // the box, or its start
    } cases[] = {
        {"success", "up", SlapdServer::kSuffix, SlapdServer::kAdminPassword, succeeded},
        {"wrong password", "up", SlapdServer::kSuffix, QStringLiteral("wrong"),
         QStringLiteral("Connection Test Failed | Reason: Invalid credentials")},
        {"unreachable", "closed", SlapdServer::kSuffix, SlapdServer::kAdminPassword,
         QStringLiteral("Connection Test Failed | Reason: Can't contact LDAP server")},
        {"missing base", "up", QStringLiteral("dc=nowhere,dc=example"), SlapdServer::kAdminPassword,
         QStringLiteral("Connection Test Failed | Reason: No such object")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A recorder and a dialog for each case, so that a Test which shows no box cannot pass on
        // the box of the case before.
        RecordingBoxes boxes;
        Exchange2000Dialog dialog(boxes);
        control(&dialog, "txtADServer")->setText(QByteArray(c.server) == "up" ? server : closed);
        control(&dialog, "txtADsPath")->setText(c.path);
        control(&dialog, "txtUserName")->setText(SlapdServer::kAdmin);
        // Both boxes get the same text, so the outcome comes from the server and not from a
        // mismatch between them.
        control(&dialog, "txtPassword")->setText(c.password);
        control(&dialog, "txtConfirmPassword")->setText(c.password);
        dialog.clickTest();
        EXPECT_TRUE(lastBox(boxes).startsWith(c.expected)) << lastBox(boxes).toStdString();
        // Test works with what is typed in the dialog and must not store it, even when the
        // connection succeeds.
        EXPECT_EQ(stored(kAccounts, QStringLiteral("E2KServer")), QStringLiteral("<absent>")) << "a test saves nothing";
    }

    RecordingBoxes boxes;
    Exchange55Dialog ex55(boxes);
    control(&ex55, "txtServerName")->setText(server);
    // No user name or password has been entered, so this success depends on the server answering
    // an anonymous query.
    ex55.clickTest();
    EXPECT_EQ(lastBox(boxes), succeeded) << "anonymous query";
    // The same dialog and server now fail, which shows that the option makes Test use the typed
    // credentials.
    control<QRadioButton>(&ex55, "optAuthOption1")->setChecked(true);
    control(&ex55, "txtUserName")->setText(SlapdServer::kAdmin);
    control(&ex55, "txtPassword")->setText(QStringLiteral("wrong"));
    control(&ex55, "txtConfirmPassword")->setText(QStringLiteral("wrong"));
    ex55.clickTest();
    EXPECT_TRUE(lastBox(boxes).startsWith(QStringLiteral("Connection Test Failed | Reason: Invalid credentials")))
        << lastBox(boxes).toStdString();

    OdbcSource source(QStringLiteral("CorpPeople"));
    QString problem;
    // The view is called Person, the name the dialog proposes, so the first Test below needs only
    // the source filled in.
    ASSERT_TRUE(source.Execute(QStringLiteral("CREATE TABLE people (FirstName, LastName, ShortName, MailAddress, "
                                              "CellPhoneNumber, Department); CREATE VIEW Person AS SELECT * FROM people;"),
                               &problem))
        << problem.toStdString();
    store(kAccounts, QStringLiteral("LNSMSODBC"), QStringLiteral("CorpPeople"));
    NotesDialog notes(boxes);
    control(&notes, "txtLNEmailODBC")->setText(QStringLiteral("CorpPeople"));
    notes.clickTest();
    EXPECT_EQ(lastBox(boxes), succeeded);
    // The same dialog is tested again with a view that does not exist, so Test has to read the box
    // anew at every press.
    control(&notes, "txtLNEmailView")->setText(QStringLiteral("Missing"));
    notes.clickTest();
    // The reason is the database's own wording, so only the fixed start and one telling phrase are
    // checked.
    EXPECT_TRUE(lastBox(boxes).startsWith(QStringLiteral("Connection Test Failed | Reason: ")));
    EXPECT_TRUE(lastBox(boxes).contains(QStringLiteral("no such table"))) << lastBox(boxes).toStdString();
}

// Looks up the three ids after registerDialogs() has run; no dialog is built here. The ids are the
// keys the registry finds the dialogs by, so renaming one breaks whoever opens it.
TEST(SourceDialogRegistration, TheListOpensEachDialogById)
{
    GuiHome home;
    accountsources::registerDialogs();
    for (const char* id : {"frmAcctEX2K", "frmAcctEX55", "frmAcctNotes"})
        EXPECT_TRUE(ui::DialogRegistry::instance().isRegistered(QString::fromLatin1(id))) << id;
}

} // namespace
} // namespace tessel::test
