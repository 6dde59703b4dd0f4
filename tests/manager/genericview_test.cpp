/*
 * Drives the Manager's generic list view through a fixture window: a tree node is selected, its
 * list is fetched, and rows, buttons and keys are worked as an operator would. The fixture's
 * recorders hold what follows: message boxes in boxes, opened dialogs in dialogs, deleted records
 * in directory. Both recorder lists grow through a test, so the expected sizes and indexes depend
 * on the order of the steps before them. Stored switches are checked against what the list shows
 * and what the mail gateway's settings read. A last test, without the fixture, feeds replies to
 * the update checker and reads its window's log.
 */
#include "manager/genericview.h"
#include "manager/navigator.h"
#include "managerfixture.h"
#include "portway/portwaysettings.h"
#include "ui/contextmenu.h"

#include <QAction>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

using namespace tessel;
using test::waitUntil;

namespace {

class GenericViewTest : public test::ManagerTest {
protected:
    // The window is made on the first call only, so remote has no effect once a window exists. A
    // test that has to control this calls open() itself beforehand. The result is null when the
    // node's view is not a generic list.
    manager::GenericListView* openNode(const QString& key, bool remote = false)
    {
        if (!window)
            open(remote);
        window->navigator()->selectNode(key);
        window->evalNodeClick(key);
        return qobject_cast<manager::GenericListView*>(window->currentView());
    }
    // Gives the texts of column 0 from top to bottom, so that one comparison checks the rows,
    // their number and their order.
    static QStringList rowTexts(manager::GenericListView* view)
    {
        QStringList texts;
        for (int i = 0; i < view->list()->topLevelItemCount(); ++i)
            texts.append(view->list()->topLevelItem(i)->text(0));
        return texts;
    }
    static QStringList column(manager::GenericListView* view, int c)
    {
        QStringList texts;
        for (int i = 0; i < view->list()->topLevelItemCount(); ++i)
            texts.append(view->list()->topLevelItem(i)->text(c));
        return texts;
    }
};

TEST_F(GenericViewTest, RootListHidesTheNavigationButtons)
{
    manager::GenericListView* view = openNode(QStringLiteral("N0"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(rowTexts(view), (QStringList{"System Tools", "Configuration", "Services"}));
    for (int index = 1; index <= 4; ++index)
        EXPECT_FALSE(view->button(index)->isVisible()) << index;
    // The single column has to fill the viewport exactly, which would fail if the width were left
    // at the header's default.
    EXPECT_EQ(view->list()->columnWidth(0), view->list()->viewport()->width());
    test::saveSnapshot(window.get(), QStringLiteral("manager_root"));
}

TEST_F(GenericViewTest, RemoteLoggingShowsTheMiscellaneousList)
{
    // Opened here as remote, so openNode() finds a window and its own default of false does not
    // count.
    open(true);
    manager::GenericListView* view = openNode(QStringLiteral("N19"));
    view->list()->setCurrentItem(view->list()->topLevelItem(1)); // "Miscellaneous"
    view->openSelected();
    // Opening a row can replace the current view, so it is fetched again rather than read through
    // the old pointer.
    manager::GenericListView* misc = qobject_cast<manager::GenericListView*>(window->currentView());
    ASSERT_NE(misc, nullptr);
    EXPECT_EQ(misc->kind(), 16);
    EXPECT_EQ(rowTexts(misc), (QStringList{"Networks", "Prefixes", "Costs"}));
    EXPECT_EQ(window->navigator()->selectedKey(), QStringLiteral("N19")); // N24 does not exist remotely
}

// Return on a row goes down to its node and Backspace goes up again. Row 1 of N5 leads to N9, and
// from there Backspace selects N5.
TEST_F(GenericViewTest, FolderRowsOpenTheirNodes)
{
    manager::GenericListView* view = openNode(QStringLiteral("N5"));
    view->list()->setCurrentItem(view->list()->topLevelItem(1));
    QTest::keyClick(view->list(), Qt::Key_Return);
    EXPECT_EQ(window->navigator()->selectedKey(), QStringLiteral("N9"));
    auto* sms = qobject_cast<manager::GenericListView*>(window->currentView());
    ASSERT_NE(sms, nullptr);
    EXPECT_EQ(sms->kind(), 5);
    QTest::keyClick(sms->list(), Qt::Key_Backspace);
    EXPECT_EQ(window->navigator()->selectedKey(), QStringLiteral("N5"));
}

TEST_F(GenericViewTest, SettingsRowsOpenTheirDialogs)
{
    manager::GenericListView* view = openNode(QStringLiteral("N26"));
    view->list()->setCurrentItem(view->list()->topLevelItem(3));
    view->buttonClicked(4);
    // No row is chosen in this list, so openSelected() has to work on the row that is current when
    // the list opens.
    view = openNode(QStringLiteral("N24"));
    view->openSelected();
    ASSERT_EQ(dialogs.size(), 2);
    EXPECT_EQ(dialogs[0].first, QStringLiteral("frmConfComms"));
    EXPECT_EQ(dialogs[1].first, QStringLiteral("frmConfLogging"));
    // Opening a dialog leaves the tree's selection alone, unlike a folder row, which moves it.
    EXPECT_EQ(window->navigator()->selectedKey(), QStringLiteral("N24"));
}

// Row 0 is the switch stored as SMTP/Drawbox_Status and row 1 the one stored as
// FileQHandler_Status. The steps build on each other: the queue is refused while the server is on,
// the server goes off, the queue goes off and on, and at last the server brings the queue back
// with it.
TEST_F(GenericViewTest, GatewayComponentSwitches)
{
    const QString key = QStringLiteral("Services\\Portway");
    manager::GenericListView* view = openNode(QStringLiteral("N22"));
    EXPECT_EQ(column(view, 1), (QStringList{"Enabled", "Enabled"})); // neither value stored
    test::saveSnapshot(window.get(), QStringLiteral("manager_gateway_components"));

    // The file queue handler cannot go while the server is on.
    view->list()->setCurrentItem(view->list()->topLevelItem(1));
    view->buttonClicked(6);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("This connector cannot be disabled"));
    // Said plainly: the mail gateway has no file queue here.
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("keeps no file queue"))) << boxes.shown[0].text.toStdString();
    EXPECT_FALSE(boxes.shown[0].text.contains(QStringLiteral("backup medium")));
    // The default "none" comes back only when nothing is stored, so this tells a refusal that
    // wrote nothing from one that wrote the old state.
    EXPECT_EQ(ui::readRootText(QStringLiteral("FileQHandler_Status"), QStringLiteral("none"), key), QStringLiteral("none"));

