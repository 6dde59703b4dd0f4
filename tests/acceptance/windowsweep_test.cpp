// Every window of the Manager, the Console and the database wizard opened the
// way the programs open it, on a 1280 by 800 screen: each must show whole at
// the size it opens at. One table of windows, one check, a picture of each.
#include "acceptance/dialogkeys.h"
#include "acceptance/wholeness.h"
#include "common/data/dbfixture.h"
#include "console/consolewindow.h"
#include "foundry/wizardprompts.h"
#include "foundry/wizardwindow.h"
#include "manager/accounts/accountsview.h"
#include "manager/accountsources/sourcedialog.h"
#include "manager/directory/registerdialogs.h"
#include "manager/directorystore.h"
#include "manager/installsettings/registerdialogs.h"
#include "manager/mainwindow.h"
#include "manager/monitor/monitorlistview.h"
#include "manager/monitor/registerviews.h"
#include "manager/navmodel.h"
#include "manager/routing/registerdialogs.h"
#include "manager/rules/rulesview.h"
#include "modemconfig/configureclient.h"
#include "modemconfig/devicedialog.h"
#include "pallor/contract/rulelibrary.h"
#include "senders/registersenders.h"
#include "transportui/carrierdialogs.h"
#include "transportui/registerwindows.h"
#include "ui/dialogregistry.h"
#include "ui/updatewindow.h"
#include "ui/userlists/userpicklists.h"
#include "ui/support/doubles.h"
#include "ui/support/fakechecker.h"
#include "ui/support/fakerouter.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <iostream>
#include <memory>

namespace tessel::test {
namespace {

const QSize kScreen(1280, 800);

class NoPrompts : public foundry::WizardPrompts {
public:
    std::optional<QString> chooseBatchFile(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<QString> typeText(QWidget*, const QString&, const QString&) override { return std::nullopt; }
    void showErrors(QWidget*, const QString&) override {}
};

class WindowSweep;

// One window (or a family opened the same way): its id, and how a person opens
// it. The opening either shows the window (modal or not; it is found as the new
// window) or returns the open window it changed (a Manager view in the main
// window). notOpened: why the window is not opened here.
struct WindowRow {
    QString id;
    std::function<QWidget*(WindowSweep&)> open;
    QString notOpened = {};
};

class WindowSweep : public DatabaseTest {
public:
    manager::MainWindow& manager() { return *manager_; }
    console::ConsoleWindow& console() { return *console_; }
    foundry::WizardWindow& wizard()
    {
        if (!wizard_)
            wizard_ = std::make_unique<foundry::WizardWindow>(boxes, prompts, home().path());
        return *wizard_;
    }
    // The current view of the node, shown in the main window.
    QWidget* managerNode(const QString& key)
    {
        manager_->selectNode(key);
        manager_->evalNodeClick(key);
        return manager_.get();
    }
    // A toolbar button of a log or queue view, on its first row.
    QWidget* viewButton(const QString& key, int index)
    {
        managerNode(key);
        auto* view = dynamic_cast<monitor::MonitorListView*>(manager_->currentView());
        EXPECT_NE(view, nullptr) << key.toStdString();
        if (view)
            view->buttonClicked(index);
        return nullptr;
    }
    // Each Add button of a window, on whichever tab it is, opens the window
    // that adds an entry (shown modally, so it is checked and closed at once).
    static void clickAddButtons(QWidget* window)
    {
        // The content rule adds criteria once it hands off by criteria.
        if (auto* byCriteria = window->findChild<QAbstractButton*>(QStringLiteral("OptHandOff_2")))
            byCriteria->click();
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            const QString caption = button->text().remove(QLatin1Char('&'));
            if (caption.startsWith(QStringLiteral("Add")) || caption.startsWith(QStringLiteral("Ports")))
                button->click();
        }
    }
    // Properties of each rule of the list opens the rule plug-in's own window.
    QWidget* ruleWindows(const QString& key)
    {
        managerNode(key);
        auto* view = dynamic_cast<manager::rules::RulesView*>(manager_->currentView());
        EXPECT_NE(view, nullptr) << key.toStdString();
        if (!view)
            return nullptr;
        EXPECT_GT(view->list()->topLevelItemCount(), 0) << "no rule plug-ins for " << key.toStdString();
        for (int row = 0; row < view->list()->topLevelItemCount(); ++row) {
            view->list()->setCurrentItem(view->list()->topLevelItem(row));
            const QList<QWidget*> before = QApplication::topLevelWidgets();
            view->buttonClicked(4);
            for (QWidget* window : QApplication::topLevelWidgets())
                if (!before.contains(window) && window->isVisible())
                    clickAddButtons(window);
        }
        return nullptr;
    }

