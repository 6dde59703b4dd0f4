// The carriers' settings windows over a real database: what each loads when
// nothing is stored, the corrections OK applies, the encrypted passwords and
// the configured flag the transport service reads, Cancel writing nothing,
// and a failed write named to the operator instead of a silent close.
#include "common/settings/reglib.h"
#include "linkwell/settings/carriersettings.h"
#include "platform/home/installhome.h"
#include "transportui/carrierdialogs.h"
#include "transportui/storedsettings.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace tessel::test {
namespace {

using namespace linkwell::settings;

// Shared helpers for the three carrier windows. The settings prefixes are TC1_ for
// XmlCarrierDialog, VF1_ for MailCarrierDialog and VF2_ for SecondXmlCarrierDialog.
class CarrierDialogTest : public StoredSettingsTest {
protected:
    // Counts stored rows by the start of their name. A setting that was not stored reads as empty
    // through conf(), just like one stored empty, so tests that claim nothing was written need
    // this count. In LIKE the underscore of "VF1_" stands for one character of any kind, which
    // still keeps the carriers apart.
    qint64 carrierRows(const char* prefix)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM Configuration WHERE ConfName LIKE '%1%'")
                          .arg(QLatin1String(prefix)))
            .toLongLong();
    }
    // Finds a box by its object name anywhere below the dialog and reports the name if it is not
    // there.
    static QLineEdit* field(QWidget* dialog, const char* name)
    {
        auto* found = dialog->findChild<QLineEdit*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Stands in for the file chooser. The lambda keeps a pointer to the fixture and reads
    // pickerAnswer when it is called, so a test can change the answer after the dialog has been
    // made.
    transportui::FilePicker picker()
    {
        return [this](QWidget*, const QString& title, const QString& filter, const QString& current) {
            pickerCalls << title + QLatin1Char('|') + filter + QLatin1Char('|') + current;
            return pickerAnswer;
        };
    }
    // The e-mail carrier's servers, which OK wants before it stores anything.
    static void fillMailServers(QWidget* dialog)
    {
        field(dialog, "txtSMTPSrv")->setText(QStringLiteral("smtp.example.org"));
        field(dialog, "txtPOP3Srv")->setText(QStringLiteral("pop.example.org"));
    }
    // Records the message boxes a dialog shows and answers its questions from answerYes, so no box
    // waits for a user.
    RecordingBoxes boxes;
    QStringList pickerCalls;
    // Empty unless a test sets it, and an empty answer means the operator cancelled the chooser.
    QString pickerAnswer;
};

