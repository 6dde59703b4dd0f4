// An administrator sets a fresh installation up with the Manager's own windows
// (the dialogs an operator uses, filled through their controls and confirmed
// with OK): the database, a sender and a number in the address book, the mail gateway's
// ports and accepted addresses, logging to a file, and either the XML carrier
// (opened from the connector list's popup) or the modem connector with its
// modem written by the modem configuration window. Then the Router starts
// every service, as scripts/run does, and a mail that swaks hands the gateway
// leaves as exactly one SMS, with its line in the log file.
#include "carrow/testgateway.h"
#include "common/data/datahandler.h"
#include "drawbox/serverhandler/loopclient.h"
#include "manager/directory/userdialog.h"
#include "manager/fakedirectory.h"
#include "manager/installsettings/databasedialog.h"
#include "manager/installsettings/loggingdialog.h"
#include "manager/installsettings/mailgatewaydialog.h"
#include "manager/installsettings/settingsfixture.h"
#include "manager/mainwindow.h"
#include "modemconfig/configwindow.h"
#include "modemconfig/devicedialog.h"
#include "modemconfig/portmapdialog.h"
#include "modemsim/modemsim.h"
#include "platform/home/installhome.h"
#include "router/prepare.h"
#include "router/routerprocess.h"
#include "transportui/carrierdialogs.h"
#include "transportui/connectorsview.h"
#include "transportui/registerwindows.h"
#include "ui/contextmenu.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

constexpr int kPatienceMs = 180000; // a loaded machine; nothing here waits for a timer of its own
const QString kNumber = QStringLiteral("447700900123");
const QString kBody = QStringLiteral("Meet at noon");