    // Turning the mail servers off is asked first, with No as the answer to Enter.
    boxes.answerYes = false;
    view->list()->setCurrentItem(view->list()->topLevelItem(0));
    view->buttonClicked(6);
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[1].buttons, ui::BoxButtons::YesNoDefaultNo);
    // After No, the list, the stored value and the gateway's reading must all be as they were.
    EXPECT_EQ(column(view, 1), (QStringList{"Enabled", "Enabled"}));
    EXPECT_EQ(ui::readRootText(QStringLiteral("SMTP/Drawbox_Status"), QStringLiteral("none"), key), QStringLiteral("none"));
    EXPECT_TRUE(PortwaySettings::Read().ServersEnabled);

    boxes.answerYes = true;
    // One click adds two boxes: the question at index 2, answered Yes, and the restart notice at
    // index 3. That takes the count from 2 to 4.
    view->buttonClicked(6);
    EXPECT_EQ(column(view, 1), (QStringList{"Disabled", "Enabled"}));
    EXPECT_EQ(ui::readRootText(QStringLiteral("SMTP/Drawbox_Status"), QString(), key), QStringLiteral("0"));
    // What the mail gateway reads at its next start, and the window says that start is needed.
    EXPECT_FALSE(PortwaySettings::Read().ServersEnabled);
    ASSERT_EQ(boxes.shown.size(), 4);
    EXPECT_EQ(boxes.shown[3].title, QStringLiteral("Restart the Portway service"));
    EXPECT_TRUE(boxes.shown[3].text.contains(QStringLiteral("now disabled"))) << boxes.shown[3].text.toStdString();
    test::saveSnapshot(window.get(), QStringLiteral("manager_gateway_components_disabled"));

    // The file queue's switch, free to change now, says what it does here and asks first.
    view->list()->setCurrentItem(view->list()->topLevelItem(1));
    boxes.answerYes = false;
    view->buttonClicked(6);
    ASSERT_EQ(boxes.shown.size(), 5);
    EXPECT_EQ(boxes.shown[4].title, QStringLiteral("Disable the File Queue Handler"));
    EXPECT_EQ(boxes.shown[4].buttons, ui::BoxButtons::YesNoDefaultNo);
    EXPECT_TRUE(boxes.shown[4].text.contains(QStringLiteral("keeps no file queue"))) << boxes.shown[4].text.toStdString();
    EXPECT_EQ(column(view, 1), (QStringList{"Disabled", "Enabled"}));
    // With an empty default, "1" can only come from a stored value. The queue had none at the
    // start of the test, so one of the steps since has written it, and declining must leave it
    // there.
    EXPECT_EQ(ui::readRootText(QStringLiteral("FileQHandler_Status"), QString(), key), QStringLiteral("1"));
    boxes.answerYes = true;
    view->buttonClicked(6);
    EXPECT_EQ(column(view, 1), (QStringList{"Disabled", "Disabled"}));
    EXPECT_EQ(ui::readRootText(QStringLiteral("FileQHandler_Status"), QString(), key), QStringLiteral("0"));
    // The same button switches back on. The answer is still Yes from above, so the change goes
    // through.
    view->buttonClicked(6);
    EXPECT_EQ(boxes.shown.last().title, QStringLiteral("Enable the File Queue Handler"));
    EXPECT_EQ(column(view, 1), (QStringList{"Disabled", "Enabled"}));
    EXPECT_EQ(ui::readRootText(QStringLiteral("FileQHandler_Status"), QString(), key), QStringLiteral("1"));

    // Written past the view, so the node is opened again to have the list read it. A "2" shows as
    // Disabled, and switching the server on must replace it with "1".
    test::setRootValue(QStringLiteral("FileQHandler_Status"), QStringLiteral("2"), key);
    view = openNode(QStringLiteral("N22"));
    EXPECT_EQ(column(view, 1), (QStringList{"Disabled", "Disabled"}));
    view->list()->setCurrentItem(view->list()->topLevelItem(0));
    view->buttonClicked(6); // switching the server on switches its file queue on
    EXPECT_EQ(column(view, 1), (QStringList{"Enabled", "Enabled"}));
    EXPECT_EQ(ui::readRootText(QStringLiteral("FileQHandler_Status"), QString(), key), QStringLiteral("1"));
    EXPECT_TRUE(PortwaySettings::Read().ServersEnabled);
    EXPECT_TRUE(boxes.shown.last().text.contains(QStringLiteral("now enabled")));
}

