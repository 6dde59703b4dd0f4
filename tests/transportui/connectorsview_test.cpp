// The connector list over a real configuration table: the rows it shows,
// the switches it writes (at most one connector on), the phone adaptor's
// support check, and where Properties and Global Settings lead. The dialogs
// of the transport service are registered by their ids.
#include "dummyphone.h"
#include "linkwell/core/connectormask.h"
#include "platform/home/installhome.h"
#include "transportui/adaptorinfodialog.h"
#include "linkwell/service/linkwell.h"
#include "manager/viewfactory.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverprocess.h"
#include "transportui/connectorsview.h"
#include "manager/fakeshell.h"
#include "transportui/registerwindows.h"
#include "transportui/storedsettings.h"
#include "ui/contextmenu.h"
#include "ui/dialogregistry.h"
#include "ui/support/guienv.h"

#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QApplication>
#include <QAction>
#include <QFile>
#include <QThread>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace tessel::test {
namespace {

class ConnectorsViewTest : public StoredSettingsTest {
protected:
    void SetUp() override
    {
        // The base class sets up first; the callbacks then have to be in place before makeView(),
        // which hands services to the view's constructor.
        StoredSettingsTest::SetUp();
        services.configureModem = [this](ui::MessageBoxes&, QWidget*) {
            ++modemConfigured;
            return QStringLiteral("Configure GSM Connector");
        };
        // An empty text means that the adaptor can be switched on; any other text is the reason
        // shown to the operator.
        services.adaptorSupport = [this](DataHandler&) {
            ++supportChecks;
            return supportInstalled ? QString() : QStringLiteral("No phone library is configured (Hlnk_Backend).");
        };
        // The same convention as the support check: empty when the phone answers, otherwise the
        // complaint to put to the operator.
        services.phoneComplaint = [this] {
            ++phoneAsks;
            return phoneComplaint;
        };
    }
    // The caller owns the view. Held in a local, it is destroyed before the fixture's shell and
    // services that it was built with.
    std::unique_ptr<transportui::ConnectorsView> makeView()
    {
        auto view = std::make_unique<transportui::ConnectorsView>(shell, services);
        view->resize(500, 240);
        return view;
    }
    // The settings of libGammu's emulated phone.
    void usePhone(const DummyPhone& phone)
    {
        store(QStringLiteral("Hlnk_Backend"), "gammu");
        store(QStringLiteral("Hlnk_Connection"), "none");
        store(QStringLiteral("Hlnk_Model"), "dummy");
        // The setting holds the path of the emulated device. After phone.remove() the settings
        // still name that path, which is how the tests get a configured phone that does not
        // answer.
        const QByteArray device = phone.device().toUtf8();
        store(QStringLiteral("Hlnk_Device"), device.constData());
    }
    // One text per row in list order, such as "Modemix Library=Enabled", so that a single
    // comparison covers names, states, order and row count.
    static QStringList statuses(transportui::ConnectorsView& view)
    {
        QStringList out;
        for (int i = 0; i < view.list()->topLevelItemCount(); ++i)
            out << view.list()->topLevelItem(i)->text(0) + QLatin1Char('=') + view.list()->topLevelItem(i)->text(1);
        return out;
    }
    FakeShell shell;
    transportui::ConnectorsView::Services services;
    // The fixture lives through a whole test, so a test that loops over cases must reset these
    // counters and answers for each case.
    int modemConfigured = 0;
    int supportChecks = 0;
    bool supportInstalled = true;
    int phoneAsks = 0;
    QString phoneComplaint;
};

TEST_P(ConnectorsViewTest, RowsShowTheStoredSwitches)
{
    // A null pointer means that the item is absent from the table, which is not the same case as
    // an empty text.
    struct Case {
        const char* modx;
        const char* hlnk;
        const char* modemStatus;
        const char* adaptorStatus;
    };
    // The two switches have opposite defaults: with no item stored the modem is on and the adaptor
    // off. A value that is neither "0" nor "1" falls back the same way, so "" leaves the modem on
    // and "x" leaves the adaptor off.
    for (const Case& c : {Case{nullptr, nullptr, "Enabled", "Disabled"}, Case{"0", "0", "Disabled", "Disabled"},
                          Case{"1", "1", "Enabled", "Enabled"}, Case{"", "x", "Enabled", "Disabled"}}) {
        SCOPED_TRACE(std::string(c.modx ? c.modx : "-") + "/" + (c.hlnk ? c.hlnk : "-"));
        store(QStringLiteral("Modx_Enabled"), c.modx);
        store(QStringLiteral("Hlnk_Enabled"), c.hlnk);
        auto view = makeView();
        EXPECT_EQ(statuses(*view),
                  (QStringList{QStringLiteral("Modemix Library=") + QLatin1String(c.modemStatus),
                               QStringLiteral("Handlink Library=") + QLatin1String(c.adaptorStatus)}));
    }
    // Takes away the "" and "x" left by the last case, so the snapshot shows the list with nothing
    // stored.
    store(QStringLiteral("Modx_Enabled"), nullptr);
    store(QStringLiteral("Hlnk_Enabled"), nullptr);
    auto view = makeView();
    // The list has a third column that the operator must not see.
    EXPECT_TRUE(view->list()->isColumnHidden(2));
    EXPECT_EQ(view->list()->headerItem()->text(0), QStringLiteral("Linkwells"));
    view->list()->setCurrentItem(view->list()->topLevelItem(0));
    saveSnapshot(view.get(), snapshotName("frmLinkwells"));
}

TEST_P(ConnectorsViewTest, EnableDisableKeepsAtMostOneConnectorOn)
{
    using Box = std::pair<ui::BoxIcon, QString>; // a box shown, with a part of its text
    const QString noAnswer = QStringLiteral("The phone library (libGammu) has no answer from the phone (No response "
                                            "in specified timeout.)");
    const QString noLibrary = QStringLiteral("\n\nNo phone library is configured (Hlnk_Backend).");
    const QString modemOff = QStringLiteral("GSM modem connector off");
    const QString restart = QStringLiteral("is next started");
    // modx and hlnk are the stored values before the press, and row is the connector pressed: 0
    // the modem, 1 the adaptor. The two counts tell whether the view asked at all, and boxes lists
    // the messages in the order they must appear.
    struct Case {
        const char* modx;
        const char* hlnk;
        int row;
        bool support;
        QString complaint; // the library's, about the configured phone
        bool answerYes;
        const char* expectModx; // "" when the item must stay absent
        const char* expectHlnk;
        int supportChecks;
        int phoneAsks;
        QList<Box> boxes;
    };
    // Switching the adaptor on runs in steps, and each can end it: first the support check, then
    // the phone, then the question if the phone complains. With "1", "0", row 1 and no support the
    // counts are 1 and 0: the phone is not asked and both items stay as they were. With support
    // and no complaint the counts are 1 and 1, and the items become "0" and "1". The rows with "1"
    // and "1" start from both switched on, and switching one off leaves the other alone.
    for (const Case& c : {
             // Modem on: the adaptor goes off, until a restart.
             Case{"0", "1", 0, true, {}, true, "1", "0", 0, 0,
                  {{ui::BoxIcon::Information, QStringLiteral("the phone adaptor off")}}},
             // Modem on with the adaptor already off: nothing goes off, nothing to say.
             Case{"0", "0", 0, true, {}, true, "1", "0", 0, 0, {}},
             Case{"1", "1", 0, true, {}, true, "0", "1", 0, 0, {}}, // modem off: only its own item
             Case{"1", "1", 1, true, noAnswer, true, "1", "0", 0, 0, {}}, // adaptor off: nothing asked
             // Adaptor on: the modem goes off, until a restart.
             Case{"1", "0", 1, true, {}, true, "0", "1", 1, 1, {{ui::BoxIcon::Information, modemOff}}},
             Case{"1", "0", 1, false, {}, true, "1", "0", 1, 0, {{ui::BoxIcon::Critical, noLibrary}}},
             Case{nullptr, nullptr, 1, false, {}, true, "", "", 1, 0, {{ui::BoxIcon::Critical, noLibrary}}},
             // A phone that does not answer goes on only when the operator says so.
             Case{"1", "0", 1, true, noAnswer, false, "1", "0", 1, 1, {{ui::BoxIcon::Question, noAnswer}}},
             Case{"1", "0", 1, true, noAnswer, true, "0", "1", 1, 1,
                  {{ui::BoxIcon::Question, noAnswer}, {ui::BoxIcon::Information, modemOff}}},
         }) {
        SCOPED_TRACE(testing::Message() << (c.modx ? c.modx : "-") << "/" << (c.hlnk ? c.hlnk : "-") << " row "
                                        << c.row << " support " << c.support << " complaint "
                                        << c.complaint.toStdString() << " yes " << c.answerYes);
        store(QStringLiteral("Modx_Enabled"), c.modx);
        store(QStringLiteral("Hlnk_Enabled"), c.hlnk);
        supportInstalled = c.support;
        supportChecks = 0;
        phoneComplaint = c.complaint;
        phoneAsks = 0;
        shell.recorded.shown.clear();
        // This is the recorder's reply to a Yes/No question; it matters only in the rows that
        // raise one.
        shell.recorded.answerYes = c.answerYes;
        auto view = makeView();
        view->list()->setCurrentItem(view->list()->topLevelItem(c.row));
        // Command 6 takes no direction: the view turns the connector of the selected row to the
        // opposite of its present state.
        view->buttonClicked(6);
        // An absent item reads back as an empty text, so "" here also proves that a refused switch
        // did not write a default into the table.
        EXPECT_EQ(conf(QStringLiteral("Modx_Enabled")), QLatin1String(c.expectModx));
        EXPECT_EQ(conf(QStringLiteral("Hlnk_Enabled")), QLatin1String(c.expectHlnk));
        EXPECT_EQ(supportChecks, c.supportChecks);
        EXPECT_EQ(phoneAsks, c.phoneAsks);
        // Must be an ASSERT, because the loop below indexes both lists with the same i.
        ASSERT_EQ(shell.recorded.shown.size(), c.boxes.size());
        for (qsizetype i = 0; i < c.boxes.size(); ++i) {
            const auto& shown = shell.recorded.shown[i];
            EXPECT_EQ(shown.icon, c.boxes[i].first);
            EXPECT_TRUE(shown.text.contains(c.boxes[i].second)) << shown.text.toStdString();
            if (shown.icon == ui::BoxIcon::Critical) {
                EXPECT_EQ(shown.title, QStringLiteral("Cannot enable Handlink connector"));
                EXPECT_TRUE(shown.text.endsWith(noLibrary)) << "the reason the check gave";
            }
            // A change to the other connector has no effect on the running service, so each such
            // message has to mention the next start.
            if (shown.icon == ui::BoxIcon::Information) {
                EXPECT_TRUE(shown.text.contains(restart)) << shown.text.toStdString();
            }
            if (shown.icon == ui::BoxIcon::Question) {
                EXPECT_EQ(shown.buttons, ui::BoxButtons::YesNoDefaultNo) << "Enter keeps the modem";
            }
        }
        // The rebuilt list shows what is stored, with the same row selected.
        ASSERT_NE(view->list()->currentItem(), nullptr);
        EXPECT_EQ(view->list()->indexOfTopLevelItem(view->list()->currentItem()), c.row);
        // The modem counts as on unless "0" is expected, so that "" (absent) gives its default.
        // The adaptor is compared with "1" below for the opposite reason.
        const bool modemOn = QString(QLatin1String(c.expectModx)) != QStringLiteral("0");
        EXPECT_EQ(view->list()->topLevelItem(0)->text(1),
                  modemOn ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
        // The transport service starts with the connectors the list shows.
        auto data = makeHandler();
        // This is the service's own reading of the same table. Comparing it with the list catches
        // the two disagreeing about a default, for example when both items are absent: modem in
        // the mask, adaptor not.
        const quint8 mask = linkwell::ReadConnectorMask(*data);
        EXPECT_EQ(linkwell::HasConnector(mask, linkwell::connector::Modem), modemOn);
        EXPECT_EQ(linkwell::HasConnector(mask, linkwell::connector::PhoneAdaptor),
                  QString(QLatin1String(c.expectHlnk)) == QStringLiteral("1"));
        // Holds only for the case where the question was answered No. The recorded title and text
        // are put into a real message box, just for the picture.
        if (!c.answerYes && !c.boxes.isEmpty() && c.boxes[0].first == ui::BoxIcon::Question) {
            saveSnapshot(view.get(), snapshotName("frmLinkwells_phone_kept_off"));
            // The box is a local with the view as its parent. It is declared after the view and so
            // destroyed first, which keeps the parent from deleting an object on the stack.
            QMessageBox question(QMessageBox::Question, shell.recorded.shown[0].title,
                                 shell.recorded.shown[0].text, QMessageBox::Yes | QMessageBox::No, view.get());
            question.setDefaultButton(QMessageBox::No);
            question.show(); // laid out as a person sees it
            saveSnapshot(&question, snapshotName("frmLinkwells_phone_unreachable"));
        }
    }
}

// The real question asks the library about the configured phone.
TEST_P(ConnectorsViewTest, TheLibrarysComplaintIsAboutThePhoneOfTheSettings)
{
    EXPECT_EQ(transportui::AdaptorInfoDialog::phoneComplaint(), QString()) << "no phone set up: the check says so";
    DummyPhone phone;
    usePhone(phone);
    EXPECT_EQ(transportui::AdaptorInfoDialog::phoneComplaint(), QString());
    // The settings stay and only the device goes. The check compares just the start of the text,
    // because the library's own error follows it.
    phone.remove();
    EXPECT_TRUE(transportui::AdaptorInfoDialog::phoneComplaint().startsWith(
        QStringLiteral("The phone library (libGammu) has no answer from the phone")));
}

TEST_P(ConnectorsViewTest, ActionsWithoutASelectedRowChangeNothing)
{
    store(QStringLiteral("Modx_Enabled"), "1");
    auto view = makeView();
    // Clears the selection explicitly, so the test does not depend on whether a new view starts
    // with a row selected.
    view->list()->setCurrentItem(nullptr);
    view->buttonClicked(6);
    view->buttonClicked(4);
    EXPECT_EQ(conf(QStringLiteral("Modx_Enabled")), QStringLiteral("1"));
    // The adaptor's item was never stored and must still be absent, not written as "0".
    EXPECT_EQ(conf(QStringLiteral("Hlnk_Enabled")), QString());
    EXPECT_EQ(modemConfigured, 0);
    EXPECT_TRUE(shell.dialogs.isEmpty());
    EXPECT_EQ(view->list()->topLevelItemCount(), 2);
}

TEST_P(ConnectorsViewTest, ASwitchThatCannotBeWrittenIsReported)
{
    auto view = makeView();
    // The table goes only after the view has been built, so the rows are there to press and it is
    // the write that fails.
    exec(QStringLiteral("DROP TABLE Configuration"));
    view->list()->setCurrentItem(view->list()->topLevelItem(0));
    view->buttonClicked(6);
    // With no item stored the modem is on, so the press tries to switch it off. The failure must
    // reach the operator once, and the list must not show the state that was not saved.
    ASSERT_EQ(shell.recorded.shown.size(), 1);
    EXPECT_TRUE(shell.recorded.shown[0].text.contains(QStringLiteral("\"Modemix Library\" could not be saved")))
        << shell.recorded.shown[0].text.toStdString();
    // The list shows what the store gives: the default, still on.
    EXPECT_EQ(view->list()->topLevelItem(0)->text(1), QStringLiteral("Enabled"));
}

TEST_P(ConnectorsViewTest, PropertiesOpenEachConnectorsConfiguration)
{
    auto view = makeView();
    view->list()->setCurrentItem(view->list()->topLevelItem(0));
    view->buttonClicked(4);
    EXPECT_EQ(modemConfigured, 1);
    view->list()->setCurrentItem(view->list()->topLevelItem(1));
    // The two rows lead to different places: the modem goes through the callback, the adaptor
    // through the shell by dialog id. The list of exactly one id therefore also shows that the
    // modem's properties opened no dialog through the shell.
    view->openSelected();
    EXPECT_EQ(shell.dialogs, QStringList{QStringLiteral("frmConfig_NCM")});
    view->buttonClicked(8);
    EXPECT_EQ(shell.dialogs.last(), QStringLiteral("frmConfLinkwellGlob"));
    view->buttonClicked(2);
    EXPECT_EQ(shell.backs, 1);
}

// The carriers' windows are on the toolbar too, not only in the popup.
TEST_P(ConnectorsViewTest, TheToolbarOpensEachCarriersWindow)
{
    auto view = makeView();
    // A widget counts as visible only when all its ancestors are shown, so without this the check
    // on the button would fail at any size.
    view->show();
    // Replaces the small size from makeView(); the events are then processed so that the toolbar
    // is laid out at the new width before it is checked.
    view->resize(900, 500); // the Manager's right pane at 1280 by 800
    QCoreApplication::processEvents();
    auto* carriers = view->findChild<QToolButton*>(QStringLiteral("cmdCarriers"));
    ASSERT_NE(carriers, nullptr);
    EXPECT_TRUE(carriers->isVisible()) << view->width() << " " << carriers->parentWidget()->width();
    ASSERT_NE(carriers->menu(), nullptr);
    const QList<QAction*> entries = carriers->menu()->actions();
    ASSERT_EQ(entries.size(), 3);
    // trigger() runs an entry without opening the menu. The shell records the ids as they come, so
    // the comparison below fixes the order of the entries too.
    for (QAction* entry : entries)
        entry->trigger();
    EXPECT_EQ(shell.dialogs, (QStringList{"frmConfig_TC1", "frmConfig_VF1", "frmConfig_VF2"}));
    saveSnapshot(view.get(), QStringLiteral("frmLinkwells_carriers"));
}

TEST_P(ConnectorsViewTest, ThePopupFromTheNavigatorOffersNoRowCommand)
{
    auto view = makeView();
    view->show();
    ui::ContextMenu& menu = ui::ContextMenu::instance();
    // Both passes use the one shared menu. The navigator comes first, so the second pass also
    // shows that a command hidden for it comes back for the list.
    for (bool fromNavigator : {true, false}) {
        SCOPED_TRACE(fromNavigator ? "navigator" : "list");
        view->showContextMenu(true, fromNavigator);
        QStringList visible;
        // The menu's items are numbered from 1 up to and including kItems.
        for (int i = 1; i <= ui::ContextMenu::kItems; ++i)
            if (menu.item(i)->isVisible())
                visible << menu.item(i)->text();
        menu.menu()->hide();
        const QStringList carriers{QStringLiteral("Telecom NZ XML Connector Properties"),
                                   QStringLiteral("Vodafone NZ SMTP/POP3 Connector Properties"),
                                   QStringLiteral("Vodafone NZ XML Connector Properties")};
        const QStringList rowCommand = fromNavigator ? QStringList() : QStringList{QStringLiteral("Enable/Disable")};
        EXPECT_EQ(visible, rowCommand + QStringList{QStringLiteral("Global Settings")} + carriers);
    }
}

TEST_P(ConnectorsViewTest, RegisteredWindowsReplaceThePlaceholders)
{
    transportui::registerWindows();
    for (const char* id : {"frmConfig_TC1", "frmConfig_VF1", "frmConfig_VF2", "frmConfLinkwellGlob", "frmConfComms",
                           "frmConfig_NCM"})
        EXPECT_TRUE(ui::DialogRegistry::instance().isRegistered(QLatin1String(id))) << id;
    // The unique_ptr takes over the view that the factory returns. The cast below yields null for
    // a placeholder, and also when the factory returns nothing, so either one fails the test.
    std::unique_ptr<manager::ShellView> view(
        manager::ViewFactory::instance().create(QStringLiteral("frmLinkwells"), shell, nullptr));
    EXPECT_NE(dynamic_cast<transportui::ConnectorsView*>(view.get()), nullptr);
}

// The real check reads the phone adaptor's settings: the list switches the
// connector on only where the transport service would start it.
TEST_P(ConnectorsViewTest, ThePhoneAdaptorGoesOnOnlyWithAPhoneLibraryConfigured)
{
    // Only the support check is the real one. The phone's complaint still comes from the fixture
    // and is empty, so no device is opened for the path stored further down.
    services.adaptorSupport = &transportui::ConnectorSwitches::adaptorSupportProblem;
    store(QStringLiteral("Modx_Enabled"), "1");
    store(QStringLiteral("Hlnk_Enabled"), "0");
    auto view = makeView();
    view->list()->setCurrentItem(view->list()->topLevelItem(1));
    view->buttonClicked(6);
    EXPECT_EQ(conf(QStringLiteral("Hlnk_Enabled")), QStringLiteral("0"));
    ASSERT_EQ(shell.recorded.shown.size(), 1);
    EXPECT_TRUE(shell.recorded.shown[0].text.contains(QStringLiteral("Hlnk_Backend")))
        << shell.recorded.shown[0].text.toStdString();

    // With a backend and a device stored the same press now succeeds, although no phone has to be
    // present: this check looks at the settings only.
    store(QStringLiteral("Hlnk_Backend"), "gammu");
    store(QStringLiteral("Hlnk_Device"), "/dev/ttyUSB0");
    shell.recorded.shown.clear();
    // The list is rebuilt after a press, so the row is fetched again instead of keeping a pointer
    // to an item that may be gone.
    view->list()->setCurrentItem(view->list()->topLevelItem(1));
    view->buttonClicked(6);
    EXPECT_EQ(conf(QStringLiteral("Hlnk_Enabled")), QStringLiteral("1"));
    EXPECT_EQ(conf(QStringLiteral("Modx_Enabled")), QStringLiteral("0"));
    ASSERT_EQ(shell.recorded.shown.size(), 1);
    // The one message left is the notice that the modem went off.
    EXPECT_EQ(shell.recorded.shown[0].icon, ui::BoxIcon::Information);
}

// The phone information asks the library about the phone of the settings.
TEST_P(ConnectorsViewTest, ThePhoneInformationShowsWhatTheLibraryReports)
{
    // No phone is set up yet, so the heading names the setting that is needed and the list of
    // phones is empty.
    transportui::PhoneReport report = transportui::AdaptorInfoDialog::installedPhone();
    EXPECT_TRUE(report.heading.contains(QStringLiteral("Hlnk_Backend"))) << report.heading.toStdString();
    EXPECT_TRUE(report.phones.isEmpty());

    DummyPhone phone;
    usePhone(phone);
    report = transportui::AdaptorInfoDialog::installedPhone();
    EXPECT_EQ(report.heading, QStringLiteral("The phone library (libGammu) reports this phone:"));
    ASSERT_EQ(report.phones.size(), 1);
    EXPECT_EQ(report.phones[0].first, QStringLiteral("Gammu Dummy (IMEI 999999999999999)"));
    EXPECT_EQ(report.phones[0].second, QStringLiteral("none on ") + phone.device());

    // While the transport service holds the phone the window leaves it alone.
    // The lock must be another live program's: one held by this process is
    // an abandoned call of its own.
    const QString lockPath = home::runDir() + QStringLiteral("/phone.lock");
    // The assertion matters: without a lock that counts as another program's, the next report
    // would simply ask the phone again.
    ASSERT_TRUE(DummyPhone::writeLockOfAnotherProgram(lockPath));
    report = transportui::AdaptorInfoDialog::installedPhone();
    EXPECT_EQ(report.heading, QStringLiteral("The SMS transport service is using the phone; its settings:"));
    ASSERT_EQ(report.phones.size(), 1);
    // "dummy" is the stored Hlnk_Model. A report from the library would read "Gammu Dummy" with
    // its IMEI, so this tells that the phone was not asked.
    EXPECT_EQ(report.phones[0].first, QStringLiteral("dummy"));
    // The lock has to go before the last step, or the report would show the settings again and not
    // the phone's silence.
    QFile::remove(lockPath);

    phone.remove();
    report = transportui::AdaptorInfoDialog::installedPhone();
    EXPECT_TRUE(report.heading.startsWith(QStringLiteral("The phone library (libGammu) has no answer from the phone")))
        << report.heading.toStdString();
}

// TEST_P bodies do not run until their suite is instantiated, and this line does that for all the
// tests of the fixture above.
TESSEL_ON_BOTH_DATABASES(ConnectorsViewTest);

// Properties of the modem row opens the modem configuration window in the
// Manager's own process: no driver program is started for it.
TEST(ConnectorsViewDriverTest, PropertiesOfTheModemOpensTheConfigurationWindowInTheManager)
{
    GuiHome home;
    FakeShell shell;
    const QString pidFile = rpc::serverPidPath(QStringLiteral("tessel-modemix"));
    transportui::ConnectorsView::Services real = transportui::ConnectorsView::realServices();
    QString caption;
    // The wrapper runs the real callback and keeps the caption it returns. The capture copies the
    // old callback before the assignment replaces it; calling real.configureModem from inside
    // would make the wrapper call itself without end.
    real.configureModem = [&caption, open = real.configureModem](ui::MessageBoxes& boxes, QWidget* parent) {
        caption = open(boxes, parent);
        return caption;
    };
    auto view = std::make_unique<transportui::ConnectorsView>(shell, real);
    view->list()->setCurrentItem(view->list()->topLevelItem(0));
    view->buttonClicked(4);
    EXPECT_EQ(caption, QStringLiteral("Configure GSM Connector"));
    EXPECT_TRUE(shell.recorded.shown.isEmpty());
    // A holder of 0 means that no running process has the driver's pid file, so no driver was
    // started.
    EXPECT_EQ(rpc::pidFileHolder(pidFile), 0);
    QWidget* window = nullptr;
    // The callback gives back only a caption, so the window is looked up among the visible
    // top-level widgets. It is still open when buttonClicked returns, which means that it does not
    // block the Manager.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == caption)
            window = w;
    ASSERT_NE(window, nullptr);
    // Nothing else in this test closes the window, so it is deleted here and does not stay open
    // for the tests that follow.
    delete window;
}

} // namespace
} // namespace tessel::test
