// The user editor: the checks of OK with their messages, the password hash
// the POP3 server compares, stored users and the groups tab, on both
// databases.
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/data/dbfixture.h"
#include "manager/directory/directoryfixture.h"
#include "drawbox/pop3/maildropstore.h"
#include "drawbox/pop3/pop3dialogue.h"
#include "manager/directory/userdialog.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using directory::UserDialog;

// The replies of a POP3 dialogue, failed logons included.
class ReplyLog : public Pop3Dialogue::Connection {
public:
    void Reply(const QString& text) override { replies.append(text); }
    void WriteLog(qint32, const QString&) override {}
    bool Yield() override { return true; }
    // Stores the text at once instead of waiting. A refused logon therefore costs the test no
    // delay, and its reply stands in order with the others.
    void ReplyAfterPause(const QString& text) override { replies.append(text); }
    QStringList replies;
};

// The last reply of the POP3 server to USER and PASS.
QString pop3Logon(const QString& logonName, const QString& password)
{
    // Plays a whole logon against the stored users, so a test can check that what the editor wrote
    // is what the server accepts.
    ReplyLog connection;
    const std::unique_ptr<MailDropStore> store = DataHandlerMailDropStore::Create();
    Pop3Dialogue::Settings settings;
    settings.HostName = QStringLiteral("host.example.org");
    settings.SessionID = QStringLiteral("S1");
    // This must be the salt that went into the stored hash. With another one the right password
    // would be refused.
    settings.Salt = cryptosettings::PasswordSalt();
    Pop3Dialogue dialogue(connection, *store, settings);
    // The order follows the protocol: the greeting, then USER, then PASS, whose reply is the one
    // returned.
    dialogue.Greet();
    dialogue.HandleLine(QStringLiteral("USER ") + logonName);
    dialogue.HandleLine(QStringLiteral("PASS ") + password);
    // If nothing was replied the index is -1, and value() then gives an empty string. The caller's
    // prefix check fails instead of reading out of range.
    return connection.replies.value(connection.replies.size() - 1);
}

// Seeds one gateway user (carol, type 0), one SMS user (dave, type 1) and the group Ops with dave
// as its member. The refusal tests collide with exactly these names, addresses, numbers and the
// alias, so changing a seeded value means changing their tables too.
class UserEditorTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // OLDHASH is only a marker: a test can tell from it whether saving rewrote the password
        // column.
        exec(QStringLiteral("INSERT INTO Users (UserID, UserName, DisplayName, Email, LogonName, UserPassword, "
                            "POP3User, UserType) VALUES ('AAAA', 'carol', 'Carol', 'carol@example.org', 'carol', "
                            "'OLDHASH', 1, 0)"));
        exec(QStringLiteral("INSERT INTO Users (UserID, UserName, DisplayName, Email, Mobile, POP3User, UserType) "
                            "VALUES ('BBBB', 'dave', 'Dave', 'dave@example.org', '447700900002', 1, 1)"));
        exec(QStringLiteral("INSERT INTO Groups (GroupID, GroupName, Alias, Description, GroupType) "
                            "VALUES ('G1', 'Ops', 'ops', 'Operations', 1)"));
        exec(QStringLiteral("INSERT INTO UsersGroups (UserID, GroupID) VALUES ('BBBB', 'G1')"));
    }

    // The dialog loads a stored user by RecID. The inserts above leave that column to the
    // database, so it is looked up through the fixed UserID.
    qint64 recIdOf(const char* userId)
    {
        return scalar(QStringLiteral("SELECT RecID FROM Users WHERE UserID = '%1'").arg(QString::fromLatin1(userId)))
            .toLongLong();
    }

    // A new gateway user with acceptable values.
    static void fillGateway(UserDialog& dialog)
    {
        // Tests call this after refreshForm() and then change single fields, so that the field
        // under test is the only thing wrong with the form.
        control(&dialog, "txtUserName")->setText(QStringLiteral("erin"));
        control(&dialog, "txtDisplayName")->setText(QStringLiteral("Erin"));
        control(&dialog, "txtEmail")->setText(QStringLiteral("erin@example.org"));
        control(&dialog, "txtLogonName")->setText(QStringLiteral("erin"));
        control(&dialog, "txtPassword1")->setText(QStringLiteral("s3cret"));
        control(&dialog, "txtPassword2")->setText(QStringLiteral("s3cret"));
    }

    // Shared by all dialogs of one test and not emptied between them, which is why the loops below
    // clear it before they count boxes.
    RecordingBoxes boxes;
};