TEST_P(CarrierDialogTest, XmlCarrierLoadsDefaultsAndOkWritesWhatTheServiceReads)
{
    transportui::XmlCarrierDialog dialog(boxes, picker());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Telecom NZ XML Connector Properties"));
    for (const char* name : {"txtXMLSrv", "txtPartnerID", "txtXMLUserName", "txtXMLPassword", "txtAcceptIPs"})
        EXPECT_EQ(field(&dialog, name)->text(), QString()) << name;
    EXPECT_EQ(field(&dialog, "txtTemplatePath")->text(), home::root() + QStringLiteral("/TCPost1.xml"));
    // Without stored rows the carrier counts as not configured; pressing OK below is what sets the
    // flag.
    EXPECT_FALSE(dialog.settings().Configured);
    EXPECT_EQ(field(&dialog, "txtXMLPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.note()->text(), QStringLiteral("Note: Restart the Linkwell service for changes to take effect."));

    field(&dialog, "txtXMLSrv")->setText(QStringLiteral("http://127.0.0.1:8080/sms"));
    // Above the largest ID the window stores, so 1234567 must come out as 999999 in the table and
    // in the service's reader.
    typeInto(field(&dialog, "txtPartnerID"), QStringLiteral("1234567"));
    field(&dialog, "txtXMLUserName")->setText(QStringLiteral("partner"));
    // Six characters, so the encrypted value checked below has 2 x 6 = 12 hexadecimal digits.
    field(&dialog, "txtXMLPassword")->setText(QStringLiteral("s3cret"));
    field(&dialog, "txtAcceptIPs")->setText(QStringLiteral("127.0.0.1"));
    saveSnapshot(&dialog, snapshotName("frmConfig_TC1"));
    dialog.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(conf("TC1_XMLSrv"), QStringLiteral("http://127.0.0.1:8080/sms"));
    EXPECT_EQ(conf("TC1_PartnerID"), QStringLiteral("999999"));
    EXPECT_EQ(conf("TC1_Configured"), QStringLiteral("1"));
    // Stored encrypted: 2n hexadecimal digits, never the password itself.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{12}$")).match(conf("TC1_XMLPassword")).hasMatch())
        << conf("TC1_XMLPassword").toStdString();
    // The accepted addresses are read through reg() and not conf(): they are kept apart from the
    // carrier's rows in the Configuration table.
    EXPECT_EQ(reg("TC1_AcceptIPs"), QStringLiteral("127.0.0.1"));

    // The transport service's reader gets the same values back.
    auto data = makeHandler();
    XmlCarrierSettings service;
    // Takes both stores, the database handler and RegLib, as the settings are spread over the two.
    // The password must come back decrypted.
    service.Load(*data, RegLib());
    EXPECT_TRUE(service.Configured);
    EXPECT_EQ(service.XMLPassword, QStringLiteral("s3cret"));
    EXPECT_EQ(service.PartnerID, QStringLiteral("999999"));

    // A new window loads from the stores, so this shows that the dialog can also read back the
    // password it encrypted.
    transportui::XmlCarrierDialog again(boxes, picker());
    EXPECT_EQ(field(&again, "txtXMLPassword")->text(), QStringLiteral("s3cret"));
}

TEST_P(CarrierDialogTest, NumberFieldsGetTheirCorrectionsOnOk)
{
    struct Case {
        const char* typed;
        const char* stored;
    };
    // Numbers are brought into 1 to 999999: 1234567 becomes 999999, while 0 and -5 become 1. Text
    // that is not a number, such as "12a", is stored as empty.
    for (const Case& c : {Case{"1234567", "999999"}, Case{"0", "1"}, Case{"-5", "1"}, Case{"12a", ""},
                          Case{"", ""}, Case{"42", "42"}}) {
        SCOPED_TRACE(c.typed);
        // The short code of this window and the partner ID of the other follow the same
        // correction, so each case runs through both. This window stores without a server URL.
        transportui::SecondXmlCarrierDialog vf2(boxes);
        typeInto(field(&vf2, "txtShortCode"), QLatin1String(c.typed));
        vf2.pressOK();
        EXPECT_EQ(conf("VF2_ShortCode"), QLatin1String(c.stored));
        transportui::XmlCarrierDialog tc1(boxes, picker());
        // This window refuses OK while the server URL is blank, so the field is filled to let the
        // partner ID reach the table.
        field(&tc1, "txtXMLSrv")->setText(QStringLiteral("http://127.0.0.1:8080/sms"));
        typeInto(field(&tc1, "txtPartnerID"), QLatin1String(c.typed));
        tc1.pressOK();
        EXPECT_EQ(conf("TC1_PartnerID"), QLatin1String(c.stored));
    }
}

// A number typed outside the range the transport service takes, or left
// empty, is refused on Enter with the focus on it and its text kept;
// nothing is stored. Within the range it is stored as a plain number.
TEST_P(CarrierDialogTest, MailCarrierNumbersOutsideTheirRangeAreRefusedNotReplaced)
{
    // One entry typed into one box: the box, the setting behind it, the text, a part of the
    // expected refusal and the value stored if it is taken.
    struct MailCase {
        const char* field;
        const char* setting;
        const char* typed;
        const char* says; // "" when stored
        const char* stored;
    };
    // Ports run from 1 to 65535 and the interval from 30 to 60 seconds, so 65535 and 30 pass as
    // limits, and "0995" is stored as 995. The refused cases must stay ahead of the accepted ones:
    // an accepted case leaves VF1_ rows in the table, and the check for zero rows after a refusal
    // would then fail.
    for (const MailCase& c :
         {MailCase{"txtPortIn", "VF1_PortIn", "70000", "POP3 server's Port Number must be a whole number from 1 to 65535", ""},
          MailCase{"txtPortIn", "VF1_PortIn", "0", "POP3 server's Port Number", ""},
          MailCase{"txtPortIn", "VF1_PortIn", "", "POP3 server's Port Number", ""},
          MailCase{"txtPortIn", "VF1_PortIn", "abc", "POP3 server's Port Number", ""},
          MailCase{"txtPortOut", "VF1_PortOut", "70000", "SMTP server's Port Number must be", ""},
          MailCase{"txtPollingIn", "VF1_PollingIn", "10", "Queue Check Interval (seconds) must be a whole number from 30 to 60", ""},
          MailCase{"txtPollingIn", "VF1_PollingIn", "600", "Queue Check Interval", ""},
          MailCase{"txtPortIn", "VF1_PortIn", "0995", "", "995"},
          MailCase{"txtPortIn", "VF1_PortIn", "40110", "", "40110"},
          MailCase{"txtPortOut", "VF1_PortOut", "65535", "", "65535"},
          MailCase{"txtPollingIn", "VF1_PollingIn", "30", "", "30"}}) {
        SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
        // The recorder is shared by all rounds, so it is emptied to let the count of one box below
        // refer to this round only.
        boxes.shown.clear();
        transportui::MailCarrierDialog vf1(boxes);
        // With both servers given, the number is the only thing left that OK can object to.
        fillMailServers(&vf1);
        vf1.show();
        vf1.activateWindow();
        // Key presses go to the focused widget of the active window, so typing before the window
        // is active could miss the box.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&vf1));
        // The typed text replaces what the box had loaded, such as the default port 110, so the
        // empty case really leaves it empty.
        typeByKeys(field(&vf1, c.field), QLatin1String(c.typed));
        // Enter goes through the window's OK, the way an operator would confirm the entry.
        pressKey(Qt::Key_Return);
        if (!*c.says) {
            EXPECT_EQ(vf1.result(), QDialog::Accepted) << boxes.shown.value(0).text.toStdString();
            EXPECT_EQ(conf(QLatin1String(c.setting)), QLatin1String(c.stored));
            continue;
        }
        EXPECT_TRUE(vf1.isVisible());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Invalid entry"));
        // Only part of the message is compared. The first case for a box spells out more of it,
        // and later ones just make sure that the right field is named.
        EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String(c.says))) << boxes.shown[0].text.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), field(&vf1, c.field));
        // The text is kept as typed, so the operator can correct 70000 instead of finding another
        // number in its place.
        EXPECT_EQ(field(&vf1, c.field)->text(), QLatin1String(c.typed));
        // Not even the valid fields may be stored: the check comes before the first write.
        EXPECT_EQ(carrierRows("VF1_"), 0);
    }
}