// The list and the mail gateway read a stored switch alike.
TEST_F(GenericViewTest, ComponentListShowsWhatTheGatewayReads)
{
    const QString key = QStringLiteral("Services\\Portway");
    // The "2" shows that a number other than zero is not enough to be on, while " 1" and "on" show
    // that the text need not be exactly "1". The first pair names its type, which the bare braces
    // after it take over.
    for (const auto& [stored, on] : {std::pair{"1", true}, {"0", false}, {"2", false}, {" 1", true}, {"on", true}}) {
        test::setRootValue(QStringLiteral("SMTP/Drawbox_Status"), QString::fromLatin1(stored), key);
        // Opened again for each value, since a list filled earlier would still show the previous
        // one.
        manager::GenericListView* view = openNode(QStringLiteral("N22"));
        EXPECT_EQ(view->list()->topLevelItem(0)->text(1), on ? QStringLiteral("Enabled") : QStringLiteral("Disabled"))
            << stored;
        EXPECT_EQ(PortwaySettings::Read().ServersEnabled, on) << stored;
    }
}

TEST_F(GenericViewTest, ComponentButtonFollowsTheListFocus)
{
    manager::GenericListView* view = openNode(QStringLiteral("N22"));
    // A widget has the focus only in an active window, and the change arrives through the event
    // loop, hence the waiting before each check of the button.
    window->activateWindow();
    view->list()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return view->list()->hasFocus(); }));
    EXPECT_TRUE(view->button(6)->isEnabled());
    window->navigator()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !view->list()->hasFocus(); }));
    EXPECT_FALSE(view->button(6)->isEnabled());
}