TEST_P(UserEditorTest, NewGatewayUserIsWrittenWithThePop3Hash)
{
    UserDialog dialog(boxes);
    // A RecID of 0 asks for a new user. The second argument is the user type: 0 for gateway, 1 for
    // SMS.
    dialog.refreshForm(0, 0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Gateway user"));
    EXPECT_TRUE(control<QCheckBox>(&dialog, "chkPOP3User")->isChecked());
    EXPECT_FALSE(control<QTabWidget>(&dialog, "SSTab1")->isTabEnabled(1));
    fillGateway(dialog);
    if (isSQLite())
        saveSnapshot(&dialog, QStringLiteral("frmUsers"));
    dialog.clickOk();
    // A refused save shows a box, so the failure message prints its text, and the test stops
    // before reading a row that was not written.
    ASSERT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QString userId = scalar(QStringLiteral("SELECT UserID FROM Users WHERE UserName = 'erin'")).toString();
    // The ID is part of the hashed text, so the row must carry the same ID that the model used.
    EXPECT_EQ(userId, dialog.model().userId());
    EXPECT_EQ(userId.size(), 32);
    // The hash covers the password, the user ID and the salt, in that order. Equal passwords of
    // two users thus give different hashes, and a stored password stops working if its user's ID
    // changes.
    EXPECT_EQ(scalar(QStringLiteral("SELECT UserPassword FROM Users WHERE UserName = 'erin'")).toString(),
              modCryptoFunctions::HashString(QStringLiteral("s3cret") + userId + cryptosettings::PasswordSalt()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT POP3User FROM Users WHERE UserName = 'erin'")).toInt(), 1);
    // The POP3 server takes the password the editor stored, and no other.
    EXPECT_TRUE(pop3Logon(QStringLiteral("erin"), QStringLiteral("s3cret")).startsWith(QLatin1String("+OK")));
    // Only the case of the first letter differs, which shows that the password is compared
    // case-sensitively, unlike the logon name in the table below.
    EXPECT_TRUE(pop3Logon(QStringLiteral("erin"), QStringLiteral("S3cret")).startsWith(QLatin1String("-ERR")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT LogonName FROM Users WHERE UserName = 'erin'")).toString(),
              QStringLiteral("erin"));
}

TEST_P(UserEditorTest, BadInputNamesTheFieldAndWritesNothing)
{
    // One refusal per row: the value goes into the named field of an otherwise valid form, and the
    // title and text must match the box exactly.
    struct Case {
        const char* field;
        const char* value;
        const char* title;
        const char* text;
        const char* focus; // "" keeps the focus
    };
    const Case cases[] = {
        {"txtLogonName", "CAROL", "Please enter a different logon name",
         "This logon name is already assigned to user 'carol'", "txtLogonName"},
        {"txtUserName", "Carol", "Please enter a different username", "A user already exists with this name",
         "txtUserName"},
        {"txtEmail", "Carol@Example.org", "Please enter a different e-mail address",
         "This e-mail address is already assigned to user 'carol'", "txtEmail"},
        {"txtEmail", "not an address", "Invalid entry", "Please enter a valid e-mail address", "txtEmail"},
        {"txtEmail", "OPS@example.org", "Please use a different e-mail address",
         "The name component of the e-mail address is already used by the group 'Ops' as an alias", "txtEmail"},
        {"txtPassword1", "line\nfeed", "Invalid entry", "The password cannot contain a line break", "txtPassword1"},
        {"txtPassword1", "Kennwort→1", "Invalid entry",
         "The password holds characters that cannot be stored: → (U+2192). Passwords are kept in the Windows-1252 "
         "character set; use its letters, digits and signs only.",
         "txtPassword1"},
        {"txtPassword1", "123456789012345678901234567890123456789012345678901", "Password too long",
         "The password length cannot exceed 50 characters", ""},
        {"txtPassword2", "S3cret", "Passwords do not match", "Please re-enter the password", ""},
        {"txtAlias", "two words", "Please enter a different alias",
         "An alias must be one word and cannot contain spaces", "txtAlias"},
        {"txtAlias", "a:b", "Please enter a different alias",
         "An alias is the name before the @ of a mail address: at most 64 characters, without @ < > ; : , \\ \" ( ) "
         "[ ] or control characters",
         "txtAlias"},
        {"txtDisplayName", "", "Unable to save information", "Please enter a Display Name", "txtDisplayName"},
        {"txtLogonName", "", "Please enter a logon name",
         "Without a Logon Name this POP3 user can never collect mail. Please enter one, or clear POP3 User on the "
         "Profile tab.",
         "txtLogonName"},
        {"txtLogonName", "  ", "Please enter a logon name",
         "Without a Logon Name this POP3 user can never collect mail. Please enter one, or clear POP3 User on the "
         "Profile tab.",
         "txtLogonName"},
    };
    // Taken once before the loop, as no row of the table may add a user.
    const qint64 before = rowCount(QStringLiteral("Users"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A new dialog for each row keeps the values and the state of one refusal out of the next.
        UserDialog dialog(boxes);
        dialog.refreshForm(0, 0);
        fillGateway(dialog);
        // The value is decoded as UTF-8 because one password holds an arrow, which Latin-1 cannot
        // express.
        QString value = QString::fromUtf8(c.value);
        // Both password fields get the value, so that the box is about the password itself and not
        // about a mismatch. The txtPassword2 row skips this and so provokes the mismatch.
        if (QLatin1String(c.field) == QLatin1String("txtPassword1"))
            control(&dialog, "txtPassword2")->setText(value);
        control(&dialog, c.field)->setText(value);
        // Emptied after the form is filled, so only boxes raised by OK count.
        boxes.shown.clear();
        dialog.clickOk();
        // Exactly one box: OK stops at the first failed check. The assertion also guards the index
        // 0 used below.
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Critical);
        EXPECT_EQ(boxes.shown[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(boxes.shown[0].text, QString::fromUtf8(c.text));
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(rowCount(QStringLiteral("Users")), before);
    }
}

// A gateway user who does not collect mail needs no logon name.
TEST_P(UserEditorTest, AGatewayUserWithoutPop3NeedsNoLogonName)
{
    UserDialog dialog(boxes);
    dialog.refreshForm(0, 0);
    fillGateway(dialog);
    // The same empty logon name is refused in the table above while POP3 User is ticked, so the
    // cleared tick alone makes the difference here.
    control(&dialog, "txtLogonName")->clear();
    control<QCheckBox>(&dialog, "chkPOP3User")->setChecked(false);
    dialog.clickOk();
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(scalar(QStringLiteral("SELECT POP3User FROM Users WHERE UserName = 'erin'")).toInt(), 0);
}

TEST_P(UserEditorTest, SmsUserNumberMustBeDigitsAndUnique)
{
    struct Case {
        const char* mobile;
        const char* text; // "" when written
    };
    // The first number has a letter O among its digits, and the second is dave's. The last one is
    // accepted because its plus sign makes it a different text from dave's number. It has to stay
    // last: it writes frank, and the rows before it expect no such user.
    const Case cases[] = {
        {"44770O900003", "Please enter a valid mobile number"},
        {"447700900002", "This mobile number is already assigned to user 'dave'"},
        {"", "Please enter a valid mobile number for this user"},
        {"+447700900002", ""}, // numbers are compared exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mobile);
        boxes.shown.clear();
        UserDialog dialog(boxes);
        dialog.refreshForm(0, 1);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New SMS user"));
        control(&dialog, "txtUserName")->setText(QStringLiteral("frank"));
        control(&dialog, "txtEmail")->setText(QStringLiteral("frank@example.org"));
        control(&dialog, "txtMobile")->setText(QString::fromLatin1(c.mobile));
        QLineEdit* display = control(&dialog, "txtDisplayName");
        // Entering the empty display name fills it from the user name, so txtUserName must be set
        // before this call.
        enter(display);
        EXPECT_EQ(display->text(), QStringLiteral("frank - Mobile"));
        dialog.clickOk();
        // A save without a box is read as an empty text, which matches the "" in the table. The
        // assertion covers refusals and the success alike.
        EXPECT_EQ(boxes.shown.isEmpty() ? QString() : boxes.shown[0].text, QString::fromLatin1(c.text));
        // The first character of the text decides: it is zero for "", and then one stored row is
        // expected, otherwise none.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Users WHERE UserName = 'frank'")).toInt(),
                  *c.text ? 0 : 1);
    }
    // The row read here comes from the last case, the only one that was saved.
    EXPECT_EQ(scalar(QStringLiteral("SELECT POP3User FROM Users WHERE UserName = 'frank'")).toInt(), 0);
}

TEST_P(UserEditorTest, StoredUserKeepsAnUnchangedPasswordAndRefusesAnEmptyOne)
{
    {
        UserDialog dialog(boxes);
        dialog.refreshForm(recIdOf("AAAA"), 0);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Gateway User Properties"));
        EXPECT_EQ(control<QLabel>(&dialog, "lblUserName")->text(), QStringLiteral("carol"));
        // A hash cannot be turned back into the password, so the field shows a fixed placeholder.
        // Saving with the placeholder still in place leaves the stored hash alone, as the OLDHASH
        // check below shows.
        EXPECT_EQ(control(&dialog, "txtPassword1")->text(), directory::kUnchangedPassword);
        control(&dialog, "txtPassword1")->clear();
        control(&dialog, "txtPassword2")->clear();
        dialog.clickOk();
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Please supply a valid password"));
        // The refusal puts the placeholder back, so the next OK in the same dialog succeeds
        // without a password being typed.
        EXPECT_EQ(control(&dialog, "txtPassword1")->text(), directory::kUnchangedPassword);
        // 300 characters go in and 255 are stored: a long description is cut, not refused.
        control(&dialog, "txtDescription")->setText(QString(300, QLatin1Char('d')));
        dialog.clickOk();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT UserPassword FROM Users WHERE UserID = 'AAAA'")).toString(),
              QStringLiteral("OLDHASH"));
    // For a stored user the name appears in a label, and saving the other fields must not blank or
    // change it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT UserName FROM Users WHERE UserID = 'AAAA'")).toString(),
              QStringLiteral("carol"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT length(Description) FROM Users WHERE UserID = 'AAAA'")).toInt(), 255);

    UserDialog dialog(boxes);
    dialog.refreshForm(recIdOf("AAAA"), 0);
    control(&dialog, "txtPassword1")->setText(QStringLiteral("new one"));
    control(&dialog, "txtPassword2")->setText(QStringLiteral("new one"));
    dialog.clickOk();
    // The password "new one" and the user ID AAAA run together as "new oneAAAA", with the salt
    // after them, in the same order as for a new user.
    EXPECT_EQ(scalar(QStringLiteral("SELECT UserPassword FROM Users WHERE UserID = 'AAAA'")).toString(),
              modCryptoFunctions::HashString(QStringLiteral("new oneAAAA") + cryptosettings::PasswordSalt()));
}

// A password of the longest length is taken; one character more was refused above.
TEST_P(UserEditorTest, APasswordOfTheLongestLengthIsTaken)
{
    UserDialog dialog(boxes);
    dialog.refreshForm(0, 0);
    fillGateway(dialog);
    // The length comes from the constant, while the refused password in the table above is a
    // literal of 51 characters. If the limit changes, that literal and its message must change
    // with it.
    const QString longest(directory::kMaxPasswordLength, QLatin1Char('p'));
    control(&dialog, "txtPassword1")->setText(longest);
    control(&dialog, "txtPassword2")->setText(longest);
    dialog.clickOk();
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The number and the address are checked on OK: leaving the field, Cancel
// and Escape raise no box, during or after the dialog.
TEST_P(UserEditorTest, ABadNumberIsCheckedOnOkOnly)
{
    // Goes through the same bad input once per way of leaving the dialog, and only OK may
    // complain.
    for (const char* closer : {"cancel", "escape", "ok"}) {
        SCOPED_TRACE(closer);
        boxes.shown.clear();
        UserDialog dialog(boxes);
        dialog.refreshForm(0, 1);
        // The steps below depend on real focus changes, which need a shown and active window.
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        EXPECT_EQ(dialog.focusWidget(), control(&dialog, "txtUserName")) << "the first field takes the keys";
        control(&dialog, "txtUserName")->setText(QStringLiteral("frank"));
        control(&dialog, "txtDisplayName")->setText(QStringLiteral("Frank"));
        // The address is bad as well as the number, and OK reports the address, so it is checked
        // before the number.
        control(&dialog, "txtEmail")->setText(QStringLiteral("not an address"));
        QLineEdit* mobile = control(&dialog, "txtMobile");
        mobile->setFocus();
        // Typed key by key because setText() does not emit the signals that come with a user's
        // edits.
        QTest::keyClicks(mobile, QStringLiteral("12x"));
        // From here the focus leaves the number and then the address, so each bad field has been
        // left before the dialog closes. It ends on the number, where the closing key is sent.
        control(&dialog, "txtDepartment")->setFocus(); // leaving it
        control(&dialog, "txtEmail")->setFocus();
        control(&dialog, "txtDepartment")->setFocus();
        mobile->setFocus();
        if (QLatin1String(closer) == QLatin1String("cancel"))
            control<QPushButton>(&dialog, "cmdCancel")->click();
        else if (QLatin1String(closer) == QLatin1String("escape"))
            QTest::keyClick(mobile, Qt::Key_Escape);
        else
            QTest::keyClick(mobile, Qt::Key_Return);
        // Handles events still queued after closing, so that a box raised late is recorded before
        // the checks.
        QCoreApplication::processEvents();
        if (QLatin1String(closer) == QLatin1String("ok")) {
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Please enter a valid e-mail address"));
            // A refused OK keeps the dialog open, so the input can be corrected.
            EXPECT_TRUE(dialog.isVisible());
        } else {
            EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_FALSE(dialog.isVisible());
        }
    }
    // None of the three ways out may have stored frank.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Users WHERE UserName = 'frank'")).toInt(), 0);
}

// Properties of a stored user says whose record it is; Enter presses OK.
TEST_P(UserEditorTest, StoredUserShowsItsNameAndEnterSaves)
{
    UserDialog dialog(boxes);
    dialog.refreshForm(recIdOf("BBBB"), 1);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // A Qt widget counts as visible only once its window is shown, so this check has to follow
    // show().
    EXPECT_TRUE(control<QLabel>(&dialog, "lblUserName")->isVisible());
    EXPECT_EQ(control<QLabel>(&dialog, "lblUserName")->text(), QStringLiteral("dave"));
    // The name of a stored user is a label, so the first field to take the keys is the display
    // name, not txtUserName as for a new user.
    EXPECT_EQ(dialog.focusWidget(), control(&dialog, "txtDisplayName"));
    if (isSQLite())
        saveSnapshot(&dialog, QStringLiteral("frmUsers-stored"));
    // End clears any selection and puts the cursor behind "Dave", so the typed " Jones" is
    // appended and does not replace the name.
    QTest::keyClick(dialog.focusWidget(), Qt::Key_End);
    QTest::keyClicks(dialog.focusWidget(), QStringLiteral(" Jones"));
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(scalar(QStringLiteral("SELECT DisplayName FROM Users WHERE UserID = 'BBBB'")).toString(),
              QStringLiteral("Dave Jones"));
}

TEST_P(UserEditorTest, SmsUserGroupsTabRemovesAtOnceAndOpensTheMembershipEditor)
{
    // Created before addGroups() so that the opening below is caught.
    MembershipOpenings openings;
    UserDialog dialog(boxes);
    dialog.refreshForm(recIdOf("BBBB"), 1);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("SMS User Properties"));
    EXPECT_FALSE(control<QTabWidget>(&dialog, "SSTab1")->isTabEnabled(2));
    auto* groups = control<QTreeWidget>(&dialog, "lstGroups");
    ASSERT_EQ(groups->topLevelItemCount(), 1);
    EXPECT_EQ(groups->topLevelItem(0)->text(0), QStringLiteral("Ops"));
    if (isSQLite()) {
        control<QTabWidget>(&dialog, "SSTab1")->setCurrentIndex(1);
        saveSnapshot(&dialog, QStringLiteral("frmUsers-sms"));
    }
    dialog.addGroups();
    // Kind 0 with a user ID is the direction in which the membership editor offers groups.
    openings.expectOne(0, "UserID", "BBBB");

    // The helper gets the removal and the row count as callables, so it can trigger the one and
    // read the other when it needs to.
    expectRemovedAtOnce(
        &dialog, boxes, "lstGroups", [&dialog] { dialog.removeGroup(); },
        [this] { return rowCount(QStringLiteral("UsersGroups")); });
    // Cancel comes after the removal, and the count of 0 shows that it does not bring the link
    // back.
    dialog.clickCancel();
    EXPECT_EQ(rowCount(QStringLiteral("UsersGroups")), 0);
}

TESSEL_ON_BOTH_DATABASES(UserEditorTest);

} // namespace
} // namespace tessel::test
