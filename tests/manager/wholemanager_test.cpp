// The Manager as an operator runs it on a 1280 by 800 screen: every view of
// the navigator, over a database with ordinary entries, shows its whole
// toolbar and every column of its list.
#include "common/data/dbfixture.h"
#include "manager/accounts/accountsview.h"
#include "manager/accountsources/sourcedialog.h"
#include "manager/directory/registerdialogs.h"
#include "manager/fakedirectory.h"
#include "manager/installsettings/registerdialogs.h"
#include "manager/mainwindow.h"
#include "manager/monitor/monitorlistview.h"
#include "manager/monitor/registerviews.h"
#include "manager/navigator.h"
#include "manager/routing/registerdialogs.h"
#include "manager/rules/rulesview.h"
#include "manager/shellview.h"
#include "transportui/registerwindows.h"
#include "ui/dialogregistry.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// Runs the complete main window over a SQLite database and measures what an operator would see:
// toolbars, list columns, dialog captions and the effect of F5. SetUp registers the views and
// windows before a MainWindow is built and puts an empty handler in front of the dialog registry;
// the dialog test takes it away again. Rows are written with run() straight into the tables,
// because a list without rows is not measured. The recording boxes, launcher and directory are
// fixture members, so they outlive the windows, which are local to the tests.
class WholeManagerTest : public DatabaseTest {
protected:
    // The base class comes first, as it prepares the database. The empty handler keeps a dialog
    // from opening modally and holding up a test that only walks the views.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        monitor::registerViews();
        manager::rules::registerRulesView();
        manager::accounts::registerAccountsWindows();
        transportui::registerWindows();
        ui::DialogRegistry::instance().setInterceptor([](const QString&, const QVariantMap&) {});
    }
    // The registry is one shared instance, so a handler left in it would still be there for later
    // tests.
    void TearDown() override
    {
        ui::DialogRegistry::instance().setInterceptor({});
        DatabaseTest::TearDown();
    }
    // Values are bound to the question marks in order. The ASSERT leaves only this helper; the
    // test that called it is marked as failed but runs on.
    void run(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(direct());
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    RecordingBoxes boxes;
    RecordingLauncher launcher;
    FakeDirectory directory;
};

