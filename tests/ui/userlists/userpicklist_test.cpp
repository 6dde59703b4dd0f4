// The user pick lists without a display (filling, order, results) and their
// window offscreen: the results of OK, a double click, Cancel, Esc and the
// close box, the column widths and the sorting headings.
#include "ui/support/guienv.h"
#include "ui/userlists/fakeaddressbook.h"
#include "ui/userlists/userpickdialog.h"
#include "ui/userlists/userpicklist.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using ui::UserListKind;
using ui::UserPickDialog;
using ui::UserPickList;

// An invalid QVariant stands for a field the address book has no value for; text("") is a field
// that is present but empty, and the e-mail cases try both.
QVariant null() { return QVariant(); }
QVariant text(const char* value) { return QString::fromUtf8(value); }

// Given out of order, with a lower-case name that sorts between the others.
const QList<QVariantList> kUsers{
    {text("Carol"), text("447700900003"), text("carol@example.org")},
    {text("alice"), text("447700900001"), null()},
    {text("Bob"), null(), text("bob@example.org\n<bob.b@example.org>")},
};

// Keeps the order of entries(), so a comparison with its result checks the sorting as well as
// which users are listed.
QStringList names(const UserPickList& list)
{
    QStringList result;
    for (const ui::UserPickEntry& entry : list.entries())
        result << entry.name;
    return result;
}

QStringList values(const UserPickList& list)
{
    QStringList result;
    for (const ui::UserPickEntry& entry : list.entries())
        result << entry.value;
    return result;
}

TEST(UserPickList, MobileListShowsTheUsersWithANumberByName)
{
    UserPickList list(UserListKind::Mobile);
    QList<QVariantList> users = kUsers;
    // Dan's number is two blanks, which counts as no number, so he must be missing below just as
    // Bob is with his null one.
    users.append({text("Dan"), text("  "), text("dan@example.org")});
    list.fill(FakeAddressBook::opener(users));
    // Sorting ignores case: compared by character code, "Carol" (C is 67) would come before
    // "alice" (a is 97).
    EXPECT_EQ(names(list), (QStringList{"alice", "Carol"}));
    EXPECT_EQ(values(list), (QStringList{"447700900001", "447700900003"}));
    EXPECT_EQ(list.caption(), "Add Mobile Number");
    EXPECT_EQ(list.headings(), (QStringList{"User Name", "Mobile Number"}));
}

TEST(UserPickList, EmailListTakesTheFirstValidAddressAndSkipsUsersWithout)
{
    // Being listed and having a value are separate results: a user can be listed with an empty
    // value. For a user not listed, shown is not looked at.
    struct Case {
        QVariant email;
        bool listed;
        const char* shown;
    };
    const Case cases[] = {
        {text("ann@example.org"), true, "ann@example.org"},
        {text("<ann@example.org>"), true, "<ann@example.org>"}, // one line: shown unchanged
        {null(), false, ""},
        {text(""), false, ""},
        {text("no address here"), false, ""},
        {text("not-one\n<ann@example.org>\nsecond@example.org"), true, "ann@example.org"},
        {text("ann@example.org\n <second@example.org>"), true, "ann@example.org"},
        {text("bad\n second@example.org"), true, "second@example.org"}, // one leading blank goes
        {text("two@@at.org\nnone"), true, ""}, // none passes: listed, empty
        {text("<a@b.org\n"), true, ""},
    };
    for (const Case& c : cases) {
        UserPickList list(UserListKind::Email);
        list.fill(FakeAddressBook::opener({{text("Ann"), text("1"), c.email}}));
        const QString what = c.email.toString();
        // This must stop the test on a wrong count, because entries()[0] below needs an entry to
        // be there.
        ASSERT_EQ(list.entries().size(), c.listed ? 1 : 0) << what.toStdString();
        if (c.listed) {
            EXPECT_EQ(list.entries()[0].value, QString::fromUtf8(c.shown)) << what.toStdString();
        }
    }
    UserPickList list(UserListKind::Email);
    list.fill(FakeAddressBook::opener(kUsers));
    EXPECT_EQ(names(list), (QStringList{"Bob", "Carol"}));
    // Bob's field holds two addresses on two lines, and only the first is offered.
    EXPECT_EQ(values(list), (QStringList{"bob@example.org", "carol@example.org"}));
}