    manager::DirectoryStore& directory() { return directory_; }

    RecordingBoxes boxes;
    RecordingLauncher launcher;
    NoPrompts prompts;

protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        qputenv("XDG_CONFIG_HOME", userSettings_.path().toUtf8());
        registerOnce();
        RuleLibrary::SetPluginDir(binDir() + QStringLiteral("/../lib"));
        seed();
        setRootValue(QStringLiteral("ManagerPort"), QString::number(router_.port()));
        setRootValue(QStringLiteral("ConsolePort"), QString::number(consoleRouter_.port()));
        manager_ = std::make_unique<manager::MainWindow>(false, manager::ManagerServices{boxes, launcher, directory_});
        manager_->restorePosition();
        manager_->show();
        console_ = std::make_unique<console::ConsoleWindow>(boxes, launcher);
        console_->start(false);
    }
    void TearDown() override
    {
        wizard_.reset();
        console_.reset();
        manager_.reset();
        QApplication::processEvents();
        qunsetenv("XDG_CONFIG_HOME");
        DatabaseTest::TearDown();
    }

    // Opens the row's window(s) and checks each; returns what is off, per window.
    QStringList sweep(const WindowRow& row);

private:
    // What each program registers at its start.
    static void registerOnce()
    {
        static bool done = false;
        if (done)
            return;
        done = true;
        monitor::registerViews();
        installsettings::registerDialogs();
        directory::registerDialogs();
        routing::registerDialogs();
        accountsources::registerDialogs();
        transportui::registerWindows();
        manager::rules::registerRulesView();
        manager::accounts::registerAccountsWindows();
        senders::registerSenders(
            {QStringLiteral("Manager"), [](const QString&, int, const QString&, const QString&) {}});
    }
    // Rows long enough that a column sized to its text is wider than its caption.
    void seed()
    {
        const QString longText = QStringLiteral("The carrier refused the message: destination barred by the network");
        exec(QStringLiteral("INSERT INTO EventLog (EventDT, EventType, Source, Event) VALUES "
                            "('2026-01-01 08:00:00', 3, 'Linkwell SMS transport service', '%1')")
                 .arg(longText));
        exec(QStringLiteral("INSERT INTO TransLog (DTCreated, FromName, FromAddress, ToAddress, Direction, Network, "
                            "Status, Type, Cost) VALUES ('2026-02-01 09:00:00', 'Annabel Worthington-Smythe', "
                            "'annabel.worthington-smythe@example.org', '447700900001', 'O', 'Vodafone NZ', 1, 0, "
                            "'0.15')"));
        exec(QStringLiteral("INSERT INTO SMSQueue (Created, DTReceived, MessageID, FromAddress, ToAddress, Body, "
                            "Direction, Status, Retries) VALUES ('2026-03-01 10:00:00', '2026-03-01 09:00:00', "
                            "'M1', 'annabel.worthington-smythe@example.org', '447700900001', '%1', 'O', 0, 2)")
                 .arg(longText));
        exec(QStringLiteral("INSERT INTO Users (UserID, UserName, DisplayName, Email, Mobile, UserType) VALUES "
                            "('U1', 'annabel.worthington', 'Annabel Worthington-Smythe', "
                            "'annabel.worthington-smythe@example.org', '447700900001', 0), "
                            "('U2', 'bartholomew.ng', 'Bartholomew Ng', 'bartholomew.ng@example.org', "
                            "'447700900002', 1)"));
        exec(QStringLiteral("INSERT INTO Groups (GroupID, GroupName, Alias, GroupType) VALUES "
                            "('G1', 'Operations on call', 'operations-on-call', 1)"));
        exec(QStringLiteral("INSERT INTO UsersGroups (UserID, GroupID) VALUES ('U1', 'G1')"));
    }