TEST_P(WholeManagerTest, EveryViewShowsItsWholeToolbarAndEveryColumnAt1280By800)
{
    // The long names, addresses and full date-times are there to put the column widths to the
    // test.
    run("INSERT INTO EventLog (EventDT, EventType, Source, Event) VALUES ('2026-12-28 23:59:58', 3, 'Portway', "
        "'The upstream relay refused the connection')");
    run("INSERT INTO TransLog (DTCreated, FromName, FromAddress, ToAddress, Direction, Network, Status, Type, Cost) "
        "VALUES ('2026-12-28 23:59:59', 'Annabel Okonkwo-Smith', 'annabel.smith@example.org', '+447700900123', 'O', "
        "'Vodafone UK', 1, 0, '0.12')");
    // One row for each direction in both queue tables fills four lists; with the two logs that
    // makes the six counted at the end.
    for (const char* direction : {"I", "O"}) {
        run("INSERT INTO SMSQueue (Created, DTReceived, MessageID, FromAddress, ToAddress, Body, Direction, Status, "
            "Retries) VALUES ('2026-03-01 10:00:00', '2026-03-01 09:00:00', 'M', '+447700900123', "
            "'+447700900124', 'part', ?, 2, 5)",
            {QString::fromLatin1(direction)});
        run("INSERT INTO GWQueue (Created, FromAddress, ToAddress, Direction, Status, Retries, LastTry) VALUES "
            "('2026-03-01 10:00:00', 'annabel.smith@example.org', 'bo@example.org', ?, 0, 1, '2026-03-01 10:05:00')",
            {QString::fromLatin1(direction)});
    }

    // On the server's machine, so that every node is there; no Router runs.
    setRootValue(QStringLiteral("ManagerPort"), QStringLiteral("1"));
    manager::MainWindow window(false, manager::ManagerServices{boxes, launcher, directory});
    // Maximised on the screen, less the desktop's panel and the frame.
    window.resize(1280, 760);
    // Shown before anything is measured, since Qt settles the layout of a window when it is shown.
    window.show();
    // The keys are collected first, so that views opened during the walk cannot disturb the tree
    // iterator.
    QStringList keys;
    for (QTreeWidgetItemIterator it(window.navigator()->tree()); *it; ++it)
        keys.append((*it)->data(0, Qt::UserRole).toString());
    int listsSeen = 0;
    for (const QString& key : keys) {
        // Items without a key, and keys the navigator does not report as nodes, have no view to
        // check.
        if (key.isEmpty() || !window.navigator()->hasNode(key))
            continue;
        SCOPED_TRACE(key.toStdString());
        window.navigator()->selectNode(key);
        window.evalNodeClick(key);
        // Lets pending layout work run before the widths are measured.
        QCoreApplication::processEvents();
        manager::ShellView* view = window.currentView();
        ASSERT_NE(view, nullptr);
        const QStringList cut = cutToolbarButtons(&window);
        EXPECT_TRUE(cut.isEmpty()) << view->viewId().toStdString() << " cut: " << cut.join(", ").toStdString();
        // Looks through the whole view, so a list nested inside other widgets is found too.
        for (const QTreeWidget* list : view->findChildren<QTreeWidget*>()) {
            if (list->topLevelItemCount() == 0)
                continue;
            // Counts the lists really measured; without it the test would pass even if they were
            // all empty.
            ++listsSeen;
            const QStringList out = columnsOutOfView(list);
            EXPECT_TRUE(out.isEmpty()) << view->viewId().toStdString() << " out of view: "
                                       << out.join(", ").toStdString();
        }
        if (key == QLatin1String("N4"))
            saveSnapshot(&window, QStringLiteral("manager_1280_transactions"));
        if (key == QLatin1String("N23"))
            saveSnapshot(&window, QStringLiteral("manager_1280_sms_connectors"));
    }
    EXPECT_GE(listsSeen, 6) << "the logs and the four queues had rows";

    // Made narrower than any toolbar, no button goes behind an overflow
    // arrow: the window keeps the room they need.
    window.resize(500, 449);
    // The window is made small once, and then each of these nodes brings its own toolbar. Events
    // are processed after each change so that the window can settle before its buttons are
    // checked.
    for (const char* key : {"N8", "N11", "N23"}) {
        SCOPED_TRACE(key);
        window.navigator()->selectNode(QLatin1String(key));
        window.evalNodeClick(QLatin1String(key));
        QCoreApplication::processEvents();
        const QStringList cut = cutToolbarButtons(&window);
        EXPECT_TRUE(cut.isEmpty()) << "cut: " << cut.join(", ").toStdString();
    }
}

// Every dialog the Manager opens shows its captions whole on every tab.
TEST_P(WholeManagerTest, EveryDialogShowsItsTextsWhole)
{
    // Takes away the empty handler from SetUp: here the dialogs must really open.
    ui::DialogRegistry::instance().setInterceptor({});
    installsettings::registerDialogs();
    ::tessel::directory::registerDialogs();
    routing::registerDialogs();
    accountsources::registerDialogs();
    // The group that the frmUsersGroups entry below names by its ID, G1.
    run("INSERT INTO Groups (GroupID, GroupName, Alias, Description, GroupType) VALUES ('G1', 'Ops', 'ops', "
        "'Operations', 1)");
    // Dialog IDs with the arguments handed to open(). frmUsers appears twice because each
    // iUserType is checked separately.
    const std::pair<const char*, QVariantMap> dialogs[] = {
        {"frmConfPortway", {}},
        {"frmConfGWFileQ", {}},
        {"frmConfArbiter", {}},
        {"frmConfLogging", {}},
        {"frmAcctOptions", {}},
        {"frmConfDB", {}},
        {"frmSysOptions", {}},
        {"frmUsers", {{"lRecID", 0}, {"iUserType", 0}}},
        {"frmUsers", {{"lRecID", 0}, {"iUserType", 1}}},
        {"frmGroups", {{"lRecID", 0}}},
        {"frmUsersGroups", {{"EditMode", 1}, {"GroupID", "G1"}}},
        {"frmEditNetworks", {}},
        {"frmEditPrefixes", {}},
        {"frmEditCosts", {}},
        {"frmAcctEX2K", {}},
        {"frmAcctEX55", {}},
        {"frmAcctNotes", {}},
        {"frmQueryABook", {{"Sources", QVariantList{QStringList{"Local Database", "Enabled"}}}}},
    };
    for (const auto& [id, arguments] : dialogs) {
        SCOPED_TRACE(id);
        QString shown;
        QStringList cut;
        // Queued before open(), which is modal and returns only when the dialog closes. The timer
        // fires inside the dialog's own event loop, inspects it and closes it. The captured locals
        // are still alive then, as open() has not yet returned.
        QTimer::singleShot(0, [&shown, &cut] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // This ASSERT leaves only the lambda. The name in shown then stays empty, and the
            // comparison after open() fails as well.
            ASSERT_NE(dialog, nullptr);
            shown = dialog->objectName();
            const QList<QTabWidget*> tabs = dialog->findChildren<QTabWidget*>();
            // A dialog without tabs counts as one page, so its texts are still checked once.
            const int pages = tabs.isEmpty() ? 1 : tabs.first()->count();
            for (int page = 0; page < pages; ++page) {
                if (!tabs.isEmpty())
                    tabs.first()->setCurrentIndex(page);
                // A page just brought to the front needs its layout done before its texts can be
                // measured.
                QCoreApplication::processEvents();
                for (const QString& text : cutTexts(dialog))
                    cut.append(text);
            }
            // Ends the modal loop; without it open() would not return.
            dialog->reject();
        });
        ui::DialogRegistry::instance().open(QString::fromLatin1(id), nullptr, arguments);
        // The object name equals the ID when the right dialog opened, and it also proves that the
        // timer ran.
        EXPECT_EQ(shown, QString::fromLatin1(id));
        EXPECT_TRUE(cut.isEmpty()) << "cut: " << cut.join(", ").toStdString();
    }
}