TEST_F(GenericViewTest, UserListEditsAndDeletes)
{
    // Set before the node is opened, because the list is filled from it then. The second field is
    // the record number: it comes back as lRecID 9 for bob and in the deletions as "7" and "9".
    directory.gatewayUsers = {{"ann", "7", "Ann Smith", "ann@example.org"}, {"bob", "9", "Bob Jones", "bob@example.org"}};
    manager::GenericListView* view = openNode(QStringLiteral("N16"));
    EXPECT_EQ(rowTexts(view), (QStringList{"ann", "bob"}));
    EXPECT_TRUE(view->list()->isColumnHidden(1));
    EXPECT_TRUE(view->button(4)->isEnabled());
    EXPECT_TRUE(view->button(8)->isEnabled());
    EXPECT_EQ(view->button(6)->text(), QStringLiteral("New User"));
    test::saveSnapshot(window.get(), QStringLiteral("manager_gateway_users"));

    view->list()->setCurrentItem(view->list()->topLevelItem(1));
    view->buttonClicked(4);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].first, QStringLiteral("frmUsers"));
    EXPECT_EQ(dialogs[0].second.value(QStringLiteral("lRecID")).toInt(), 9);
    // A new user is told from an edited one by record number 0, where the edit just above passed
    // 9.
    view->buttonClicked(6);
    EXPECT_EQ(dialogs[1].second.value(QStringLiteral("lRecID")).toInt(), 0);
    EXPECT_EQ(dialogs[1].second.value(QStringLiteral("iUserType")).toInt(), 0);

    boxes.answerYes = false;
    view->list()->setCurrentItem(view->list()->topLevelItem(0));
    // The Delete key asks the same question as button 8. The title carries the full name, not the
    // login shown in column 0, and No must leave the directory untouched.
    QTest::keyClick(view->list(), Qt::Key_Delete);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Please confirm - User: Ann Smith"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Are you sure you want to delete this Gateway user?"));
    EXPECT_TRUE(directory.deleted.isEmpty());

    boxes.answerYes = true;
    view->buttonClicked(8);
    // With ann gone, bob has moved up to row 0, so choosing row 0 a second time deletes the other
    // record.
    view->list()->setCurrentItem(view->list()->topLevelItem(0));
    view->buttonClicked(8);
    EXPECT_EQ(directory.deleted, (QStringList{"7", "9"}));
    EXPECT_EQ(view->list()->topLevelItemCount(), 0);
    EXPECT_FALSE(view->button(4)->isEnabled());
    EXPECT_FALSE(view->button(8)->isEnabled());
    const int asked = boxes.shown.size();
    QTest::keyClick(view->list(), Qt::Key_Delete); // an empty list asks nothing
    EXPECT_EQ(boxes.shown.size(), asked);
}

TEST_F(GenericViewTest, UserListReportsADatabaseFailure)
{
    // Set before the node is opened, since the failure is met while the list loads. Exactly one
    // box may report it.
    directory.failing = true;
    openNode(QStringLiteral("N17"));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("An error has occurred"));
    EXPECT_TRUE(boxes.shown[0].text.endsWith(QStringLiteral("Data Handler: database gone")));
}

TEST_F(GenericViewTest, PopupFromTheTreeLeavesOutDelete)
{
    directory.groupRows = {{"ops", "3", "ops@", "Operators"}};
    manager::GenericListView* view = openNode(QStringLiteral("N18"));
    ui::ContextMenu& menu = ui::ContextMenu::instance();
    // The two calls differ only in their flags: (false, true) hides Delete, (true, false) shows
    // it. Checking both in turn proves that the shared menu is set up afresh and keeps nothing
    // from the popup before.
    view->showContextMenu(false, true);
    EXPECT_TRUE(menu.item(6)->isVisible());
    EXPECT_EQ(menu.item(6)->text(), QStringLiteral("New Group"));
    EXPECT_FALSE(menu.item(8)->isVisible());
    menu.menu()->hide();
    view->showContextMenu(true, false);
    EXPECT_TRUE(menu.item(8)->isVisible());
    menu.menu()->hide();
    menu.item(6)->trigger(); // goes back to the view: a new group
    ASSERT_FALSE(dialogs.isEmpty());
    EXPECT_EQ(dialogs.last().first, QStringLiteral("frmGroups"));

    manager::GenericListView* folder = openNode(QStringLiteral("N1"));
    // The menu is a single shared instance, so its item is hidden by hand first. Had the folder
    // set up its popup with a New item, the item would be visible again.
    menu.item(6)->setVisible(false);
    folder->showContextMenu(true, false); // folders have no popup
    EXPECT_FALSE(menu.item(6)->isVisible());
}

} // namespace

#include "router/updatecheck.h"
#include "ui/updatewindow.h"

namespace {

// The Manager's update window over the Router's update checker.
TEST(ManagerUpdateWindow, ShowsTheCheckersAnswers)
{
    test::GuiHome home;
    auto* checker = new router::UpdateCheck;
    // The log is read straight after construction with no event loop in between, so the check
    // passed in has to run, and its answer reach the log, by then.
    ui::UpdateCheckWindow window(false, checker, [checker] { checker->CheckForUpdates(true, false, false); });
    // No update server is set: the checker says so and ends.
    EXPECT_TRUE(window.logText().contains(QStringLiteral("No update server is set")));
    // Replies are handed in directly, so no server is needed. An empty IUC element means up to
    // date, and an empty reply means that the connection failed.
    checker->ProcessReply(QStringLiteral("<IUC>\r\n</IUC>\r\n"));
    EXPECT_TRUE(window.logText().endsWith(QStringLiteral("Your current version of Tessel:Server is up to date.\n\n")));
    checker->ProcessReply(QString());
    EXPECT_TRUE(window.logText().contains(QStringLiteral("There was a problem connecting to the server.")));
    // The checker belongs to the test and goes while the window still exists. The window's
    // callback holds the bare pointer, so it must not run after this.
    delete checker;
}

} // namespace