    QTemporaryDir userSettings_;
    // Two links, as the Router tells a client to quit when another connects on its port.
    FakeRouter router_;
    FakeRouter consoleRouter_;
    manager::DataHandlerDirectory directory_;
    std::unique_ptr<manager::MainWindow> manager_;
    std::unique_ptr<console::ConsoleWindow> console_;
    std::unique_ptr<foundry::WizardWindow> wizard_;
};

bool isShownWindow(QWidget* widget)
{
    const Qt::WindowType type = widget->windowType();
    return widget->isVisible() && widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip
        && !qobject_cast<QMessageBox*>(widget);
}

QList<QWidget*> shownWindows()
{
    QList<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (isShownWindow(widget))
            shown.append(widget);
    return shown;
}

// sweep_ID, then sweep_ID_2, ... for the later windows of the same id.
QString snapshotName(const QString& id)
{
    static QHash<QString, int> taken;
    QString name = QStringLiteral("sweep_") + id;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    const int count = ++taken[name];
    return count > 1 ? name + QLatin1Char('_') + QString::number(count) : name;
}

QStringList WindowSweep::sweep(const WindowRow& row)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QStringList faults;
    // Guarded: a window opened later may take the address of one closed and
    // freed here, and would then pass for seen and stay open, a wait forever.
    QList<QPointer<QWidget>> seen;
    for (QWidget* window : shownWindows())
        seen.append(window);
    int inspected = 0;
    const auto inspect = [&](QWidget* window) {
        ++inspected;
        const QString title =
            window->windowTitle().isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(window->windowTitle());
        const QString opening = QStringLiteral("%1x%2").arg(window->width()).arg(window->height());
        // Before the tabs are turned over for the wholeness check, which moves the focus.
        for (const QString& fault : dialogKeyFaults(window))
            faults << QStringLiteral("%1%2: %3").arg(row.id, title, fault);
        for (const QString& fault : wholenessFaults(window, screen))
            faults << QStringLiteral("%1%2 (opens at %3): %4").arg(row.id, title, opening, fault);
        saveSnapshot(window, snapshotName(row.id));
        // Last, as it cancels the window.
        for (const QString& fault : cancelKeyFaults(window))
            faults << QStringLiteral("%1%2: %3").arg(row.id, title, fault);
    };
    // While the opening waits on a modal window, that window is checked and
    // closed; message boxes on the way are noted and answered.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (!top || !top->isVisible())
            return;
        poll.stop();
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            faults << QStringLiteral("%1: a message box came up instead: %2").arg(row.id, box->text());
            if (QAbstractButton* escape = box->escapeButton())
                escape->click();
            else
                box->done(0);
        } else if (!seen.contains(top)) {
            seen.append(top);
            inspect(top);
            if (auto* dialog = qobject_cast<QDialog*>(top))
                dialog->done(QDialog::Rejected);
            else
                top->close();
        }
        poll.start();
    });
    poll.start();
    QWidget* changed = row.open(*this);
    if (changed)
        inspect(changed);
    QList<QPointer<QWidget>> opened;
    for (QWidget* window : shownWindows())
        if (!seen.contains(window) && window != changed)
            opened.append(window);
    for (const QPointer<QWidget>& window : opened)
        if (window)
            inspect(window);
    for (const QPointer<QWidget>& window : opened)
        if (window)
            window->close();
    QApplication::processEvents();
    poll.stop();
    if (inspected == 0)
        faults << QStringLiteral("%1: no window opened").arg(row.id);
    return faults;
}

// A dialog by its id, as the windows of either program open it.
WindowRow dialog(const QString& id, QVariantMap arguments = {})
{
    return {id, [id, arguments](WindowSweep& s) -> QWidget* {
                EXPECT_TRUE(ui::DialogRegistry::instance().isRegistered(id))
                    << id.toStdString() << " is not registered";
                ui::DialogRegistry::instance().open(id, &s.manager(), arguments);
                return nullptr;
            }};
}