// A carrier's password with characters its encrypted form lacks is refused,
// naming them, with the focus on it: stored, it would become '?'s.
TEST_P(CarrierDialogTest, APasswordThatCannotBeStoredWholeIsRefused)
{
    // The ids serve both to choose the window and as the prefix for counting its rows.
    for (const char* id : {"TC1", "VF1", "VF2"}) {
        SCOPED_TRACE(id);
        boxes.shown.clear();
        std::unique_ptr<QDialog> dialog;
        // Both XML carriers use this name; the mail carrier has a POP3 password instead and
        // changes it below.
        const char* passwordBox = "txtXMLPassword";
        if (id == std::string("TC1")) {
            dialog = std::make_unique<transportui::XmlCarrierDialog>(boxes, picker());
            // A valid server leaves the password as the only reason for a refusal.
            field(dialog.get(), "txtXMLSrv")->setText(QStringLiteral("http://127.0.0.1:8080/sms"));
        } else if (id == std::string("VF1")) {
            dialog = std::make_unique<transportui::MailCarrierDialog>(boxes);
            fillMailServers(dialog.get());
            passwordBox = "txtPOP3Password";
        } else {
            dialog = std::make_unique<transportui::SecondXmlCarrierDialog>(boxes);
        }
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        // Four letters and one sign outside the 16-bit range. That sign takes two units in a
        // QString, yet the message must name it once, as U+1F511, and not as two halves.
        typeByKeys(field(dialog.get(), passwordBox), QStringLiteral("ключ🔑"));
        pressKey(Qt::Key_Return);
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("к (U+043A), л (U+043B), ю (U+044E), ч (U+0447), "
                                                                "🔑 (U+1F511)")))
            << boxes.shown[0].text.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), field(dialog.get(), passwordBox));
        EXPECT_EQ(carrierRows(id), 0);
    }
}