TEST(UserPickList, NoBookAnEmptyOneOrAFailingOneLeavesTheListEmpty)
{
    UserPickList list(UserListKind::Mobile);
    list.fill(FakeAddressBook::opener(kUsers, 0)); // a count of 0 lists nothing
    EXPECT_TRUE(list.entries().isEmpty());
    // fill() has to keep the error to itself, since an exception that came through would fail the
    // test. The return type is spelled out because a lambda that only throws would be deduced to
    // return void.
    list.fill([]() -> std::unique_ptr<Contacto> {
        throw ComError(error::CannotCreateObject, QStringLiteral("Address Book"), QStringLiteral("gone"));
    });
    EXPECT_TRUE(list.entries().isEmpty());
    // Here opening raises no error but yields no book, so fill() must check the pointer as well.
    list.fill([] { return std::unique_ptr<Contacto>(); });
    EXPECT_TRUE(list.entries().isEmpty());
    list.fill({});
    EXPECT_TRUE(list.entries().isEmpty());
    // On an empty list both "nothing selected" (-1) and a row past the end (0) give no result
    // instead of reading an entry.
    EXPECT_EQ(list.accept(-1), std::nullopt);
    EXPECT_EQ(list.accept(0), std::nullopt);
}

TEST(UserPickList, ResultsOfOkCancelAndTheCloseBox)
{
    UserPickList list(UserListKind::Mobile);
    list.fill(FakeAddressBook::opener(kUsers));
    // The row counts in the sorted list, not in the book: Carol is the first of kUsers but stands
    // at row 1, after alice.
    EXPECT_EQ(list.accept(1), QStringLiteral("447700900003"));
    EXPECT_EQ(list.accept(2), std::nullopt); // Bob, without a number, is not offered
    EXPECT_EQ(list.accept(-1), std::nullopt);
    // An empty string and no result at all are different answers: the first replaces the caller's
    // value with nothing, the second leaves it alone.
    EXPECT_EQ(UserPickList::cancel(), QString());
    EXPECT_EQ(UserPickList::closeBox(), std::nullopt);
}

// Every user with a number here, Bob's the smallest.
QList<QVariantList> withNumbers()
{
    QList<QVariantList> users = kUsers;
    // The fields are name, number and e-mail, so [2][1] is Bob's number, null in kUsers.
    users[2][1] = text("447700900000");
    return users;
}

TEST(UserPickList, SortsByEitherColumnBothWays)
{
    UserPickList list(UserListKind::Mobile);
    list.fill(FakeAddressBook::opener(withNumbers()));
    // By number the order is ...003, ...001, ...000. It matches the names in neither direction, so
    // a sort by the wrong column would show.
    list.sortBy(1, Qt::DescendingOrder);
    EXPECT_EQ(names(list), (QStringList{"Carol", "alice", "Bob"}));
    list.sortBy(0, Qt::DescendingOrder);
    EXPECT_EQ(names(list), (QStringList{"Carol", "Bob", "alice"}));
    list.sortBy(0, Qt::AscendingOrder);
    EXPECT_EQ(names(list), (QStringList{"alice", "Bob", "Carol"}));
}

// The window over the same book, filled and shown.
class PickDialogTest : public ::testing::Test {
protected:
    // May be called several times in one test: the new window replaces and destroys the one
    // before, so each starts without a selection or an earlier result.
    void open(UserListKind kind, QList<QVariantList> users = kUsers)
    {
        dialog = std::make_unique<UserPickDialog>(kind);
        dialog->fill(FakeAddressBook::opener(std::move(users)));
        dialog->show();
    }
    void select(int row) { dialog->list()->setCurrentItem(dialog->list()->topLevelItem(row)); }

    // Declared before the dialog, so it is destroyed after it and the window never outlives its
    // home.
    GuiHome home;
    std::unique_ptr<UserPickDialog> dialog;
};

TEST_F(PickDialogTest, OkWithASelectionHandsBackItsNumber)
{
    open(UserListKind::Mobile);
    ASSERT_EQ(dialog->list()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->list()->topLevelItem(0)->text(0), "alice");
    select(1);
    // The button is found by its object name; if that name changes, findChild returns null and the
    // click crashes.
    dialog->findChild<QPushButton*>("cmdOK")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QStringLiteral("447700900003"));
}

