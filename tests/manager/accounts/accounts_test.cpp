// The account-source list: the enabled source as stored, Enable, the
// dialogs each button opens and the popup menu's items.
#include "manager/accounts/accountsview.h"
#include "manager/fakeshell.h"
#include "manager/installsettings/settingsfixture.h"
#include "ui/contextmenu.h"
#include "ui/support/guienv.h"

#include <QAction>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using manager::accounts::AccountSources;
using manager::accounts::AccountsView;
const QString kAccounts = QStringLiteral("Accounts");

// Reduces the rows to their status column, so that a whole list can be compared in one step.
QStringList statuses(const AccountSources& sources)
{
    QStringList result;
    for (const auto& row : sources.rows())
        result << row.status;
    return result;
}

TEST(AccountSourcesModel, TheStoredSourceIsTheEnabledRow)
{
    GuiHome home;
    AccountSources sources;
    sources.load();
    // This has to stop the test on a mismatch, because the loops below index four rows directly.
    ASSERT_EQ(sources.rows().size(), 4);
    // What each source is here, in this system's own words.
    QStringList names;
    for (const auto& row : sources.rows())
        names << row.name;
    EXPECT_EQ(names, (QStringList{"Local Database", "LDAP Directory", "LDAP Directory with Containers",
                                  "ODBC Data Source"}));
    // Nothing has been stored yet, so an absent setting means row 0, the local database.
    EXPECT_EQ(statuses(sources), (QStringList{"Enabled", "Disabled", "Disabled", "Disabled"}));

    struct Case {
        const char* stored;
        int enabled; // -1: none
    };
    // The stored text must be exactly a row's number. "01" enables no row although it reads as 1,
    // and neither does "7", which is past the last row. An empty value is not the same as an
    // absent one: it leaves every row disabled.
    for (const Case c : {Case{"2", 2}, Case{"3", 3}, Case{"0", 0}, Case{"7", -1}, Case{"", -1}, Case{"01", -1}}) {
        store(kAccounts, QStringLiteral("AcctSource"), QString::fromLatin1(c.stored));
        // The model does not follow the store by itself; load() has to run again after each change
        // made behind its back.
        sources.load();
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(sources.rows()[row].status, row == c.enabled ? "Enabled" : "Disabled") << c.stored << row;
    }
}

TEST(AccountSourcesModel, EnableStoresTheRowsNumber)
{
    GuiHome home;
    AccountSources sources;
    sources.load();
    // A row of -1, as when nothing is selected, is refused before anything is written, so the
    // setting is still absent afterwards.
    EXPECT_FALSE(sources.enable(-1));
    EXPECT_EQ(stored(kAccounts, QStringLiteral("AcctSource")), "<absent>");
    ASSERT_TRUE(sources.enable(1));
    EXPECT_EQ(stored(kAccounts, QStringLiteral("AcctSource")), "1");
    // enable() updates the rows as well as the store; no load() is needed in between.
    EXPECT_EQ(statuses(sources), (QStringList{"Disabled", "Enabled", "Disabled", "Disabled"}));
    // Enabling the row that is already enabled counts as success and leaves the same value.
    ASSERT_TRUE(sources.enable(1)); // the same again
    EXPECT_EQ(stored(kAccounts, QStringLiteral("AcctSource")), "1");
    ASSERT_TRUE(sources.enable(0));
    EXPECT_EQ(stored(kAccounts, QStringLiteral("AcctSource")), "0");
}

class AccountsViewTest : public ::testing::Test {
protected:
    // The view is shown at a fixed size so that its list is laid out: the column width check
    // compares against a real viewport.
    AccountsViewTest() : view(shell)
    {
        view.resize(600, 300);
        view.show();
    }
    void select(int row) { view.list()->setCurrentItem(view.list()->topLevelItem(row)); }

    // Members are built in this order and destroyed in reverse, so the home and the shell exist
    // before the view that is given the shell, and outlast it.
    GuiHome home;
    FakeShell shell;
    AccountsView view;
};

