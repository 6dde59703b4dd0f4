// The Manager itself, with the transport service's windows registered as at
// start: the connectors node shows the connector list instead of the
// placeholder, and its buttons lead to the registered dialogs.
#include "manager/managerfixture.h"
#include "transportui/connectorsview.h"
#include "transportui/registerwindows.h"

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

} // namespace
} // namespace tessel::test
