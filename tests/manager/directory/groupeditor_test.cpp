// The group editor: the checks of OK with their messages, the alias
// proposal, stored groups and their members, on both databases.
#include "common/data/dbfixture.h"
#include "dropbay/server/smtpdialogue.h"
#include "manager/directory/directoryfixture.h"
#include "manager/directory/groupdialog.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using directory::GroupDialog;

// The whole message, which the refusals must match letter for letter. In the table below it
// answers a forbidden character, or, for the row made of nothing but the letter n, the length.
const char kAliasForm[] = "An alias is the name before the @ of a mail address: at most 64 characters, without @ < > ; : "
                          ", \\ \" ( ) [ ] or control characters";

// The gateway's mail server's answer to a client that sends to ADDRESS.
QString recipientReply(const QString& address)
{
    // Stands in for the network side of the dialogue and keeps each reply line. HandOver() has to
    // be defined, but the dialogue here ends at RCPT, before any message is sent.
    class Replies : public SmtpDialogue::Connection {
    public:
        QStringList lines;
        void Reply(const QString& text) override { lines << text; }
        void WriteLog(qint32, const QString&) override {}
        Outcome HandOver(const QString&, const QString&, const QString&) override { return Outcome::Stored; }
    } replies;
    SmtpDialogue::Settings settings;
    settings.LocalHostName = QStringLiteral("mx");
    // The same domain as in the address the test asks about.
    settings.MyDomain = QStringLiteral("example.org");
    settings.ClientAddress = QStringLiteral("127.0.0.1");
    SmtpDialogue dialogue(replies, settings);
    // The greeting comes first, then HELO, MAIL and RCPT in the order SMTP prescribes; a recipient
    // is not accepted without a sender before it.
    dialogue.Greet();
    for (const QString& line : {QStringLiteral("HELO client"), QStringLiteral("MAIL FROM:<a@x.test>"),
                                QStringLiteral("RCPT TO:<%1>").arg(address)})
        dialogue.HandleLine({line.toUtf8()});
    // The last reply answers RCPT. Had there been none, the index would be -1 and value() would
    // return an empty string, which fails the caller's check for "250 ".
    return replies.lines.value(replies.lines.size() - 1);
}

// Every test starts with the broadcast group Ops, alias "ops", and its one member ann, whose
// address begins with "sales". These are the names a new group can clash with. The tests drive a
// GroupDialog through its controls and then read the tables, so they check what was written and
// not just what the form shows.
class GroupEditorTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        exec(QStringLiteral("INSERT INTO Groups (GroupID, GroupName, Alias, Description, AllowBroadcast, GroupType) "
                            "VALUES ('G1', 'Ops', 'ops', 'Operations', 1, 1)"));
        exec(QStringLiteral("INSERT INTO Users (UserID, UserName, DisplayName, Email, Mobile, UserType) VALUES "
                            "('U1', 'ann', 'Ann', 'sales@example.org', '447700900001', 1)"));
        exec(QStringLiteral("INSERT INTO UsersGroups (UserID, GroupID) VALUES ('U1', 'G1')"));
    }

    qint64 opsRecId() { return scalar(QStringLiteral("SELECT RecID FROM Groups WHERE GroupID = 'G1'")).toLongLong(); }

    // Records the messages in place of showing them. It lives as long as the test, so a test that
    // presses OK more than once clears it in between.
    RecordingBoxes boxes;
};

TEST_P(GroupEditorTest, NewGroupProposesTheAliasAndIsWritten)
{
    GroupDialog dialog(boxes);
    // A RecID of 0 asks for a new group; any other value used here loads the stored one.
    dialog.refreshForm(0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Group"));
    EXPECT_FALSE(control<QPushButton>(&dialog, "cmdAdd")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(&dialog, "cmdRemove")->isEnabled());
    control(&dialog, "txtGroupName")->setText(QStringLiteral("Night Shift"));
    // The proposal is made when the alias box receives the focus, so a focus event is sent to it
    // without showing the window. "Night Shift" becomes "nightshift": lower case, without the
    // space.
    enter(control(&dialog, "txtAlias"));
    EXPECT_EQ(control(&dialog, "txtAlias")->text(), QStringLiteral("nightshift"));
    control<QCheckBox>(&dialog, "chkAllowBroadcast")->setChecked(true);
    // Longer than what is kept: the 300 characters are cut to 255 on saving, without a message.
    control(&dialog, "txtDescription")->setText(QString(300, QLatin1Char('n')));
    // The tests run once for each database, but one picture of the form is enough.
    if (isSQLite())
        saveSnapshot(&dialog, QStringLiteral("frmGroups"));
    dialog.clickOk();
    ASSERT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The editor makes up the new group's id itself, so it is taken from the model after OK. The
    // leading space separates the clause from the column list put before it.
    const QString where = QStringLiteral(" FROM Groups WHERE GroupID = '%1'").arg(dialog.model().groupId());
    EXPECT_EQ(scalar(QStringLiteral("SELECT GroupName") + where).toString(), QStringLiteral("Night Shift"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Alias") + where).toString(), QStringLiteral("nightshift"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT AllowBroadcast") + where).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT GroupType") + where).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT length(Description)") + where).toInt(), 255);
}