TEST_F(AccountsViewTest, RowsToolbarAndSnapshot)
{
    EXPECT_EQ(view.windowTitle(), "Configuration/Accounts");
    QTreeWidget* list = view.list();
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->headerItem()->text(0), "Accounts Connectors");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Enabled");
    // The hidden third column carries the row's number as text, the same number that is stored
    // when the row is enabled.
    EXPECT_EQ(list->topLevelItem(2)->text(2), "2");
    EXPECT_TRUE(list->isColumnHidden(2));
    EXPECT_EQ(list->columnWidth(0), list->viewport()->width() / 2);
    EXPECT_EQ(view.button(8)->toolTip(), "Query the accounts database (Enabled Connector)");
    EXPECT_FALSE(view.button(6)->isEnabled()); // until the list has the focus
    saveSnapshot(&view, QStringLiteral("frmAccounts"));
}

TEST_F(AccountsViewTest, PropertiesOpenTheSourcesDialogAndOnlyInformForTheLocalDatabase)
{
    select(0);
    // The signal is emitted directly in place of a mouse double-click. On row 0 it brings up an
    // information box and no dialog.
    emit view.list()->itemDoubleClicked(view.list()->topLevelItem(0), 0);
    ASSERT_EQ(shell.recorded.shown.size(), 1);
    EXPECT_EQ(shell.recorded.shown[0].icon, ui::BoxIcon::Information);
    EXPECT_EQ(shell.recorded.shown[0].text, "Please use 'Local Users and Groups' to setup local accounts");
    EXPECT_TRUE(shell.dialogs.isEmpty());
    // Button 4 is the other way to the properties. The three remaining rows each open their own
    // dialog, in row order, and the box count stays at the one from row 0.
    for (int row = 1; row < 4; ++row) {
        select(row);
        view.buttonClicked(4);
    }
    EXPECT_EQ(shell.dialogs, (QStringList{"frmAcctEX55", "frmAcctEX2K", "frmAcctNotes"}));
    EXPECT_EQ(shell.recorded.shown.size(), 1);
}

TEST_F(AccountsViewTest, EnableRebuildsTheListAndKeepsTheRowSelected)
{
    // Row 2 needs its server set, or enabling it would be refused and nothing stored.
    store(kAccounts, QStringLiteral("E2KServer"), QStringLiteral("ldap.example.org"));
    select(2);
    // Enabling asks first. The test sets no answer, so it relies on the fake shell saying yes
    // unless told otherwise.
    view.buttonClicked(6);
    EXPECT_EQ(stored(kAccounts, QStringLiteral("AcctSource")), "2");
    EXPECT_EQ(view.list()->topLevelItem(0)->text(1), "Disabled");
    EXPECT_EQ(view.list()->topLevelItem(2)->text(1), "Enabled");
    // The selection must be carried over to the row as it stands in the list after the rebuild, so
    // the current item is compared with a freshly fetched one.
    EXPECT_EQ(view.list()->currentItem(), view.list()->topLevelItem(2));
    // clearSelection() alone keeps the current item, so that is reset separately to leave really
    // nothing chosen.
    view.list()->clearSelection();
    view.list()->setCurrentItem(nullptr);
    view.buttonClicked(6); // nothing selected: nothing written
    EXPECT_EQ(stored(kAccounts, QStringLiteral("AcctSource")), "2");
}