// A window the opening shows by itself, modal or not: it is found as the new window.
WindowRow shows(const char* id, std::function<void(WindowSweep&)> open)
{
    return {QString::fromLatin1(id), [open = std::move(open)](WindowSweep& s) -> QWidget* {
                open(s);
                return nullptr;
            }};
}

WindowRow wizardPage(int page)
{
    return {QStringLiteral("foundry_page%1").arg(page), [page](WindowSweep& s) -> QWidget* {
                foundry::WizardWindow& w = s.wizard();
                w.showPage(page);
                w.show();
                return &w;
            }};
}

QList<WindowRow> windows()
{
    QList<WindowRow> rows;
    rows << WindowRow{QStringLiteral("frmManager"), [](WindowSweep& s) -> QWidget* { return &s.manager(); }};
    // Without the Router beside it (its own window, shown as the program shows it).
    rows << shows("frmManager_remote", [](WindowSweep& s) {
        auto* remote = new manager::MainWindow(true, {s.boxes, s.launcher, s.directory()});
        remote->setAttribute(Qt::WA_DeleteOnClose);
        remote->restorePosition();
        remote->show();
    });
    // Each node of the navigator opens its view in the main window.
    for (const manager::NavNode& node : manager::buildNavNodes(false))
        rows << WindowRow{QStringLiteral("%1_%2_%3").arg(node.view, node.key, node.caption),
                          [key = node.key](WindowSweep& s) { return s.managerNode(key); }};
    for (const char* id : {"frmConfDB", "frmConfPortway", "frmConfGWFileQ", "frmConfArbiter", "frmConfLogging",
                           "frmSysOptions", "frmAcctOptions", "frmEditNetworks", "frmEditPrefixes", "frmEditCosts",
                           "frmAcctEX2K", "frmAcctEX55", "frmAcctNotes", "frmConfLinkwellGlob", "frmConfComms",
                           "frmConfig_NCM", "frmSendMessage", "frmSendMessageU"})
        rows << dialog(QString::fromLatin1(id));
    for (const transportui::CarrierDialogName& carrier : transportui::kCarrierDialogs)
        rows << dialog(QString::fromLatin1(carrier.id));
    rows << dialog(QStringLiteral("frmUsers"), {{QStringLiteral("lRecID"), 0}, {QStringLiteral("iUserType"), 0}});
    rows << dialog(QStringLiteral("frmUsers"), {{QStringLiteral("lRecID"), 1}, {QStringLiteral("iUserType"), 0}});
    rows << dialog(QStringLiteral("frmGroups"), {{QStringLiteral("lRecID"), 0}});
    rows << dialog(QStringLiteral("frmGroups"), {{QStringLiteral("lRecID"), 1}});
    rows << dialog(QStringLiteral("frmUsersGroups"),
                   {{QStringLiteral("EditMode"), 1}, {QStringLiteral("GroupID"), QStringLiteral("G1")}});
    rows << dialog(QStringLiteral("frmUsersGroups"),
                   {{QStringLiteral("EditMode"), 0}, {QStringLiteral("UserID"), QStringLiteral("U1")}});
    rows << dialog(QStringLiteral("frmQueryABook"),
                   {{QStringLiteral("Sources"), QVariantList{QStringList{QStringLiteral("Local address book")}}}});
    rows << shows("frmAbout", [](WindowSweep& s) { s.manager().helpAbout(true); });
    rows << shows("frmAboutMe", [](WindowSweep& s) { s.manager().helpAbout(false); });
    rows << shows("frmShutdown", [](WindowSweep& s) { s.manager().fileShutdown(); });
    rows << shows("frmCheck4Updates", [](WindowSweep& s) {
        FakeChecker checker;
        ui::UpdateCheckWindow window(false, &checker, [] {}, &s.manager());
        window.exec();
    });
    // Properties and Filter of the logs, Properties of a queue's item.
    const struct {
        const char* id;
        const char* key;
        int button;
    } viewButtons[] = {{"frmViewEvent", "N3", 4},
                       {"frmEventFilter", "N3", 8},
                       {"frmViewTrans", "N4", 4},
                       {"frmTransFilter", "N4", 8},
                       {"frmViewQItem", "N11", 4}};
    for (const auto& button : viewButtons) {
        const QString key = QString::fromLatin1(button.key);
        const int index = button.button;
        rows << WindowRow{QString::fromLatin1(button.id),
                          [key, index](WindowSweep& s) { return s.viewButton(key, index); }};
    }
    rows << WindowRow{QStringLiteral("frmRules_inbound_rule_windows"),
                      [](WindowSweep& s) { return s.ruleWindows(QStringLiteral("N13")); }};
    rows << WindowRow{QStringLiteral("frmRules_outbound_rule_windows"),
                      [](WindowSweep& s) { return s.ruleWindows(QStringLiteral("N14")); }};
    rows << shows("frmConfModx", [](WindowSweep& s) {
        const QString caption = modemconfig::openModemConfiguration(s.boxes, &s.manager());
        EXPECT_FALSE(caption.isEmpty());
        if (QWidget* window = manager::rules::findTopLevelWindow(caption))
            WindowSweep::clickAddButtons(window);
    });
    rows << WindowRow{QStringLiteral("frmConsole"), [](WindowSweep& s) -> QWidget* {
                          s.console().showConsole(true);
                          return &s.console();
                      }};
    rows << shows("frmSendMessage_console", [](WindowSweep& s) {
        ui::DialogRegistry::instance().open(QStringLiteral("frmSendMessage"), &s.console(),
                                            {{QStringLiteral("bConsoleColours"), true}});
    });
    rows << shows("frmAbout_console", [](WindowSweep& s) { s.console().about(true); });
    rows << shows("frmShutdown_console", [](WindowSweep& s) { s.console().fileShutdown(); });
    // The pick lists of the senders' and the settings' "..." buttons, over the seeded users.
    rows << shows("frmSMSUsers", [](WindowSweep& s) { ui::smsUserPicker()(&s.manager()); });
    rows << shows("frmEmailUsers", [](WindowSweep& s) { ui::emailUserPicker()(&s.manager()); });
    rows << shows("frmVarifyPIN", [](WindowSweep& s) { modemconfig::verifyPinPrompt()(&s.manager()); });
    rows << WindowRow{QStringLiteral("frmQueryDevices"), {},
                      QStringLiteral("its run starts the modem driver to probe the serial ports; "
                                     "modemconfig_discoverydialog opens it over the modem simulator")};
    for (int page = 1; page <= 6; ++page)
        rows << wizardPage(page);
    rows << shows("frmErrors", [](WindowSweep& s) {
        foundry::QtWizardPrompts().showErrors(&s.wizard(),
                                              QStringLiteral("Line 12: ERROR: relation \"SMSQueue\" already exists\n"
                                                             "Line 40: ERROR: column \"DTReceived\" of relation "
                                                             "\"SMSQueue\" does not exist"));
    });
    return rows;
}

TEST_P(WindowSweep, EveryWindowOpensWholeOnA1280By800Screen)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), kScreen)
        << "run with QT_QPA_PLATFORM=offscreen:configfile=tests/acceptance/screen1280x800.json";
    for (const WindowRow& row : windows()) {
        SCOPED_TRACE(row.id.toStdString());
        if (!row.notOpened.isEmpty()) {
            std::cout << "not opened: " << row.id.toStdString() << ": " << row.notOpened.toStdString() << '\n';
            continue;
        }
        const qsizetype boxesBefore = boxes.shown.size();
        const QStringList faults = sweep(row);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        // A box while opening may mean the window shows less than it would.
        for (qsizetype i = boxesBefore; i < boxes.shown.size(); ++i)
            std::cout << "note: " << row.id.toStdString() << " said \"" << boxes.shown[i].title.toStdString()
                      << ": " << boxes.shown[i].text.toStdString() << "\"\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Db, WindowSweep, ::testing::Values(Backend::SQLite),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });

} // namespace
} // namespace tessel::test
