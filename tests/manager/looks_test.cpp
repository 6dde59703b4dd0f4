// What an administrator sees of the Manager's shell: whole captions at the
// opening size, the Router link in words, pictures that fit their meaning.
#include "manager/images.h"
#include "manager/navigator.h"
#include "manager/servicespanel.h"
#include "managerfixture.h"
#include "ui/contextmenu.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QDockWidget>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

using namespace tessel;
using test::waitUntil;

namespace {

using ManagerLooksTest = test::ManagerTest;

// Renders at a fixed 16 by 16 so that icons can be compared pixel by pixel. An empty icon gives a
// null image, and two null images compare equal.
QImage picture(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

// Every caption of the tree, fully expanded, that does not show whole.
QStringList cutCaptions(QTreeWidget* tree)
{
    // Items under a closed parent have no visible rectangle, so everything is opened and the
    // pending layout done before anything is measured.
    tree->expandAll();
    QCoreApplication::processEvents();
    QStringList cut;
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.font = tree->font();
    const int icon = tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    // A tree without an icon size of its own falls back to the style's small icon. The width asked
    // of the delegate depends on this size and on the font.
    option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(icon, icon);
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QModelIndex index = tree->indexFromItem(*it);
        const int needed = tree->itemDelegate()->sizeHint(option, index).width();
        // The left edge already includes the indentation. A caption starting at 40 and needing 120
        // ends at 160, so it counts as cut in a viewport 150 wide.
        if (tree->visualRect(index).left() + needed > tree->viewport()->width())
            cut.append((*it)->text(0));
    }
    return cut;
}

// Measures the window as it opens, without resizing it: first the tree's captions, then the
// toolbar of the services view.
TEST_F(ManagerLooksTest, OpensWhereTheTreeCaptionsAndTheServicesToolbarFit)
{
    manager::MainWindow& w = open(false, true);
    QCoreApplication::processEvents();
    const QStringList cut = cutCaptions(w.navigator()->tree());
    EXPECT_TRUE(cut.isEmpty()) << "cut: " << cut.join(QStringLiteral(", ")).toStdString();

    w.navigator()->selectNode(QStringLiteral("N27"));
    w.evalNodeClick(QStringLiteral("N27"));
    auto* panel = qobject_cast<manager::ServicesPanel*>(w.currentView());
    ASSERT_NE(panel, nullptr);
    // Lets the newly opened panel be laid out; the button positions below mean nothing before
    // that.
    QCoreApplication::processEvents();
    auto* toolbar = panel->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    ASSERT_NE(toolbar, nullptr);
    for (int index = 2; index <= 10; index += 2) {
        // Null when the action is not on this toolbar.
        QWidget* button = toolbar->widgetForAction(panel->button(index));
        ASSERT_NE(button, nullptr) << index;
        // A toolbar that is too narrow hides the buttons that do not fit behind its extension
        // arrow, so visibility is checked as well as position.
        EXPECT_TRUE(button->isVisible()) << panel->button(index)->text().toStdString();
        EXPECT_LE(button->geometry().right(), toolbar->contentsRect().right())
            << panel->button(index)->text().toStdString();
    }
    test::saveSnapshot(&w, QStringLiteral("manager_opening_size"));
}

TEST_F(ManagerLooksTest, NavigatorCanBeMadeWiderAndNarrower)
{
    manager::MainWindow& w = open(false, true);
    QCoreApplication::processEvents();
    QDockWidget* dock = w.navigatorDock();
    const int opened = dock->width();
    // Both widths are reckoned from the opening one. Opened at 240, the dock would go to 360 and
    // then to 180.
    for (const int wanted : {opened + 120, opened - 60}) {
        w.resizeDocks({dock}, {wanted}, Qt::Horizontal);
        QCoreApplication::processEvents();
        EXPECT_EQ(dock->width(), wanted);
    }
    // Shown again from the menu, it comes back at a width where its captions fit.
    w.toggleNavigator();
    // The dock was last left 60 narrower than it opened, so coming back with whole captions cannot
    // rest on the opening width having been kept.
    w.action(QStringLiteral("mnuViewNavigator"))->trigger();
    QCoreApplication::processEvents();
    const QStringList cut = cutCaptions(w.navigator()->tree());
    EXPECT_TRUE(cut.isEmpty()) << "cut: " << cut.join(QStringLiteral(", ")).toStdString();
}

// Takes one window through connected, dropped and not running in that order, each state built on
// the one before, then opens a remote one.
TEST_F(ManagerLooksTest, StatusBarSaysTheRouterLinkInWords)
{
    manager::MainWindow& w = open(false);
    ASSERT_TRUE(waitUntil([&] { return w.linkStatusText() == QStringLiteral("Router connected"); }))
        << w.linkStatusText().toStdString();
    test::saveSnapshot(&w, QStringLiteral("manager_router_connected"));

    // Ends the connection while the Router still runs, which has its own wording apart from a
    // Router that is stopped.
    router.dropClient();
    ASSERT_TRUE(waitUntil([&] { return w.linkStatusText() == QStringLiteral("Router closed the connection"); }))
        << w.linkStatusText().toStdString();

    // Set before the heartbeat so that the next try already uses the shorter limit.
    w.link()->setConnectTimeout(300);
    router.stop();
    w.heartbeat();
    ASSERT_TRUE(waitUntil([&] { return w.linkStatusText() == QStringLiteral("Router not running"); }, 10000))
        << w.linkStatusText().toStdString();
    // Later tries keep saying so rather than flicker.
    w.heartbeat();
    // Read straight after the heartbeat, without waiting, so that a passing text for the new try
    // would be caught.
    EXPECT_EQ(w.linkStatusText(), QStringLiteral("Router not running"));
    test::saveSnapshot(&w, QStringLiteral("manager_router_not_running"));

    manager::MainWindow& remote = open(true);
    EXPECT_EQ(remote.linkStatusText(), QStringLiteral("Remote: no Router on this computer"));
}

// Compares rendered pictures, not icon names: tree nodes with each other and with standard
// pictures, then the icons of the services list.
TEST_F(ManagerLooksTest, PicturesFitWhatTheyStandFor)
{
    manager::MainWindow& w = open(false);
    manager::Navigator* nav = w.navigator();
    const auto node = [&](const char* key) { return picture(nav->item(QLatin1String(key))->icon(0)); };
    QStyle* style = w.style();
    const QImage trash = picture(style->standardIcon(QStyle::SP_TrashIcon));
    const QImage back = picture(style->standardIcon(QStyle::SP_ArrowBack));

    EXPECT_NE(node("N3"), trash) << "Events";
    EXPECT_NE(node("N3"), picture(manager::managerIcon(manager::Image::ClearLog))) << "Events";
    EXPECT_NE(node("N5"), back) << "Queue Manager";
    // Users, groups, queues, events and services each look their own.
    const QList<const char*> distinct{"N3", "N5", "N15", "N18", "N27", "N19", "N0"};
    for (const char* one : distinct)
        for (const char* other : distinct)
            if (qstrcmp(one, other) < 0) {
                // The string comparison takes each pair once and never a node with itself: 21
                // pairs from the seven keys.
                EXPECT_NE(node(one), node(other)) << one << " and " << other;
            }

    router.setStatus(1, true);
    router.setStatus(2, false);
    w.evalNodeClick(QStringLiteral("N27"));
    auto* panel = qobject_cast<manager::ServicesPanel*>(w.currentView());
    ASSERT_NE(panel, nullptr);
    // Shortens the wait for the panel to ask for the states again.
    panel->setRequeryInterval(20);
    // The icons are read only once both states have arrived; before that the rows could still show
    // something else.
    ASSERT_TRUE(waitUntil([&] {
        return panel->status(1) == QStringLiteral("Running") && panel->status(2) == QStringLiteral("Stopped");
    }));
    EXPECT_NE(node("N5"), picture(panel->button(2)->icon())) << "Queue Manager and Back";
    QTreeWidget* list = panel->list();
    const QImage running = picture(list->topLevelItem(0)->icon(1));
    const QImage stopped = picture(list->topLevelItem(1)->icon(1));
    // Checked apart from the comparison, since one missing picture would also count as different.
    EXPECT_FALSE(running.isNull());
    EXPECT_FALSE(stopped.isNull());
    EXPECT_NE(running, stopped);
    EXPECT_FALSE(list->topLevelItem(0)->icon(2).isNull()) << "start mode";

    panel->showContextMenu(true, false);
    test::saveSnapshot(ui::ContextMenu::instance().menu(), QStringLiteral("manager_popup_menu"));
    // Closed again so that the popup does not stay open after the test.
    ui::ContextMenu::instance().menu()->hide();
}

TEST(ManagerPictures, StatesAreDrawnApartWithoutATheme)
{
    // Where the desktop has no icon theme, the drawn pictures still tell the states apart.
    using manager::Image;
    const QList<std::pair<Image, Image>> pairs{{Image::Running, Image::Stopped},
                                              {Image::Enabled, Image::Disabled},
                                              {Image::Events, Image::Delete},
                                              {Image::Queues, Image::Back},
                                              {Image::User, Image::Group},
                                              {Image::Refresh, Image::Revive},
                                              {Image::Purge, Image::Filter}};
    for (const auto& [one, other] : pairs) {
        // drawnIcon() is called directly, so an icon theme on the testing desktop cannot hide two
        // drawings that look alike.
        EXPECT_FALSE(picture(manager::drawnIcon(one)).isNull());
        EXPECT_NE(picture(manager::drawnIcon(one)), picture(manager::drawnIcon(other)))
            << int(one) << " and " << int(other);
    }
}

} // namespace
