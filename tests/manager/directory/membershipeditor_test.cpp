// The membership editor: candidates not yet linked, rows moved both ways,
// and OK writing one membership per picked row, on both databases.
#include "common/data/dbfixture.h"
#include "manager/directory/membershipdialog.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <tuple>

namespace tessel::test {
namespace {

using directory::MembershipDialog;

// Reads column 0 of the top-level rows from top to bottom, so a comparison with its result checks
// the order of the rows as well as their texts.
QStringList names(QTreeWidget* list)
{
    QStringList result;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        result.append(list->topLevelItem(i)->text(0));
    return result;
}

// Each test starts with a single link, U1 in G1, so UsersGroups holds one row. The counts expected
// after OK build on that row.
class MembershipEditorTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // M1 is the one row with UserType 0. It belongs to no group, so its absence from the
        // candidates can come only from its type, not from a link.
        exec(QStringLiteral("INSERT INTO Users (UserID, UserName, DisplayName, Email, Mobile, UserType) VALUES "
                            "('U1', 'ann', 'Ann', 'ann@example.org', '1', 1), "
                            "('U2', 'bob', 'Bob', 'bob@example.org', '2', 1), "
                            "('U3', 'cid', 'Cid', 'cid@example.org', '3', 1), "
                            "('M1', 'mail', 'Mail', 'mail@example.org', NULL, 0)"));
        exec(QStringLiteral("INSERT INTO Groups (GroupID, GroupName, Alias, GroupType) VALUES "
                            "('G1', 'Ops', 'ops', 1), ('G2', 'Sales', 'sales', 1)"));
        exec(QStringLiteral("INSERT INTO UsersGroups (UserID, GroupID) VALUES ('U1', 'G1')"));
    }

    // Finds the list by its object name, so the names passed here must match those set in the
    // dialog. Qt returns null when no tree widget has the name.
    QTreeWidget* list(QWidget* dialog, const char* name)
    {
        return dialog->findChild<QTreeWidget*>(QString::fromLatin1(name));
    }

    RecordingBoxes boxes;
};

TEST_P(MembershipEditorTest, UsersOfAGroupArePickedAndWritten)
{
    // The first argument chooses the direction: 1 with a group ID offers users, 0 with a user ID
    // offers groups.
    MembershipDialog dialog(1, QStringLiteral("G1"), boxes);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add/Remove Users"));
    QTreeWidget* source = list(&dialog, "lstView1");
    QTreeWidget* included = list(&dialog, "lstView2");
    // Each list has a label that says what it holds.
    for (const auto& [label, text, buddy] : {std::tuple{"lblView1", "A&vailable users:", source},
                                             std::tuple{"lblView2", "&To be added:", included}}) {
        auto* caption = dialog.findChild<QLabel*>(QLatin1String(label));
        // The lines below dereference the label, so a missing one has to end the test here.
        ASSERT_NE(caption, nullptr) << label;
        EXPECT_EQ(caption->text(), QLatin1String(text));
        // The letter after the ampersand works as a shortcut that moves the focus to the buddy, so
        // Alt+V must lead to the candidates and Alt+T to the picked rows.
        EXPECT_EQ(caption->buddy(), buddy);
    }
    // Linked users and gateway users are no candidates.
    EXPECT_EQ(names(source), (QStringList{QStringLiteral("bob"), QStringLiteral("cid")}));
    // Nothing has been picked yet, so there is no row that could be moved back.
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("cmdRemove"))->isEnabled());
    // The test selects nothing itself: the first call takes bob, and the second relies on the
    // selection having passed to cid.
    dialog.addSelected();
    dialog.addSelected();
    EXPECT_TRUE(names(source).isEmpty());
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("cmdAdd"))->isEnabled());
    // Row 0 is bob, who was picked first. Moving him back leaves cid as the only row for OK to
    // write.
    included->setCurrentItem(included->topLevelItem(0));
    dialog.removeSelected();
    EXPECT_EQ(names(source), QStringList{QStringLiteral("bob")});
    EXPECT_EQ(names(included), QStringList{QStringLiteral("cid")});
    if (isSQLite())
        saveSnapshot(&dialog, QStringLiteral("frmUsersGroups"));
    dialog.clickOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The two links are the seeded one of U1 and the new one of U3. A third would mean that bob
    // was written although he was moved back.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM UsersGroups WHERE GroupID = 'G1'")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM UsersGroups WHERE UserID = 'U3'")).toInt(), 1);
}

TEST_P(MembershipEditorTest, GroupsOfAUserAndCancelWritesNothing)
{
    {
        // This dialog has a block of its own so that it is destroyed before the rows are counted.
        // A write made while closing would show up too.
        MembershipDialog dialog(0, QStringLiteral("U1"), boxes);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add/Remove Groups"));
        // U1 is already in Ops, which leaves Sales as the only candidate.
        EXPECT_EQ(names(list(&dialog, "lstView1")), QStringList{QStringLiteral("Sales")});
        dialog.addSelected();
        dialog.clickCancel();
    }
    EXPECT_EQ(rowCount(QStringLiteral("UsersGroups")), 1);
    MembershipDialog dialog(0, QStringLiteral("U1"), boxes);
    dialog.addSelected();
    dialog.clickOk();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM UsersGroups WHERE UserID = 'U1' AND GroupID = 'G2'")).toInt(),
              1);
    // 7 is neither of the two directions used above. The dialog must then offer nothing, and its
    // OK must leave the count at 2: the seeded link and the one to G2.
    MembershipDialog empty(7, QStringLiteral("U1"), boxes);
    EXPECT_TRUE(names(list(&empty, "lstView1")).isEmpty());
    empty.clickOk();
    EXPECT_EQ(rowCount(QStringLiteral("UsersGroups")), 2);
}

// Add, pressed with the keys, moves the last candidate: the focus goes with
// it to the list it joined, not to Remove, and Enter then is OK.
TEST_P(MembershipEditorTest, AfterTheLastAddEnterIsOk)
{
    MembershipDialog dialog(1, QStringLiteral("G1"), boxes);
    dialog.show();
    dialog.activateWindow();
    // The focus checks below mean nothing until the window is active, so the test stops here if it
    // never becomes so.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(dialog.focusWidget(), list(&dialog, "lstView1"));
    auto* add = dialog.findChild<QPushButton*>(QStringLiteral("cmdAdd"));
    add->setFocus();
    // Remove is enabled from here on, which makes it a possible next stop for the focus once Add
    // is disabled.
    QTest::keyClick(add, Qt::Key_Space); // bob; Remove comes on
    QTest::keyClick(add, Qt::Key_Space); // cid, the last one
    ASSERT_TRUE(names(list(&dialog, "lstView1")).isEmpty());
    // In a Qt dialog, Enter can press the push button that has the focus. With the focus on
    // Remove, the Return below could take a row back out instead of saving.
    EXPECT_EQ(dialog.focusWidget(), list(&dialog, "lstView2"));
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(names(list(&dialog, "lstView2")), (QStringList{QStringLiteral("bob"), QStringLiteral("cid")}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Three links: the seeded U1, then U2 and U3 from the two key presses.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM UsersGroups WHERE GroupID = 'G1'")).toInt(), 3);
}

// The TEST_P bodies run only through an instantiation, and this line supplies it.
TESSEL_ON_BOTH_DATABASES(MembershipEditorTest);

} // namespace
} // namespace tessel::test