class SettingsRoads : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        transportui::registerWindows();
        // The harness's Routers leave the transport service alone; here it runs.
        RouterProcess::Setting(QStringLiteral("Services\\Linkwell"), QStringLiteral("AutoStart"), QStringLiteral("1"));
        // What the Manager does when it starts on the server's own machine:
        // the default database and the log file in place.
        for (const QString& problem : router::PrepareStart())
            ADD_FAILURE() << problem.toStdString();
        // Ports of the Manager's choosing, apart from those of the harness.
        const QList<quint16> taken{router.consolePort, router.managerPort, router.smtpPort, router.pop3Port};
        quint16 from = quint16(21000 + QCoreApplication::applicationPid() % 8000);
        for (quint16* port : {&smtpPort, &pop3Port}) {
            do
                *port = FreePort(from++);
            while (taken.contains(*port));
            from = *port + 1;
        }
        logFile = home::root() + QStringLiteral("/gateway.log");
    }

    // "Database Configuration": the SQLite file the Manager's start made,
    // tested before OK.
    void SetDatabase()
    {
        installsettings::DatabaseDialog dialog(false, boxes);
        control<QRadioButton>(&dialog, "optConMethod0")->setChecked(true);
        control(&dialog, "txtODBJETFile")->setText(home::databasePath());
        dialog.clickTest();
        ASSERT_FALSE(boxes.shown.isEmpty());
        EXPECT_EQ(boxes.shown.last().text, QStringLiteral("Connection Test Succeeded"));
        boxes.shown.clear();
        dialog.clickOk();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }

    // The address book: Ann, a gateway user, sends; Sam, an SMS user, has
    // the number. Only the address book's senders and numbers are served.
    void AddUsers()
    {
        directory::UserDialog ann(boxes);
        ann.refreshForm(0, 0);
        control(&ann, "txtUserName")->setText(QStringLiteral("ann"));
        control(&ann, "txtDisplayName")->setText(QStringLiteral("Ann Smith"));
        control(&ann, "txtEmail")->setText(QStringLiteral("ann@corp.example"));
        control(&ann, "txtLogonName")->setText(QStringLiteral("ann"));
        control(&ann, "txtPassword1")->setText(QStringLiteral("s3cret"));
        control(&ann, "txtPassword2")->setText(QStringLiteral("s3cret"));
        ann.clickOk();
        EXPECT_EQ(ann.result(), QDialog::Accepted) << boxes.shown.value(0).text.toStdString();
        directory::UserDialog sam(boxes);
        sam.refreshForm(0, 1);
        control(&sam, "txtUserName")->setText(QStringLiteral("sam"));
        control(&sam, "txtDisplayName")->setText(QStringLiteral("Sam Jones"));
        control(&sam, "txtEmail")->setText(QStringLiteral("sam@corp.example"));
        control(&sam, "txtMobile")->setText(kNumber);
        sam.clickOk();
        EXPECT_EQ(sam.result(), QDialog::Accepted) << boxes.shown.value(0).text.toStdString();
    }

    // "SMTP/POP3 Server Connector Properties": the domain, both ports and
    // loopback as the one accepted client address.
    void SetMailGateway()
    {
        installsettings::MailGatewayDialog dialog(boxes);
        control(&dialog, "txtDomainName")->setText(QStringLiteral("gw.example"));
        typeAndLeave(control(&dialog, "txtSMTPSvrPort"), QString::number(smtpPort));
        typeAndLeave(control(&dialog, "txtPOP3SvrPort"), QString::number(pop3Port));
        dialog.runAddressDialog = [](installsettings::AddressDialog& add) {
            add.address()->setText(QStringLiteral("127.000.000.001"));
            add.clickOk();
        };
        dialog.clickAdd();
        ASSERT_EQ(dialog.addressList()->count(), 1);
        dialog.clickOk();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << boxes.shown.value(0).text.toStdString();
    }

    // "Logging Options": the text log file on, every entry (Verbose, after
    // its question is answered Yes).
    void SetLogging()
    {
        installsettings::LoggingDialog dialog(boxes);
        control<QRadioButton>(&dialog, "optLogMode2")->setChecked(true);
        control<QCheckBox>(&dialog, "chkLogType1")->setChecked(true);
        control(&dialog, "txtLogFile")->setText(logFile);
        boxes.answerYes = true;
        dialog.clickOk();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Only intended for diagnostics purposes"));
        boxes.shown.clear();
    }

    // What both roads share: the database, the address book, the mail
    // gateway and logging.
    void SetInstallation()
    {
        ASSERT_NO_FATAL_FAILURE(SetDatabase());
        ASSERT_NO_FATAL_FAILURE(AddUsers());
        ASSERT_NO_FATAL_FAILURE(SetMailGateway());
        ASSERT_NO_FATAL_FAILURE(SetLogging());
    }

    // The Manager's main window on the connector list (Services/Linkwell).
    transportui::ConnectorsView* OpenConnectors()
    {
        window = std::make_unique<manager::MainWindow>(false, manager::ManagerServices{boxes, launcher, directory});
        window->resize(900, 560);
        window->show();
        window->evalNodeClick(QStringLiteral("N23"));
        auto* view = qobject_cast<transportui::ConnectorsView*>(window->currentView());
        EXPECT_NE(view, nullptr) << window->currentViewId().toStdString();
        return view;
    }

    // Sets the modem row's switch with Enable/Disable; the list shows it.
    static void SwitchModem(transportui::ConnectorsView& view, bool on)
    {
        view.list()->setCurrentItem(view.list()->topLevelItem(0));
        if ((view.list()->topLevelItem(0)->text(1) == QStringLiteral("Enabled")) != on)
            view.buttonClicked(6);
        EXPECT_EQ(view.list()->topLevelItem(0)->text(1), on ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    }

    // Runs FILL on the modal dialog that OPEN shows, as the operator would;
    // a message box it raises is noted and closed, so that nothing waits.
    void WithModalDialog(const std::function<void()>& open, const std::function<void(QWidget*)>& fill)
    {
        QTimer boxWatch;
        QObject::connect(&boxWatch, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                unexpectedBoxes << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->reject();
            }
        });
        boxWatch.start(200);
        bool filled = false;
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            filled = true;
            fill(dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << dialog->windowTitle().toStdString() << " is still open";
                dialog->close();
            }
        });
        open();
        EXPECT_TRUE(filled);
        EXPECT_TRUE(unexpectedBoxes.isEmpty()) << unexpectedBoxes.join(u'\n').toStdString();
    }

    void StartGateway()
    {
        ASSERT_NO_FATAL_FAILURE(router.Start());
        for (const char* line : {"Mail gateway service started", "Rules host service started"})
            ASSERT_TRUE(router.WaitForLog(QLatin1String(line), kPatienceMs)) << line << "\n" << Diagnostics();
    }

    // swaks hands the gateway Ann's mail to the number.
    void SendMail()
    {
        const ProcessResult sent = RunProcess(
            QStringLiteral("swaks"),
            {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
             QString::number(smtpPort), QStringLiteral("--from"), QStringLiteral("ann@corp.example"),
             QStringLiteral("--to"), kNumber + QStringLiteral("@gw.example"), QStringLiteral("--header"),
             QStringLiteral("Subject: Lunch"), QStringLiteral("--body"), kBody});
        ASSERT_TRUE(sent.finished && sent.exitCode == 0) << sent.out.toStdString() << sent.err.toStdString();
    }

    QString LogFileText() const
    {
        QFile file(logFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::string Diagnostics()
    {
        return ("--- Router ---\n" + router.Log() + "--- " + logFile + " ---\n" + LogFileText()).toStdString();
    }

    QTemporaryDir config;
    RouterProcess router;
    RecordingBoxes boxes;
    RecordingLauncher launcher;
    FakeDirectory directory;
    std::unique_ptr<manager::MainWindow> window;
    QStringList unexpectedBoxes;
    quint16 smtpPort = 0;
    quint16 pop3Port = 0;
    QString logFile;
};

TEST_F(SettingsRoads, MailLeavesThroughTheXmlCarrierTheManagerSetUp)
{
    TestGateway carrier;
    const QString templatePath = home::root() + QStringLiteral("/TCPost1.xml");
    ASSERT_TRUE(QFile::copy(sourceDir() + QStringLiteral("/tests/linkwell/TCPost1.xml"), templatePath));

    ASSERT_NO_FATAL_FAILURE(SetInstallation());
    transportui::ConnectorsView* view = OpenConnectors();
    ASSERT_NE(view, nullptr);
    // No modem here: its connector off, so that numbers go to the carriers.
    SwitchModem(*view, false);
    // The carrier's settings, from the list's popup.
    WithModalDialog(
        [view] {
            view->showContextMenu(true, false);
            ui::ContextMenu& menu = ui::ContextMenu::instance();
            QAction* entry = nullptr;
            for (QAction* action : menu.menu()->actions())
                if (action->isVisible() && action->text() == QLatin1String(transportui::kXmlCarrierDialog.caption))
                    entry = action;
            menu.menu()->hide();
            ASSERT_NE(entry, nullptr);
            entry->trigger();
        },
        [&](QWidget* dialog) {
            auto* tc1 = qobject_cast<transportui::XmlCarrierDialog*>(dialog);
            ASSERT_NE(tc1, nullptr) << dialog->windowTitle().toStdString();
            control(tc1, "txtXMLSrv")->setText(carrier.url());
            control(tc1, "txtPartnerID")->setText(QStringLiteral("77"));
            control(tc1, "txtTemplatePath")->setText(templatePath);
            control(tc1, "txtXMLUserName")->setText(QStringLiteral("partner"));
            control(tc1, "txtXMLPassword")->setText(QStringLiteral("s3cret"));
            tc1->pressOK();
            EXPECT_EQ(tc1->result(), QDialog::Accepted);
        });
    window.reset();

    // The carrier's switch stays out of the Manager: the README's command.
    const ProcessResult switched =
        RunProcess(binDir() + QStringLiteral("/tessel-setting"),
                   {QStringLiteral("item"), QStringLiteral("set"), QStringLiteral("Linkwell"),
                    QStringLiteral("TC1_Enabled"), QStringLiteral("1")});
    ASSERT_TRUE(switched.finished && switched.exitCode == 0) << switched.err.toStdString();
    // No window edits prefixes yet: the mobiles' network goes to the XML carrier.
    ASSERT_TRUE(DataHandler().WritePrefix(QStringLiteral("0"), QStringLiteral("4477009"), QStringLiteral("4"),
                                          QStringLiteral("0")));

    ASSERT_NO_FATAL_FAILURE(StartGateway());
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("Service started"), kPatienceMs)) << Diagnostics();
    ASSERT_NO_FATAL_FAILURE(SendMail());

    // The carrier client's line once the gateway took the SMS.
    const QString sentLine = QStringLiteral("Message for '%1' was received OK").arg(kNumber);
    ASSERT_TRUE(SpinUntil([&] { return LogFileText().contains(sentLine); }, kPatienceMs)) << Diagnostics();
    ASSERT_EQ(carrier.requests.size(), 1) << Diagnostics();
    const QByteArray posted = carrier.requests[0].body;
    EXPECT_TRUE(posted.contains("<to>" + kNumber.toLatin1() + "</to>")) << posted.toStdString();
    EXPECT_TRUE(posted.contains(kBody.toLatin1())) << posted.toStdString();
    EXPECT_TRUE(posted.contains("<username>partner</username>")) << posted.toStdString();
    EXPECT_TRUE(posted.contains("<password>s3cret</password>")) << posted.toStdString();
    EXPECT_EQ(LogFileText().count(sentLine), 1);
}