// F5 reads the shown log or queue again wherever the focus is in the
// window: in the navigator too, which keeps the focus.
TEST_P(WholeManagerTest, F5FromTheNavigatorRefreshesTheShownLogOrQueue)
{
    setRootValue(QStringLiteral("ManagerPort"), QStringLiteral("1"));
    manager::MainWindow window(false, manager::ManagerServices{boxes, launcher, directory});
    window.resize(1280, 760);
    window.show();
    // QApplication::focusWidget() reports a widget only while a window of the application is
    // active, and the checks below rely on it.
    QApplication::setActiveWindow(&window);
    // Each node comes with the row that arrives after its view is already open.
    const struct {
        const char* node;
        const char* arrive;
    } cases[] = {
        {"N3", "INSERT INTO EventLog (EventDT, EventType, Source, Event) VALUES ('2026-12-28 23:59:58', 6, 'Portway', "
               "'mail relayed')"},
        {"N4", "INSERT INTO TransLog (DTCreated, FromName, FromAddress, ToAddress, Direction, Network, Status, Type, "
               "Cost) VALUES ('2026-12-28 23:59:59', 'Ann', '6421', '6422', 'O', 'Net A', 1, 0, '0.1')"},
        {"N8", "INSERT INTO GWQueue (Created, FromAddress, ToAddress, Direction, Status, Retries, LastTry) VALUES "
               "('2026-03-01 10:00:00', 'ann@example.org', 'bo@example.org', 'O', 0, 1, '2026-03-01 10:05:00')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        const QString key = QString::fromLatin1(c.node);
        window.navigator()->selectNode(key);
        window.evalNodeClick(key);
        auto* view = qobject_cast<monitor::MonitorListView*>(window.currentView());
        ASSERT_NE(view, nullptr);
        // Only F5 may bring the new row in this test.
        view->setAutoRefreshInterval(3600 * 1000);
        // Counted after the view has loaded and before the insert, so the one new row is the whole
        // difference.
        const int before = view->list()->topLevelItemCount();
        run(QString::fromLatin1(c.arrive));
        window.navigator()->tree()->setFocus();
        // The focus may arrive only after some events, so the key is not pressed until the tree
        // has it.
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == window.navigator()->tree(); }));
        pressKey(Qt::Key_F5);
        // Exactly one more: the row was read by F5, and the rows already listed were not doubled.
        EXPECT_EQ(view->list()->topLevelItemCount(), before + 1);
        EXPECT_EQ(QApplication::focusWidget(), window.navigator()->tree());
    }
}

// Unlike the routing tests, these run on SQLite alone. The lambda puts the backend's name into the
// test's name.
INSTANTIATE_TEST_SUITE_P(Db, WholeManagerTest, ::testing::Values(Backend::SQLite),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });

} // namespace
} // namespace tessel::test