TEST_P(CarrierDialogTest, MailCarrierAsksBeforeLeavingMessagesOnTheServer)
{
    // Never confirmed with OK, this window only shows what loads when nothing is stored.
    transportui::MailCarrierDialog fresh(boxes);
    EXPECT_EQ(field(&fresh, "txtPortIn")->text(), QStringLiteral("110"));
    EXPECT_EQ(field(&fresh, "txtPortOut")->text(), QStringLiteral("25"));
    EXPECT_EQ(field(&fresh, "txtPollingIn")->text(), QStringLiteral("60"));
    EXPECT_FALSE(fresh.findChild<QCheckBox*>(QStringLiteral("chkLeaveMsg"))->isChecked());
    saveSnapshot(&fresh, snapshotName("frmConfig_VF1"));

    // Answering No does not call off the save: the option is stored as 0 and the rest is still
    // written, with the carrier marked configured. Yes stores 1.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        boxes.shown.clear();
        boxes.answerYes = yes;
        transportui::MailCarrierDialog dialog(boxes);
        fillMailServers(&dialog);
        dialog.findChild<QCheckBox*>(QStringLiteral("chkLeaveMsg"))->setChecked(true);
        field(&dialog, "txtPOP3Password")->setText(QStringLiteral("pop"));
        dialog.pressOK();
        // The servers are filled in, so the question about leaving messages is the only box to
        // appear.
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Question);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Only intended for testing purposes"));
        EXPECT_TRUE(boxes.shown[0].text.endsWith(QStringLiteral("Do you wish to leave this option checked?")));
        EXPECT_EQ(conf("VF1_LeaveMsg"), yes ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(conf("VF1_Configured"), QStringLiteral("1"));
        // Only checks that the stored value is not the plain password; the window opened after the
        // loop shows that it can be read back.
        EXPECT_NE(conf("VF1_POP3Password"), QStringLiteral("pop"));
    }
    transportui::MailCarrierDialog again(boxes);
    EXPECT_EQ(field(&again, "txtPOP3Password")->text(), QStringLiteral("pop"));
}

// Leaves each window in a different way, by its Cancel button, by reject() and by closing it,
// after a field has been changed.
TEST_P(CarrierDialogTest, CancelWritesNothing)
{
    transportui::XmlCarrierDialog tc1(boxes, picker());
    field(&tc1, "txtXMLSrv")->setText(QStringLiteral("http://changed"));
    tc1.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
    transportui::MailCarrierDialog vf1(boxes);
    field(&vf1, "txtSMTPSrv")->setText(QStringLiteral("mail.example.org"));
    vf1.reject();
    transportui::SecondXmlCarrierDialog vf2(boxes);
    field(&vf2, "txtXMLSrv")->setText(QStringLiteral("http://changed"));
    vf2.close();
    // Counts cannot be negative, so a sum of zero means that none of the three wrote a row.
    EXPECT_EQ(carrierRows("TC1_") + carrierRows("VF1_") + carrierRows("VF2_"), 0);
    EXPECT_EQ(reg("TC1_AcceptIPs"), QStringLiteral("<none>"));
}

TEST_P(CarrierDialogTest, BrowsePutsThePickedTemplateInAndCancelLeavesIt)
{
    transportui::XmlCarrierDialog dialog(boxes, picker());
    const QString before = field(&dialog, "txtTemplatePath")->text();
    // pickerAnswer is still empty here, so this click acts as a cancelled chooser and the path
    // must stay.
    dialog.findChild<QPushButton*>(QStringLiteral("cmdBrowse"))->click();
    EXPECT_EQ(field(&dialog, "txtTemplatePath")->text(), before);
    ASSERT_EQ(pickerCalls.size(), 1);
    // The recorded call is title, filter and current path joined by '|'. Only the first two are
    // compared, as the path depends on the installation.
    EXPECT_TRUE(pickerCalls[0].startsWith(QStringLiteral("Select an XML Template file...|XML files (*.xml)")));
    pickerAnswer = QStringLiteral("/srv/templates/post.xml");
    // Calls browse() directly this time; the lambda now returns the path set just above.
    dialog.browse();
    EXPECT_EQ(field(&dialog, "txtTemplatePath")->text(), QStringLiteral("/srv/templates/post.xml"));
}

TEST_P(CarrierDialogTest, AWriteThatFailsIsNamedAndTheDialogStaysOpen)
{
    // Dropped before the window is made, so loading has to cope without the table as well. The
    // single box expected below then comes from the failed write and not from loading.
    exec(QStringLiteral("DROP TABLE Configuration"));
    transportui::SecondXmlCarrierDialog dialog(boxes);
    // Passes the check on the URL's scheme, so OK gets as far as writing.
    field(&dialog, "txtXMLSrv")->setText(QStringLiteral("http://x"));
    // Shown first, because isVisible() would be false for a window that was never opened, whatever
    // OK did.
    dialog.show();
    dialog.pressOK();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.shown.size(), 1);
    // The box must name the setting whose write failed, which tells the operator what was not
    // stored.
    EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("VF2_XMLSrv"))) << boxes.shown[0].text.toStdString();
    saveSnapshot(&dialog, snapshotName("frmConfig_VF2"));
}