TEST_F(SettingsRoads, MailLeavesThroughTheModemTheManagerSetUp)
{
    // The simulator's terminal appears as a USB modem's device file.
    QTemporaryDir dev;
    modemsim::ModemSim sim;
    sim.setLink(dev.filePath(QStringLiteral("ttyUSB0")));
    QString why;
    ASSERT_TRUE(sim.start(&why)) << why.toStdString();

    ASSERT_NO_FATAL_FAILURE(SetInstallation());
    transportui::ConnectorsView* view = OpenConnectors();
    ASSERT_NE(view, nullptr);
    // Switched off and on again: the list writes the switch.
    SwitchModem(*view, false);
    SwitchModem(*view, true);
    window.reset();

    // "Configure GSM Connector": the port mapped to the simulator's device
    // file in its Ports window, the modem added in the device dialog, manual
    // configuration, OK.
    modemconfig::StoreWriter writer;
    modemconfig::ConfigWindow configure(
        {boxes, writer,
         [&](QWidget* parent, const QString& editPort, const QMap<QString, QString>& names) {
             modemconfig::DeviceDialog device(boxes, [](QWidget*) { return std::optional<QString>(); }, writer, names,
                                              editPort, parent);
             device.setPort(QStringLiteral("COM1"));
             control(&device, "txtDeviceName")->setText(QStringLiteral("Simulator"));
             EXPECT_TRUE(device.confirm()) << boxes.shown.value(0).text.toStdString();
         },
         [&](QWidget* parent) {
             modemconfig::PortMapDialog ports(boxes, dev.path(), parent);
             control<QComboBox>(&ports, "cmbPort")->setCurrentText(QStringLiteral("COM1"));
             auto* device = control<QComboBox>(&ports, "cmbDevice");
             ASSERT_NE(device->findText(dev.filePath(QStringLiteral("ttyUSB0"))), -1) << "the simulator is not listed";
             device->setCurrentText(dev.filePath(QStringLiteral("ttyUSB0")));
             control<QPushButton>(&ports, "cmdAddMapping")->click();
         },
         nullptr, true});
    configure.show();
    control<QPushButton>(&configure, "cmdPorts")->click();
    control<QRadioButton>(&configure, "optCommsMode1")->setChecked(true);
    control<QPushButton>(&configure, "cmdAddDevice")->click();
    ASSERT_EQ(configure.rows().size(), 1);
    EXPECT_TRUE(configure.confirm());
    ASSERT_TRUE(boxes.shown.isEmpty()) << boxes.shown[0].title.toStdString() << ": " << boxes.shown[0].text.toStdString();

    ASSERT_NO_FATAL_FAILURE(StartGateway());
    ASSERT_TRUE(router.WaitForLog(QStringLiteral("(Inbound Service) Service started"), kPatienceMs)) << Diagnostics();
    ASSERT_NO_FATAL_FAILURE(SendMail());

    const QString sentLine = QStringLiteral("Message sent successfully to ") + kNumber;
    ASSERT_TRUE(SpinUntil([&] { return LogFileText().contains(sentLine); }, kPatienceMs)) << Diagnostics();
    const QList<QByteArray> accepted = sim.with([](modemsim::ModemCore& m) {
        QList<QByteArray> pdus;
        for (const modemsim::SentMessage& s : m.sentMessages())
            if (s.outcome == modemsim::SentMessage::Outcome::Accepted)
                pdus << s.body;
        return pdus;
    });
    ASSERT_EQ(accepted.size(), 1) << Diagnostics();
    const ProcessResult decoded = RunProcess(
        pythonProgram(),
        {sourceDir() + QStringLiteral("/tests/roads/gsmpdu.py"), QStringLiteral("submit"), QString::fromLatin1(accepted[0])});
    ASSERT_TRUE(decoded.finished && decoded.exitCode == 0) << decoded.err.toStdString();
    const QJsonObject sms = QJsonDocument::fromJson(decoded.out).object();
    EXPECT_TRUE(sms[QStringLiteral("destination")].toString().endsWith(kNumber)) << decoded.out.toStdString();
    EXPECT_TRUE(sms[QStringLiteral("text")].toString().contains(kBody)) << decoded.out.toStdString();
    EXPECT_EQ(LogFileText().count(sentLine), 1);
    sim.stop();
}

} // namespace
} // namespace tessel::test
