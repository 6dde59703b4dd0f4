// The Manager itself, with the transport service's windows registered as at
// start: the connectors node shows the connector list instead of the
// placeholder, and its buttons lead to the registered dialogs.
#include "manager/managerfixture.h"
#include "transportui/connectorsview.h"
#include "transportui/registerwindows.h"
#include "ui/contextmenu.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

namespace tessel::test {
namespace {

class ManagerConnectorsTest : public ManagerTest {};

TEST_F(ManagerConnectorsTest, TheConnectorsNodeShowsTheListAndItsGlobalSettings)
{
    transportui::registerWindows();
    manager::MainWindow& w = open(false);
    w.evalNodeClick(QStringLiteral("N23"));
    auto* view = qobject_cast<transportui::ConnectorsView*>(w.currentView());
    ASSERT_NE(view, nullptr) << w.currentViewId().toStdString();
    ASSERT_EQ(view->list()->topLevelItemCount(), 2);
    EXPECT_EQ(view->list()->topLevelItem(0)->text(1), QStringLiteral("Enabled"));
    // Name and status share the list's width.
    EXPECT_GE(view->list()->columnWidth(0) + view->list()->columnWidth(1), view->list()->viewport()->width() - 1);
    saveSnapshot(&w, QStringLiteral("manager_frmLinkwells"));
    view->buttonClicked(8);
    ASSERT_FALSE(dialogs.isEmpty());
    EXPECT_EQ(dialogs.last().first, QStringLiteral("frmConfLinkwellGlob"));
}

// The carriers have no row: the list's popup opens their settings dialogs by
// the ids they are registered under, captioned as the dialogs are, from the
// list and from the navigation tree alike.
TEST_F(ManagerConnectorsTest, ThePopupOpensTheCarriersSettingsDialogs)
{
    transportui::registerWindows();
    manager::MainWindow& w = open(false);
    w.evalNodeClick(QStringLiteral("N23"));
    auto* view = qobject_cast<transportui::ConnectorsView*>(w.currentView());
    ASSERT_NE(view, nullptr) << w.currentViewId().toStdString();
    ui::ContextMenu& menu = ui::ContextMenu::instance();
    const QList<std::pair<QString, QString>> carriers{
        {QStringLiteral("Telecom NZ XML Connector Properties"), QStringLiteral("frmConfig_TC1")},
        {QStringLiteral("Vodafone NZ SMTP/POP3 Connector Properties"), QStringLiteral("frmConfig_VF1")},
        {QStringLiteral("Vodafone NZ XML Connector Properties"), QStringLiteral("frmConfig_VF2")}};
    for (bool fromNavigator : {false, true}) {
        SCOPED_TRACE(fromNavigator ? "navigator" : "list");
        for (const auto& [caption, id] : carriers) {
            dialogs.clear();
            view->showContextMenu(true, fromNavigator);
            QAction* entry = nullptr;
            for (QAction* action : menu.menu()->actions())
                if (action->isVisible() && action->text() == caption)
                    entry = action;
            ASSERT_NE(entry, nullptr) << caption.toStdString();
            if (!fromNavigator && id == carriers.first().second)
                saveSnapshot(menu.menu(), QStringLiteral("frmLinkwells_popup"));
            entry->trigger();
            menu.menu()->hide();
            ASSERT_EQ(dialogs.size(), 1);
            EXPECT_EQ(dialogs[0].first, id);
        }
    }
    // The captions are the dialogs' own.
    dialogs.clear();
    ui::DialogRegistry::instance().setInterceptor({});
    for (const auto& [caption, id] : carriers) {
        QString shown;
        QTimer::singleShot(0, [&shown] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                shown = dialog->windowTitle();
                dialog->close();
            }
        });
        ui::DialogRegistry::instance().open(id, &w);
        EXPECT_EQ(shown, caption);
    }
    // No carrier row, no carrier switch.
    EXPECT_EQ(view->list()->topLevelItemCount(), 2);
}

} // namespace
} // namespace tessel::test