// Enabling switches every lookup of the installation: a source without its
// server or data source name is refused with the reason, any other is
// asked for first, No being the default answer.
TEST_F(AccountsViewTest, EnableRefusesASourceNotSetUpAndAsksFirst)
{
    struct Case {
        int row;
        const char* value;  // stored before, "" none
        const char* stored; // the value's content
        const char* refusal; // "" when asked
    };
    // The cases build on each other, since values stored by one stay for the next. Blanks alone do
    // not count as a server name. Row 3 needs two data sources: LNEmailODBC alone is refused, and
    // when LNSMSODBC is added two cases later the first is still there, so the question appears.
    // Keep the order when adding cases.
    const Case cases[] = {
        {1, "", "", "its server is not set"},
        {1, "E55Server", "  ", "its server is not set"},
        {2, "", "", "its server is not set"},
        {3, "LNEmailODBC", "Users", "its data source name is not set"},
        {1, "E55Server", "ldap.example.org", ""},
        {3, "LNSMSODBC", "Users", ""},
        {0, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        if (*c.value)
            store(kAccounts, QString::fromLatin1(c.value), QString::fromLatin1(c.stored));
        // The enabled source at the start is always a different one from the row under test, so an
        // unwanted switch would show in the stored value.
        store(kAccounts, QStringLiteral("AcctSource"), c.row == 0 ? QStringLiteral("2") : QStringLiteral("0"));
        // The values were stored without the view's knowledge, so it has to read them again before
        // the button is pressed.
        view.refresh();
        const QString before = stored(kAccounts, QStringLiteral("AcctSource"));
        shell.recorded.shown.clear();
        // The first press is answered No. A refusal and a question both show exactly one box and
        // leave the setting alone; they are told apart by the icon, the text and the buttons.
        shell.recorded.answerYes = false;
        select(c.row);
        view.buttonClicked(6);
        ASSERT_EQ(shell.recorded.shown.size(), 1);
        EXPECT_EQ(stored(kAccounts, QStringLiteral("AcctSource")), before) << "nothing switched yet";
        if (*c.refusal) {
            EXPECT_EQ(shell.recorded.shown[0].icon, ui::BoxIcon::Exclamation);
            EXPECT_TRUE(shell.recorded.shown[0].text.contains(QLatin1String(c.refusal)))
                << shell.recorded.shown[0].text.toStdString();
            // A refused source gets no second press, as there is no question to answer with Yes.
            continue;
        }
        EXPECT_EQ(shell.recorded.shown[0].buttons, ui::BoxButtons::YesNoDefaultNo);
        shell.recorded.answerYes = true;
        view.buttonClicked(6);
        EXPECT_EQ(stored(kAccounts, QStringLiteral("AcctSource")), QString::number(c.row));
    }
}

TEST_F(AccountsViewTest, QueryOptionsAndBack)
{
    // Neither the query nor the options depend on a selected row; the test chooses none before
    // pressing the buttons.
    view.buttonClicked(8);
    view.buttonClicked(10);
    view.buttonClicked(2);
    EXPECT_EQ(shell.dialogs, (QStringList{"frmQueryABook", "frmAcctOptions"}));
    EXPECT_EQ(shell.backs, 1);
}

// Gives each visible item as its number and text, such as "10 Options". Items are numbered from 1,
// and the menu is a single shared instance, so what is read belongs to the latest popup.
QStringList visibleItems()
{
    QStringList shown;
    ui::ContextMenu& menu = ui::ContextMenu::instance();
    for (int i = 1; i <= ui::ContextMenu::kItems; ++i)
        if (menu.item(i)->isVisible())
            shown << QString::number(i) + QLatin1Char(' ') + menu.item(i)->text();
    return shown;
}

TEST_F(AccountsViewTest, PopupFromTheTreeOffersQueryAndOptionsFromTheListEnableToo)
{
    view.showContextMenu(false, true);
    EXPECT_EQ(visibleItems(), (QStringList{"8 Query (Enabled Connector)", "10 Options"}));
    // The same menu object serves the next popup, so this one is closed first.
    ui::ContextMenu::instance().menu()->hide();
    view.showContextMenu(true, false);
    EXPECT_EQ(visibleItems(), (QStringList{"6 Enable", "8 Query (Enabled Connector)", "10 Options"}));
    EXPECT_TRUE(ui::ContextMenu::instance().item(6)->isEnabled());
    ui::ContextMenu::instance().menu()->hide();
    // Both data source names are required before row 3 can be enabled; with one missing the choice
    // below would end in a refusal.
    store(kAccounts, QStringLiteral("LNEmailODBC"), QStringLiteral("Users"));
    store(kAccounts, QStringLiteral("LNSMSODBC"), QStringLiteral("Users"));
    select(3);
    // Choosing the menu item has to reach the same enabling step as the toolbar button, which the
    // stored number proves.
    ui::ContextMenu::instance().choose(6);
    EXPECT_EQ(stored(kAccounts, QStringLiteral("AcctSource")), "3");
}

} // namespace
} // namespace tessel::test