TEST_F(PickDialogTest, DoubleClickAndEnterAreOkAndOkWithoutSelectionChangesNothing)
{
    open(UserListKind::Email);
    // No row is selected first, so the answer has to come from the item the signal carries.
    emit dialog->list()->itemDoubleClicked(dialog->list()->topLevelItem(1), 0);
    EXPECT_EQ(dialog->result(), QStringLiteral("carol@example.org"));

    open(UserListKind::Email);
    select(0);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key goes to the window itself, not to the list or a button. sendEvent returns after the
    // event is handled, so the result can be checked at once.
    QApplication::sendEvent(dialog.get(), &enter);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QStringLiteral("bob@example.org"));

    open(UserListKind::Email);
    // With no row selected OK still closes the window, but it hands back no value, as accept(-1)
    // does.
    dialog->clickOk();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), std::nullopt);
}

TEST_F(PickDialogTest, CancelAndEscEmptyTheValueTheCloseBoxDoesNot)
{
    open(UserListKind::Mobile);
    // A row is selected in all three parts, to show that leaving without OK ignores the selection.
    select(0);
    dialog->findChild<QPushButton*>("cmdCancel")->click();
    EXPECT_EQ(dialog->result(), QString());
    EXPECT_TRUE(dialog->result().has_value());

    open(UserListKind::Mobile);
    select(0);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog.get(), &esc);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QString());

    open(UserListKind::Mobile);
    select(0);
    // A plain QDialog ends in reject() for Esc and for closing alike, so the window has to tell
    // the two apart to give different results.
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), std::nullopt);
}

TEST_F(PickDialogTest, NamesColumnsAndHeadingSort)
{
    open(UserListKind::Email);
    EXPECT_EQ(dialog->objectName(), "frmEmailUsers");
    EXPECT_EQ(dialog->windowTitle(), "Add E-mail Address");
    auto* tabs = dialog->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(0), "Gateway Users");
    QTreeWidget* list = dialog->findChild<QTreeWidget*>("lstEmailUsers");
    ASSERT_EQ(list, dialog->list());
    EXPECT_EQ(list->toolTip(), "Valid Gateway Users");
    EXPECT_EQ(list->headerItem()->text(1), "E-mail Address");
    // Few users: the two columns fill the list's width.
    EXPECT_EQ(list->columnWidth(0) + list->columnWidth(1), list->viewport()->width());
    // The first column takes the width divided by 1.6, cut to a whole number, and the second takes
    // the rest: 401 pixels give 250 and 151.
    EXPECT_EQ(list->columnWidth(0), int(list->viewport()->width() / 1.6));
    saveSnapshot(dialog.get(), QStringLiteral("frmEmailUsers"));

    // A click on a heading sorts by it; the choice follows the entry.
    list->header()->setSortIndicator(1, Qt::DescendingOrder);
    // The signal carries only the column, so the direction has to be in the sort indicator before
    // it is sent.
    emit list->header()->sectionClicked(1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Carol");
    // Row 0 was Bob before the sort. If the rows moved without their entries, OK would hand back
    // his address here.
    select(0);
    dialog->clickOk();
    EXPECT_EQ(dialog->result(), QStringLiteral("carol@example.org"));
}

TEST_F(PickDialogTest, SnapshotOfTheMobileList)
{
    QList<QVariantList> many = kUsers;
    for (int i = 0; i < 9; ++i)
        many.append({QStringLiteral("User %1").arg(i), QStringLiteral("44770090010%1").arg(i), null()});
    open(UserListKind::Mobile, many);
    // The nine added users plus alice and Carol; Bob still has no number.
    EXPECT_EQ(dialog->list()->topLevelItemCount(), 11);
    EXPECT_EQ(dialog->findChild<QTabWidget*>()->tabText(0), "SMS Users");
    EXPECT_EQ(dialog->list()->toolTip(), "Valid SMS Users");
    // Beside the scroll bar both columns stay visible.
    EXPECT_LE(dialog->list()->columnWidth(0) + dialog->list()->columnWidth(1), dialog->list()->viewport()->width());
    saveSnapshot(dialog.get(), QStringLiteral("frmSMSUsers"));
}

} // namespace
} // namespace tessel::test