// Without its servers a carrier can neither send nor collect: OK says so,
// keeps the window open with the focus on the blank field and marks nothing
// configured.
TEST_P(CarrierDialogTest, ABlankServerIsRefusedAndNothingIsMarkedConfigured)
{
    // One set of blanks and the box that must get the focus. For the XML carrier smtp holds its
    // URL and pop3 is not used.
    struct Case {
        bool mail;
        const char* smtp; // the XML carrier's server URL
        const char* pop3;
        const char* refused;
    };
    // Blanks alone count as empty. If both mail servers are missing, the SMTP box is named first.
    const Case cases[] = {
        {false, "", "", "txtXMLSrv"},
        {false, "   ", "", "txtXMLSrv"},
        {true, "", "", "txtSMTPSrv"},
        {true, " ", "pop.example.org", "txtSMTPSrv"},
        {true, "smtp.example.org", "", "txtPOP3Srv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.refused) + " '" + c.smtp + "' '" + c.pop3 + "'");
        boxes.shown.clear();
        // Owns the window, while the plain pointer beside it gives access to pressOK(), which
        // QDialog does not have.
        std::unique_ptr<QDialog> made;
        transportui::SettingsDialog* dialog = nullptr;
        if (c.mail) {
            made = std::make_unique<transportui::MailCarrierDialog>(boxes);
            dialog = static_cast<transportui::SettingsDialog*>(made.get());
            field(dialog, "txtSMTPSrv")->setText(QLatin1String(c.smtp));
            field(dialog, "txtPOP3Srv")->setText(QLatin1String(c.pop3));
            // A filled field next to the blank one: the zero row count then shows that the refusal
            // holds back the whole save, not just the blank value.
            field(dialog, "txtPOP3UserName")->setText(QStringLiteral("partner"));
        } else {
            made = std::make_unique<transportui::XmlCarrierDialog>(boxes, picker());
            dialog = static_cast<transportui::SettingsDialog*>(made.get());
            field(dialog, "txtXMLSrv")->setText(QLatin1String(c.smtp));
            field(dialog, "txtXMLUserName")->setText(QStringLiteral("partner"));
        }
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        dialog->pressOK();
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Incomplete entry"));
        // Asks the dialog for its own focused child, which is where the operator will type next.
        EXPECT_EQ(dialog->focusWidget(), field(dialog, c.refused));
        EXPECT_EQ(carrierRows("TC1_") + carrierRows("VF1_"), 0);
        // Holds for one case only, the mail carrier with both boxes empty; " " is blank too, but
        // its first character is not the end of the string.
        if (c.mail && !*c.smtp)
            saveSnapshot(dialog, snapshotName("frmConfig_VF1_refused"));
    }
}

// The transport posts to the XML gateway over HTTP: a Server URL of another
// scheme is refused with the focus on it and nothing stored, in the window
// of either XML carrier.
TEST_P(CarrierDialogTest, TheXmlServerUrlMustBeHttpOrHttps)
{
    const std::pair<const char*, bool> urls[] = {
        {"ftp://gw.example.org/post", false}, {"gw.example.org/post", false}, {"http://", false},
        {"file:///srv/post", false},          {"mailto:sms@example.org", false},
        {"https://gw.example.org/post", true}, {"HTTP://127.0.0.1:8080/sms", true}};
    for (const char* carrier : {"TC1_", "VF2_"}) {
        for (const auto& [url, taken] : urls) {
            SCOPED_TRACE(std::string(carrier) + url);
            // An accepted URL leaves its rows behind, and the next window would load them and
            // upset the zero count, so each round starts from an empty table.
            exec(QStringLiteral("DELETE FROM Configuration"));
            boxes.shown.clear();
            std::unique_ptr<QDialog> dialog;
            if (carrier == std::string("TC1_"))
                dialog = std::make_unique<transportui::XmlCarrierDialog>(boxes, picker());
            else
                dialog = std::make_unique<transportui::SecondXmlCarrierDialog>(boxes);
            dialog->show();
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
            typeByKeys(field(dialog.get(), "txtXMLSrv"), QLatin1String(url));
            pressKey(Qt::Key_Return);
            // A URL that is taken closes the window and a refused one leaves it open.
            EXPECT_EQ(dialog->isVisible(), !taken);
            const QString prefix = QLatin1String(carrier);
            EXPECT_EQ(conf(prefix + QStringLiteral("XMLSrv")), taken ? QLatin1String(url) : QLatin1String(""));
            if (taken)
                continue;
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Invalid entry"));
            EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("Server URL must be an http://")))
                << boxes.shown[0].text.toStdString();
            EXPECT_EQ(dialog->focusWidget(), field(dialog.get(), "txtXMLSrv"));
            EXPECT_EQ(carrierRows(carrier), 0) << "nothing stored, the carrier not marked configured";
            // One picture is enough, so only the first refused URL in this window is saved.
            if (carrier == std::string("VF2_") && url == std::string("ftp://gw.example.org/post"))
                saveSnapshot(dialog.get(), snapshotName("frmConfig_VF2_badurl"));
        }
    }
}

