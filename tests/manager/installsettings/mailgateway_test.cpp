// The mail gateway's server settings: defaults, stored values read back,
// the corrections, the accepted addresses, the checks of OK and the dialog.
#include "manager/installsettings/mailgatewaydialog.h"
#include "manager/installsettings/mailgatewaysettings.h"
#include "manager/installsettings/settingsfixture.h"
#include "portway/portwaysettings.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using installsettings::AddressDialog;
using installsettings::MailGatewayDialog;
using installsettings::MailGatewaySettings;
// Checks the mail gateway settings as a model, through the dialog, and through the reader the
// gateway itself uses. The model tests call load, addAddress, validate and save directly. The
// dialog tests enter values in the controls, press OK, Cancel or Enter, and look at the message
// boxes, the focus and what is stored under this key. Values that a dialog should show must be
// stored before it is constructed. Whether a save took place is mostly judged by the Configured
// value, which is absent until OK succeeds.
const QString kKey = QStringLiteral("Services\\Portway");

TEST(MailGatewaySettingsModel, OddStoredValuesShowAndSaveAsTheirChoice)
{
    GuiHome home;
    // For the outbound service 2 is no choice and for the content type 7 is none, so both load as
    // 0. The encoding 2 and the non-delivery 1 are real choices and stay.
    store(kKey, QStringLiteral("OutboundService"), QStringLiteral("2"));
    store(kKey, QStringLiteral("ContentType"), QStringLiteral("7"));
    store(kKey, QStringLiteral("ContTransEncoding"), QStringLiteral("2"));
    store(kKey, QStringLiteral("DiscardNonDelivery"), QStringLiteral("1"));
    store(kKey, QStringLiteral("AcceptIPs"), QStringLiteral("10.0.0.1;;10.0.*.*;"));
    MailGatewaySettings s;
    s.load();
    EXPECT_EQ(s.outboundService, 0);
    EXPECT_EQ(s.contentType, 0);
    EXPECT_EQ(s.contTransEncoding, 2);
    EXPECT_EQ(s.discardNonDelivery, 1);
    EXPECT_EQ(s.acceptIPs, (QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.*.*")}));
    // Save follows an accepted validate, and a refusal here would make the comparisons below
    // meaningless.
    ASSERT_FALSE(s.validate());
    s.save();
    // Only the first five names were stored above. The others must appear with their defaults, so
    // save writes them even when nobody has set them.
    const std::pair<const char*, const char*> expected[] = {
        {"OutboundService", "0"}, {"ContentType", "0"}, {"ContTransEncoding", "2"}, {"DiscardNonDelivery", "1"},
        {"AcceptIPs", "10.0.0.1;10.0.*.*"}, {"DomainName", "tesselserver.domain"}, {"SMTPSvrPort", "25"},
        {"MaxSMTPCons", "8"}, {"SMTPClntPort", "25"}, {"PollingOut", "30"}, {"Configured", "1"}, {"AuthDomain", "0"},
        {"POP3SvrPort", "110"}, {"MaxPOP3Cons", "32"}, {"ForceP3MsgDelete", "1"}, {"OverrideDomain", "0"},
        {"OverrideDN", ""}, {"SMTPSrv", ""}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(stored(kKey, QString::fromLatin1(name)), QString::fromLatin1(value)) << name;
}

TEST(MailGatewaySettingsModel, AcceptedAddresses)
{
    // The last field is the end of the list after the attempt, whether the address was added or
    // refused.
    struct Case {
        const char* typed;
        const char* refusalTitle; // "" when added
        const char* listed;       // the last row afterwards
    };
    const Case cases[] = {
        {"010.001.000.005", "", "10.1.0.5"},
        {"10.1.0.5", "Duplicate entry", "10.1.0.5"},
        {"10.1.0", "Invalid entry", "10.1.0.5"},
        {"256.1.1.1", "Invalid entry", "10.1.0.5"},
        {"a.b.c.d", "Invalid entry", "10.1.0.5"},
        {"10.1.*.*", "", "10.1.*.*"},
    };
    // One object for all rows, since the duplicate check needs the address added by an earlier
    // one.
    MailGatewaySettings s;
    for (const Case& c : cases) {
        const installsettings::Check refusal = s.addAddress(QString::fromLatin1(c.typed));
        EXPECT_EQ(refusal ? refusal->title : QString(), QString::fromLatin1(c.refusalTitle)) << c.typed;
        // last() needs a list that is not empty, which holds because the first row is accepted.
        EXPECT_EQ(s.acceptIPs.last(), QString::fromLatin1(c.listed)) << c.typed;
    }
    // Six attempts, of which the first and the last were added.
    EXPECT_EQ(s.acceptIPs.size(), 2);
}

TEST(MailGatewaySettingsModel, ChecksOfOkInOrder)
{
    struct Case {
        int outbound;
        const char* server;
        bool mask;
        const char* maskDomain;
        const char* domain;
        const char* field;       // "" when accepted
        const char* savedServer; // the server text afterwards
    };
    const Case cases[] = {
        {1, "", false, "", "d", "txtSMTPSrv", ""},
        {1, "192.168.001.010", false, "", "d", "", "192.168.1.10"},
        {1, "mail.example.org", false, "", "d", "", "mail.example.org"},
        {0, "", true, "", "d", "txtOverrideDN", ""},
        {1, "192.168.001.010", true, "", "d", "txtOverrideDN", "192.168.1.10"},
        {0, "", false, "", "", "txtDomainName", ""},
        {0, "007.0.0.1", false, "", "d", "", "007.0.0.1"},
    };
    for (const Case& c : cases) {
        // A new object for each row, because validate may change the server text.
        MailGatewaySettings s;
        s.outboundService = c.outbound;
        s.smtpSrv = QString::fromLatin1(c.server);
        s.overrideDomain = c.mask;
        s.overrideDN = QString::fromLatin1(c.maskDomain);
        s.domainName = QString::fromLatin1(c.domain);
        const installsettings::Check refusal = s.validate();
        EXPECT_EQ(refusal ? refusal->field : QString(), QString::fromLatin1(c.field)) << c.server << c.field;
        // Compared for refused rows too, since a refusal does not undo a rewriting already made.
        EXPECT_EQ(s.smtpSrv, QString::fromLatin1(c.savedServer));
    }
}

TEST(MailGatewayDialogWindow, DefaultsAndEnabling)
{
    GuiHome home;
    RecordingBoxes boxes;
    MailGatewayDialog dialog(boxes);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("SMTP/POP3 Server Connector Properties"));
    EXPECT_EQ(dialog.note()->text(), QStringLiteral("Note: Restart the Portway service for changes to take effect."));
    EXPECT_EQ(control(&dialog, "txtDomainName")->text(), QStringLiteral("tesselserver.domain"));
    // The digit at the end of a radio button's name is the value stored for that choice.
    EXPECT_TRUE(control<QRadioButton>(&dialog, "optOutboundService0")->isChecked());
    EXPECT_TRUE(control<QRadioButton>(&dialog, "optDiscardNonDelivery0")->isChecked());
    EXPECT_TRUE(control<QRadioButton>(&dialog, "optContentType0")->isChecked());
    EXPECT_TRUE(control<QRadioButton>(&dialog, "optContTransEncoding0")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(&dialog, "chkForceMsgDelete")->isChecked());
    EXPECT_FALSE(control(&dialog, "txtSMTPSrv")->isEnabled());
    // The address list is empty by default, so there is nothing to remove.
    EXPECT_FALSE(control<QPushButton>(&dialog, "cmdRemoveIP")->isEnabled());
    saveSnapshot(&dialog, QStringLiteral("frmConfPortway_inbound"));

    // The relay opens the server box and closes the POP3 port. The mask domain does not depend on
    // it and opens only with its own check box.
    control<QRadioButton>(&dialog, "optOutboundService1")->setChecked(true);
    EXPECT_TRUE(control(&dialog, "txtSMTPSrv")->isEnabled());
    EXPECT_FALSE(control(&dialog, "txtPOP3SvrPort")->isEnabled());
    EXPECT_FALSE(control(&dialog, "txtOverrideDN")->isEnabled());
    control<QCheckBox>(&dialog, "chkOverrideDomain")->setChecked(true);
    EXPECT_TRUE(control(&dialog, "txtOverrideDN")->isEnabled());
    // Tab 0 holds the inbound settings, tab 1 the outbound ones and tab 2 the format, as the
    // snapshot names say.
    dialog.tabs()->setCurrentIndex(1);
    saveSnapshot(&dialog, QStringLiteral("frmConfPortway_outbound"));
    dialog.tabs()->setCurrentIndex(2);
    saveSnapshot(&dialog, QStringLiteral("frmConfPortway_format"));

    // Leaving a box changes nothing behind the operator's back: OK says what is wrong.
    typeAndLeave(control(&dialog, "txtSMTPSvrPort"), QStringLiteral("70000"));
    EXPECT_EQ(control(&dialog, "txtSMTPSvrPort")->text(), QStringLiteral("70000"));

    // The domain name is emptied first, because without one the tick for domain authentication
    // does not hold and the box is clear again at once.
    control(&dialog, "txtDomainName")->clear();
    control<QCheckBox>(&dialog, "chkAuthDomain")->setChecked(true);
    EXPECT_FALSE(control<QCheckBox>(&dialog, "chkAuthDomain")->isChecked());

    // Nothing so far may have shown a box, neither the port out of range nor the tick that was
    // taken back.
    ASSERT_TRUE(boxes.shown.isEmpty());
    // The notice about charges appears with the click itself, not with OK.
    control<QRadioButton>(&dialog, "optDiscardNonDelivery1")->click();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Normal SMS charges will apply."));
}

TEST(MailGatewayDialogWindow, OkRefusesOnItsTabThenSavesCancelWritesNothing)
{
    GuiHome home;
    RecordingBoxes boxes;
    {
        MailGatewayDialog dialog(boxes);
        // Stands in for running the address dialog, which would otherwise wait for an operator. It
        // has to be set before clickAdd, and it gets the open dialog to fill in and confirm.
        dialog.runAddressDialog = [](AddressDialog& add) {
            add.address()->setText(QStringLiteral("192.168.001.*"));
            add.clickOk();
        };
        dialog.clickAdd();
        // An ASSERT, because the next line reads row 0. The new address shows in the list at once
        // but is not stored before OK, so the Cancel below loses it.
        ASSERT_EQ(dialog.addressList()->count(), 1);
        EXPECT_EQ(dialog.addressList()->item(0)->text(), QStringLiteral("192.168.1.*"));
        EXPECT_TRUE(control<QPushButton>(&dialog, "cmdRemoveIP")->isEnabled());
        dialog.clickCancel();
    }
    EXPECT_EQ(stored(kKey, QStringLiteral("AcceptIPs")), QStringLiteral("<absent>"));

    MailGatewayDialog dialog(boxes);
    // Both attempts happen in one run: the refused address leaves the dialog usable, and the
    // second one is taken. The boxes are captured by reference so that the refusal can be seen
    // from inside.
    dialog.runAddressDialog = [&boxes](AddressDialog& add) {
        add.address()->setText(QStringLiteral("10.1.0"));
        add.clickOk();
        EXPECT_EQ(boxes.shown.last().title, QStringLiteral("Invalid entry"));
        add.address()->setText(QStringLiteral("10.1.0.9"));
        add.clickOk();
        saveSnapshot(&add, QStringLiteral("frmAddIPAddress"));
    };
    dialog.clickAdd();
    // The relay is switched on with its server box still empty, which the first OK has to refuse.
    control<QRadioButton>(&dialog, "optOutboundService1")->setChecked(true);
    dialog.clickOk();
    EXPECT_EQ(boxes.shown.last().text, QStringLiteral("Please enter a valid SMTP server Host name or IP address"));
    // The server box is on the outbound tab, so the refusal brings that tab to the front.
    EXPECT_EQ(dialog.tabs()->currentIndex(), 1);
    EXPECT_EQ(stored(kKey, QStringLiteral("Configured")), QStringLiteral("<absent>"));

    control(&dialog, "txtSMTPSrv")->setText(QStringLiteral("192.168.001.010"));
    dialog.clickOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(stored(kKey, QStringLiteral("SMTPSrv")), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(stored(kKey, QStringLiteral("OutboundService")), QStringLiteral("1"));
    EXPECT_EQ(stored(kKey, QStringLiteral("AcceptIPs")), QStringLiteral("10.1.0.9"));
}

TEST(MailGatewayDialogWindow, RemovingAnAddressAsksFirst)
{
    GuiHome home;
    // Stored before the dialog exists, because the dialog takes its values when it is constructed.
    store(kKey, QStringLiteral("AcceptIPs"), QStringLiteral("10.0.0.1;10.0.0.2"));
    RecordingBoxes boxes;
    MailGatewayDialog dialog(boxes);
    ASSERT_EQ(dialog.addressList()->currentRow(), 1);
    // With No the question is asked but both rows stay. The second click, answered Yes, removes
    // the same row.
    boxes.answerYes = false;
    dialog.clickRemove();
    EXPECT_EQ(boxes.shown.last().title, QStringLiteral("Please confirm: 10.0.0.2"));
    EXPECT_EQ(dialog.addressList()->count(), 2);
    boxes.answerYes = true;
    dialog.clickRemove();
    EXPECT_EQ(dialog.addressList()->count(), 1);
    dialog.clickOk();
    EXPECT_EQ(stored(kKey, QStringLiteral("AcceptIPs")), QStringLiteral("10.0.0.1"));
}

TEST(MailGatewayDialogWindow, TheMailGatewayReadsWhatOkWrote)
{
    GuiHome home;
    RecordingBoxes boxes;
    MailGatewayDialog dialog(boxes);
    // The values entered in this test differ from the defaults, so one that OK failed to write
    // would show up in the reading below.
    control(&dialog, "txtDomainName")->setText(QStringLiteral("gw.example.org"));
    control<QCheckBox>(&dialog, "chkAuthDomain")->setChecked(true);
    // Leading zeros are allowed in a number; this one must be read back as 2525.
    typeAndLeave(control(&dialog, "txtSMTPSvrPort"), QStringLiteral("02525"));
    dialog.runAddressDialog = [](AddressDialog& add) {
        add.address()->setText(QStringLiteral("127.0.0.*"));
        add.clickOk();
    };
    dialog.clickAdd();
    control<QRadioButton>(&dialog, "optOutboundService1")->setChecked(true);
    control(&dialog, "txtSMTPSrv")->setText(QStringLiteral("relay.example.org"));
    typeAndLeave(control(&dialog, "txtPollingOut"), QStringLiteral("45"));
    typeAndLeave(control(&dialog, "txtMaxSMTPCons"), QStringLiteral("1000"));
    control<QRadioButton>(&dialog, "optDiscardNonDelivery1")->setChecked(true);
    dialog.clickOk();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    const PortwaySettings read = PortwaySettings::Read();
    // The reader lists here what it could not accept, so an empty list means that it took
    // everything the dialog wrote.
    EXPECT_TRUE(read.Problems.isEmpty()) << read.Problems.join(' ').toStdString();
    EXPECT_EQ(read.DomainName, QStringLiteral("gw.example.org"));
    EXPECT_TRUE(read.AuthDomain);
    EXPECT_EQ(read.SMTPSvrPort, 2525);
    EXPECT_EQ(read.AcceptIPs, QStringLiteral("127.0.0.*"));
    EXPECT_TRUE(read.OutboundService);
    EXPECT_EQ(read.SMTPSrv, QStringLiteral("relay.example.org"));
    EXPECT_EQ(read.PollingOut, 45);
    EXPECT_EQ(read.MaxSMTPCons, 1000);
    // The reader's name for the choice stored as DiscardNonDelivery 1.
    EXPECT_TRUE(read.RouteNonDelivery);
}

// A number typed outside the range the mail gateway takes, or a box left
// empty, is refused on Enter with the focus on the box and its text kept;
// nothing is written. Within the range it is written as a plain number.
TEST(MailGatewayDialogWindow, ANumberOutsideItsRangeIsRefusedNotReplaced)
{
    // The name and the stored value are used only in rows whose number is taken. The relay flag is
    // for the boxes that belong to the outbound side.
    struct Case {
        bool relay;
        const char* field;
        const char* typed;
        const char* says; // "" when taken
        const char* name;
        const char* stored;
    };
    // The message only has to contain the given text, so some rows spell out the whole range and
    // others just its beginning. The limits are tried from both sides: 32767 connections and 15
    // seconds are taken, 65536 as a port and 61 seconds are not. " 0128" is stored as 128, but
    // "25a" is refused as a whole and not cut down to 25.
    const Case cases[] = {
        {false, "txtSMTPSvrPort", "70000", "SMTP server's Port Number must be a whole number from 1 to 65535", "", ""},
        {false, "txtSMTPSvrPort", "", "SMTP server's Port Number must be", "", ""},
        {false, "txtSMTPSvrPort", "0", "SMTP server's Port Number must be", "", ""},
        {false, "txtSMTPSvrPort", "25a", "SMTP server's Port Number must be", "", ""},
        {false, "txtMaxSMTPCons", "99999", "Max. Connections must be a whole number from 1 to 32767", "", ""},
        {false, "txtMaxSMTPCons", "0", "Max. Connections must be", "", ""},
        {false, "txtPOP3SvrPort", "65536", "POP3 server's Port Number must be a whole number from 1 to 65535", "", ""},
        {false, "txtMaxPOP3Cons", "", "POP3 server's Max. Connections must be", "", ""},
        {true, "txtSMTPClntPort", "70000", "SMTP client's Port Number must be", "", ""},
        {true, "txtPollingOut", "61", "Queue Check Interval (seconds) must be a whole number from 15 to 60", "", ""},
        {false, "txtMaxSMTPCons", "32767", "", "MaxSMTPCons", "32767"},
        {false, "txtMaxPOP3Cons", " 0128", "", "MaxPOP3Cons", "128"},
        {false, "txtSMTPSvrPort", "02525", "", "SMTPSvrPort", "2525"},
        {true, "txtPollingOut", "15", "", "PollingOut", "15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
        // Each row gets its own home, boxes and dialog, so a row that saves cannot spoil the check
        // that a later one wrote nothing.
        GuiHome home;
        RecordingBoxes boxes;
        MailGatewayDialog dialog(boxes);
        if (c.relay) {
            control<QRadioButton>(&dialog, "optOutboundService1")->setChecked(true);
            // Without a server the relay itself would be refused, and the number would not be what
            // stops OK.
            control(&dialog, "txtSMTPSrv")->setText(QStringLiteral("relay.example.org"));
        }
        dialog.show();
        dialog.activateWindow();
        // Typed keys and the focus check below depend on an active window, so the test stops here
        // if it does not become one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        typeByKeys(control(&dialog, c.field), QLatin1String(c.typed));
        // Enter comes while the cursor is still in the box, so the number has to be checked
        // without the box having been left first.
        pressKey(Qt::Key_Return);
        if (!*c.says) {
            // value(0) gives an empty box when none was shown, so the failure text can be built
            // either way.
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << boxes.shown.value(0).text.toStdString();
            EXPECT_EQ(stored(kKey, QLatin1String(c.name)), QLatin1String(c.stored));
            // The checks below are for refused rows only.
            continue;
        }
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Invalid entry"));
        EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String(c.says))) << boxes.shown[0].text.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), control(&dialog, c.field));
        EXPECT_EQ(control(&dialog, c.field)->text(), QLatin1String(c.typed));
        EXPECT_EQ(stored(kKey, QStringLiteral("Configured")), QStringLiteral("<absent>"));
    }
}