// Each row is entered into a new dialog and must produce exactly one box and no new group.
TEST_P(GroupEditorTest, RefusalsNameTheFieldAndWriteNothing)
{
    struct Case {
        const char* name;
        const char* alias;
        bool broadcast;
        const char* title;
        const char* text;
    };
    // The clashes ignore case: "OPS" meets the stored Ops both as a name and as an alias, and
    // "Sales" meets the part before the @ of ann's address. An empty alias is refused for a
    // broadcast group, while the one-word rule also holds without broadcast, as the row with the
    // tab shows.
    const Case cases[] = {
        {"", "x", false, "Unable to save information", "Please enter a Group Name"},
        {"Night", "", true, "Alias required for broadcast operation", "Please enter an alias for this group"},
        {"OPS", "other", false, "Please enter a different groupname", "A group already exists with this name"},
        {"Night", "OPS", false, "Please use a different alias", "This alias is already assigned to Group 'Ops'"},
        {"Night", "Sales", false, "Alias already taken",
         "SMS User 'ann' already uses the name 'Sales' as their e-mail address. \r\n\r\nPlease use a different name"},
        // Mail to the alias must get past the gateway's own mail server.
        {"Night", "two words!", true, "Please enter a different alias",
         "An alias must be one word and cannot contain spaces"},
        {"Night", "night\tshift", false, "Please enter a different alias",
         "An alias must be one word and cannot contain spaces"},
        {"Night", "night;shift", true, "Please enter a different alias", kAliasForm},
        {"Night", "night@shift", true, "Please enter a different alias", kAliasForm},
        {"Night", "<night>", true, "Please enter a different alias", kAliasForm},
        {"Night", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", true,
         "Please enter a different alias", kAliasForm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.shown.clear();
        GroupDialog dialog(boxes);
        dialog.refreshForm(0);
        control(&dialog, "txtGroupName")->setText(QString::fromLatin1(c.name));
        control(&dialog, "txtAlias")->setText(QString::fromLatin1(c.alias));
        control<QCheckBox>(&dialog, "chkAllowBroadcast")->setChecked(c.broadcast);
        dialog.clickOk();
        // An assertion rather than an expectation, because the lines below index the first box.
        // Exactly one also means that OK stops at the first check that fails.
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Critical);
        EXPECT_EQ(boxes.shown[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(boxes.shown[0].text, QString::fromLatin1(c.text));
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // The one row is the group from SetUp().
        EXPECT_EQ(rowCount(QStringLiteral("Groups")), 1);
    }
}

// A stored group's name appears as a label and cannot be edited. Removing a member takes effect at
// once, while the alias and the description wait for OK.
TEST_P(GroupEditorTest, StoredGroupKeepsItsNameAndRemovesMembersAtOnce)
{
    // Has to exist before addMembers() is called, since its interceptor is what records the
    // opening of the membership editor.
    MembershipOpenings openings;
    {
        GroupDialog dialog(boxes);
        dialog.refreshForm(opsRecId());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Group Properties"));
        EXPECT_EQ(control<QLabel>(&dialog, "lblGroupName")->text(), QStringLiteral("Ops"));
        EXPECT_TRUE(control<QCheckBox>(&dialog, "chkAllowBroadcast")->isChecked());
        auto* users = control<QTreeWidget>(&dialog, "lstUsers");
        ASSERT_EQ(users->topLevelItemCount(), 1);
        EXPECT_EQ(users->topLevelItem(0)->text(0), QStringLiteral("ann"));
        dialog.addMembers();
        openings.expectOne(1, "GroupID", "G1");
        // The count is read from the database, so it shows that the row is gone before OK is
        // pressed.
        expectRemovedAtOnce(
            &dialog, boxes, "lstUsers", [&dialog] { dialog.removeMember(); },
            [this] { return rowCount(QStringLiteral("UsersGroups")); });
        // Its own alias, in another case, is no clash.
        control(&dialog, "txtAlias")->setText(QStringLiteral("OPS"));
        control(&dialog, "txtDescription")->setText(QStringLiteral("Night operations"));
        // Drops whatever removing the member has shown, so that only boxes raised by OK count
        // below.
        boxes.shown.clear();
        dialog.clickOk();
        EXPECT_TRUE(boxes.shown.isEmpty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT GroupName FROM Groups WHERE GroupID = 'G1'")).toString(), QStringLiteral("Ops"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Description FROM Groups WHERE GroupID = 'G1'")).toString(),
              QStringLiteral("Night operations"));
    // The new spelling is stored although it differs from the old one only in case.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Alias FROM Groups WHERE GroupID = 'G1'")).toString(), QStringLiteral("OPS"));
}

// Typed into a stored broadcast group's alias, a name the mail server
// refuses is refused with the focus back in the alias, and the group keeps
// the alias mail reaches it by; one it takes is stored.
TEST_P(GroupEditorTest, ATypedAliasTheMailServerRefusesIsNotStored)
{
    // Works with real mouse and key events rather than setText(), so the path from the keyboard
    // through Enter to the refusal is covered. Such events need the window to be active, hence the
    // wait.
    GroupDialog dialog(boxes);
    dialog.refreshForm(opsRecId());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QLineEdit* alias = control(&dialog, "txtAlias");
    QTest::mouseClick(alias, Qt::LeftButton);
    // Selects the old alias, so that typing replaces it instead of adding to it.
    QTest::keyClick(alias, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(alias, QStringLiteral("two words!"));
    QTest::keyClick(alias, Qt::Key_Return);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("An alias must be one word and cannot contain spaces"));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // With the focus still in the alias, the operator can correct it at once; the second attempt
    // below relies on this and does not click first.
    EXPECT_EQ(dialog.focusWidget(), alias);
    if (isSQLite())
        saveSnapshot(&dialog, QStringLiteral("frmGroups-alias-refused"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Alias FROM Groups WHERE GroupID = 'G1'")).toString(), QStringLiteral("ops"));

    boxes.shown.clear();
    QTest::keyClick(alias, Qt::Key_A, Qt::ControlModifier);
    // Keeps the exclamation mark of the refused alias, which shows that the space was the reason
    // and not the mark.
    QTest::keyClicks(alias, QStringLiteral("night-shift!"));
    QTest::keyClick(alias, Qt::Key_Return);
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Alias FROM Groups WHERE GroupID = 'G1'")).toString(),
              QStringLiteral("night-shift!"));
    // Puts the accepted alias to the mail server's own dialogue. Should the editor's rule and the
    // server's come to differ over such a name, this line fails.
    EXPECT_TRUE(recipientReply(QStringLiteral("night-shift!@example.org")).startsWith(QLatin1String("250 ")));
}

// The first field has the keys and Enter presses OK.
TEST_P(GroupEditorTest, EnterPressesOk)
{
    // Both elements must have one type for the braced list, hence qint64(0). The list is built
    // before the first round, so the RecID of Ops is read before the new group is added.
    for (const qint64 recId : {qint64(0), opsRecId()}) {
        SCOPED_TRACE(recId);
        GroupDialog dialog(boxes);
        dialog.refreshForm(recId);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // A new group starts in its name. A stored one has its name fixed, so the description
        // comes first.
        EXPECT_EQ(dialog.focusWidget(), control(&dialog, recId ? "txtDescription" : "txtGroupName"));
        // A new group cannot be saved without a name; the stored one can be accepted unchanged.
        if (!recId)
            QTest::keyClicks(dialog.focusWidget(), QStringLiteral("Night"));
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // Exactly one row shows that Enter pressed OK once and that accepting the stored group added
    // nothing.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM Groups WHERE GroupName = 'Night'")).toInt(), 1);
}

TESSEL_ON_BOTH_DATABASES(GroupEditorTest);

} // namespace
} // namespace tessel::test