// A stored value the operator leaves alone is stored as it was, whatever
// the fields' own corrections would make of it.
TEST_P(CarrierDialogTest, AStoredValueLeftAloneIsStoredAsItWas)
{
    // The interval of 90 lies outside the 30 to 60 that a typed entry must keep to. It may stay
    // because the operator did not change it; the same 90 typed in would be refused.
    const std::pair<const char*, const char*> values[] = {
        {"VF1_SMTPSrv", "smtp.example.org"}, {"VF1_POP3Srv", "pop.example.org"}, {"VF1_PortIn", "40110"},
        {"VF1_PortOut", "40025"},            {"VF1_PollingIn", "90"}};
    // Stored before the window is made, since the fields are loaded during construction.
    for (const auto& [name, value] : values)
        store(QLatin1String(name), value);
    transportui::MailCarrierDialog dialog(boxes);
    dialog.show();
    // Every field entered and left, nothing typed.
    for (QLineEdit* box : dialog.findChildren<QLineEdit*>()) {
        // The focus events are sent straight to each box, so whatever it does on entering and
        // leaving runs without the window having to be active.
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(box, &in);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(box, &out);
    }
    // Must neither refuse the 90 nor bring it down to 60; the loop below compares each value with
    // what was stored at first.
    dialog.pressOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    for (const auto& [name, value] : values)
        EXPECT_EQ(conf(QLatin1String(name)), QLatin1String(value)) << name;
}

// The second XML carrier's window says that nothing is sent through it.
TEST_P(CarrierDialogTest, TheSecondXmlCarrierSaysItHasNoSendPath)
{
    transportui::SecondXmlCarrierDialog dialog(boxes);
    dialog.show();
    auto* note = dialog.findChild<QLabel*>(QStringLiteral("lblNoSendPath"));
    ASSERT_NE(note, nullptr);
    // A child widget is visible only while its window is shown, which is why show() comes first.
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QStringLiteral("no send path"))) << note->text().toStdString();
    saveSnapshot(&dialog, snapshotName("frmConfig_VF2_noSendPath"));
}

// A long template path shows from its start, in a box wide enough for it.
TEST_P(CarrierDialogTest, ATemplatePathShowsFromItsStart)
{
    transportui::XmlCarrierDialog dialog(boxes, picker());
    // Set before browse(), because the picker reads the answer at the moment it is called.
    pickerAnswer = QStringLiteral("/srv/tesselserver/carriers/telecom/templates/outbound/post.xml");
    dialog.browse();
    // The width is compared below, and the layout gives the box its real size only when the window
    // is shown.
    dialog.show();
    QLineEdit* path = field(&dialog, "txtTemplatePath");
    // Setting the text of a QLineEdit moves the cursor to its end and scrolls a long path along
    // with it; with the cursor at 0 the start stays in view.
    EXPECT_EQ(path->cursorPosition(), 0);
    // Measured in the box's own font, so the check holds whatever font the machine uses.
    EXPECT_GE(path->width(), path->fontMetrics().horizontalAdvance(pickerAnswer));
    saveSnapshot(&dialog, snapshotName("frmConfig_TC1_longPath"));
}

// The tests above are TEST_P bodies, which run only once their suite is instantiated, so this line
// has to stay with them.
TESSEL_ON_BOTH_DATABASES(CarrierDialogTest);

} // namespace
} // namespace tessel::test