// A stored value the operator leaves alone is stored as it was, even where
// the window would not take it typed.
TEST(MailGatewayDialogWindow, AStoredNumberLeftAloneIsStoredAsItWas)
{
    GuiHome home;
    // Neither value is one the window would write: 08 typed by hand would become 8, and 90 is
    // above the limit of 60 seconds.
    store(kKey, QStringLiteral("MaxSMTPCons"), QStringLiteral("08"));
    store(kKey, QStringLiteral("PollingOut"), QStringLiteral("90"));
    // With the relay on and a server given, no other check stands in the way of OK.
    store(kKey, QStringLiteral("OutboundService"), QStringLiteral("1"));
    store(kKey, QStringLiteral("SMTPSrv"), QStringLiteral("relay.example.org"));
    RecordingBoxes boxes;
    MailGatewayDialog dialog(boxes);
    // OK without touching any box, so the stored texts and not numbers made from them must come
    // back.
    dialog.clickOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << boxes.shown.value(0).text.toStdString();
    EXPECT_EQ(stored(kKey, QStringLiteral("MaxSMTPCons")), QStringLiteral("08"));
    EXPECT_EQ(stored(kKey, QStringLiteral("PollingOut")), QStringLiteral("90"));
}

// A server port another listening port of the installation has (the other
// mail port, or the Router's Console or Manager Port) would keep the mail
// gateway or the Router from starting: OK and Enter refuse it, on either
// tab, with the focus on the port to look at again; nothing is written.
TEST(MailGatewayDialogWindow, APortAnotherProgramListensOnIsRefused)
{
    struct Case {
        const char* stored; // SMTPSvrPort stored beforehand, "" for none
        const char* field;
        const char* typed;
        const char* says;
    };
    // Most rows rely on the defaults, which are 25 for SMTP, 110 for POP3, 55535 for the Console
    // Port and 55536 for the Manager Port. The second row stores 2525 and types 02525, so ports
    // are compared as numbers and not as texts.
    const Case cases[] = {
        {"", "txtPOP3SvrPort", "25", "POP3 server's Port Number cannot be 25: it is the SMTP server's Port Number, "
                                     "and the mail gateway listens on both"},
        {"2525", "txtPOP3SvrPort", "02525", "it is the SMTP server's Port Number"},
        {"", "txtSMTPSvrPort", "110", "SMTP server's Port Number cannot be 110: it is the POP3 server's Port Number"},
        {"", "txtSMTPSvrPort", "55535", "it is the Console Port (in Client/Server Communications), and the mail gateway "
                                        "and the Router cannot listen on one port"},
        {"", "txtPOP3SvrPort", "55536", "it is the Manager Port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        GuiHome home;
        // Must be stored before the dialog is built, or the dialog would still show port 25.
        if (*c.stored)
            store(kKey, QStringLiteral("SMTPSvrPort"), QLatin1String(c.stored));
        RecordingBoxes boxes;
        MailGatewayDialog dialog(boxes);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        typeByKeys(control(&dialog, c.field), QLatin1String(c.typed));
        pressKey(Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Critical);
        EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String(c.says))) << boxes.shown[0].text.toStdString();
        // The port just typed gets the focus, not the one it collides with.
        EXPECT_EQ(QApplication::focusWidget(), control(&dialog, c.field));
        EXPECT_EQ(stored(kKey, QStringLiteral("Configured")), QStringLiteral("<absent>"));
    }
}

// The SMTP relay keeps the POP3 server off: its port, in a closed box, is
// not looked at, but the SMTP port still may not be it.
TEST(MailGatewayDialogWindow, WithTheRelayTheClosedPop3PortIsNotRefused)
{
    GuiHome home;
    // The default Console Port, which the POP3 server could not have if its box were open.
    store(kKey, QStringLiteral("POP3SvrPort"), QStringLiteral("55535"));
    RecordingBoxes boxes;
    MailGatewayDialog dialog(boxes);
    control<QRadioButton>(&dialog, "optOutboundService1")->setChecked(true);
    control(&dialog, "txtSMTPSrv")->setText(QStringLiteral("relay.example.org"));
    dialog.clickOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << boxes.shown.value(0).text.toStdString();
    // The port is not checked, but it is kept as it was and not reset to 110.
    EXPECT_EQ(stored(kKey, QStringLiteral("POP3SvrPort")), QStringLiteral("55535"));
}

} // namespace
} // namespace tessel::test
