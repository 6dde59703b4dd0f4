// Keys in the settings dialogs: each opens with the focus in its first field,
// so that typing lands there, and Enter presses OK wherever the focus is but
// on Cancel, also on a button that was just pressed ("...", Add, Browse).
// Enter in a number field stores it corrected, as leaving the field does,
// and a stored value the operator leaves alone is stored as it was.
#include "manager/installsettings/accountoptions.h"
#include "manager/installsettings/filequeueoptions.h"
#include "manager/installsettings/loggingdialog.h"
#include "manager/installsettings/mailgatewaydialog.h"
#include "manager/installsettings/mailgatewaysettings.h"
#include "manager/installsettings/ruleshostoptions.h"
#include "manager/installsettings/settingsfixture.h"
#include "log/loggingsettings.h"
#include "portway/portwaysettings.h"
#include "ui/support/guienv.h"
#include "ui/support/userpickerdouble.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tessel::test {
namespace {

using namespace installsettings;

// One dialog for the key test: its name, the object name of the field that should have the focus,
// and a maker. The maker takes the boxes as an argument so that each case can record into its own.
struct KeysCase {
    const char* id;
    const char* firstField;
    std::function<std::unique_ptr<SettingsDialog>(ui::MessageBoxes&)> make;
};

// ASSERT needs a function that returns void, and it ends only this helper; the calling test goes
// on with the failure recorded.
void showActive(QDialog* dialog)
{
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
}

TEST(SettingsDialogKeys, FirstFieldTakesTheTypingAndEnterPressesOk)
{
    GuiHome home;
    // Both this and the picker are captured by reference in the makers, so they are declared
    // before the table and outlive every dialog.
    MailGatewaySettings addresses;
    UserPickerDouble picks({});
    const KeysCase cases[] = {
        {"frmAddIPAddress", "txtIPAddress",
         [&](ui::MessageBoxes& boxes) { return std::make_unique<AddressDialog>(addresses, boxes); }},
        {"frmConfPortway", "txtDomainName",
         [](ui::MessageBoxes& boxes) {
             auto dialog = std::make_unique<MailGatewayDialog>(boxes);
             // The address dialog is replaced by an empty function, so a click on Add could not
             // open a window that waits for an answer. The file queue's browse function returns an
             // empty path for the same reason.
             dialog->runAddressDialog = [](AddressDialog&) {};
             return dialog;
         }},
        {"frmConfGWFileQ", "txtQueuePath",
         [](ui::MessageBoxes& boxes) {
             return std::make_unique<FileQueueDialog>(boxes, nullptr,
                                                      [](QWidget*, const QString&, const QString&) { return QString(); });
         }},
        {"frmConfArbiter", "txtPollingInterval",
         [](ui::MessageBoxes& boxes) { return std::make_unique<RulesHostDialog>(boxes); }},
        {"frmAcctOptions", "chkFilterMobileNumbers",
         [](ui::MessageBoxes& boxes) { return std::make_unique<AccountOptionsDialog>(boxes); }},
        {"frmConfLogging", "optLogMode0",
         [&](ui::MessageBoxes& boxes) {
             return std::make_unique<LoggingDialog>(boxes, nullptr, picks.picker(), picks.picker());
         }},
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.id);
        RecordingBoxes boxes;
        std::unique_ptr<SettingsDialog> dialog = c.make(boxes);
        showActive(dialog.get());
        QWidget* first = control<QWidget>(dialog.get(), c.firstField);
        EXPECT_EQ(dialog->focusWidget(), first) << (dialog->focusWidget() ? qPrintable(dialog->focusWidget()->objectName()) : "none");
        // Some first fields are a check box or an option button and take no text, so typing is
        // tried on line edits only. The keys go to whatever has the focus, not to the expected
        // field, which proves that an operator's typing lands there.
        if (auto* box = qobject_cast<QLineEdit*>(first)) {
            box->selectAll();
            QTest::keyClicks(dialog->focusWidget(), QStringLiteral("typed"));
            EXPECT_EQ(box->text(), QStringLiteral("typed"));
        }
        if (c.id == std::string("frmAddIPAddress"))
            saveSnapshot(dialog.get(), QStringLiteral("frmAddIPAddress_focus"));

        QSignalSpy ok(dialog->okButton(), &QPushButton::clicked);
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            // Cancel is the one button that keeps Enter for itself. Hidden or disabled buttons are
            // passed over because they cannot take the focus.
            if (button == dialog->okButton() || button->objectName() == QLatin1String("cmdCancel")
                || !button->isVisible() || !button->isEnabled())
                continue;
            SCOPED_TRACE(button->objectName().toStdString());
            QSignalSpy own(button, &QPushButton::clicked);
            // The spy on OK counts on through the loop, so each button is measured against the
            // count just before its key.
            const qsizetype before = ok.count();
            if (!dialog->isVisible())
                showActive(dialog.get());
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Return);
            // Push buttons in a Qt dialog normally answer Enter themselves when they have the
            // focus. Here the focused one must stay unclicked, and OK must be clicked exactly
            // once.
            EXPECT_EQ(own.count(), 0);
            EXPECT_EQ(ok.count(), before + 1);
        }
    }
}

// The dialogs with number fields, as the Manager makes them.
std::unique_ptr<SettingsDialog> numberDialog(const QString& id, ui::MessageBoxes& boxes)
{
    if (id == QLatin1String("frmConfPortway"))
        return std::make_unique<MailGatewayDialog>(boxes);
    if (id == QLatin1String("frmConfLogging"))
        return std::make_unique<LoggingDialog>(boxes);
    if (id == QLatin1String("frmConfArbiter"))
        return std::make_unique<RulesHostDialog>(boxes);
    // Any other name ends here, which is how "frmConfGWFileQ" gets its dialog. Its browse function
    // returns an empty path instead of opening a window.
    return std::make_unique<FileQueueDialog>(boxes, nullptr,
                                             [](QWidget*, const QString&, const QString&) { return QString(); });
}

// A field on a tab that is not in front: its tab comes forward.
void bringForward(QWidget* field)
{
    // A tab widget keeps its pages in an inner stacked widget, so a page is found as the widget
    // whose parent is a stack and whose grandparent is the tab widget. The climb goes on to the
    // top, which also covers tabs within tabs. A field on no tab changes nothing.
    for (QWidget* page = field; page; page = page->parentWidget())
        if (auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget()))
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
                tabs->setCurrentWidget(page);
}

// (The numbers of the mail gateway, the Logging SMTP port and the rules
// host's interval are refused rather than corrected: their own tests.)
TEST(SettingsDialogKeys, EnterInANumberFieldStoresItCorrectedAsLeavingItDoes)
{
    GuiHome home;
    const QString portway = QStringLiteral("Services\\Portway");
    struct Case {
        const char* id;
        const char* field;
        const char* typed;
        QString key;
        const char* setting;
        const char* stored;
    };
    // Two rows show a correction: "+6421000111" loses its plus sign, and an interval of "0" is
    // raised to "1". The others must be stored exactly as typed, without a message.
    const Case cases[] = {
        {"frmConfPortway", "txtSMTPSvrPort", "46251", portway, "SMTPSvrPort", "46251"},
        {"frmConfPortway", "txtPOP3SvrPort", "40110", portway, "POP3SvrPort", "40110"},
        {"frmConfLogging", "txtSMTPPort", "40025", QStringLiteral("Logging"), "SMTPPort", "40025"},
        {"frmConfLogging", "txtSMSAddress", "+6421000111", QStringLiteral("Logging"), "SMSAddress", "6421000111"},
        {"frmConfArbiter", "txtPollingInterval", "60", QStringLiteral("Services\\Arbiter"), "PollingInt", "60"},
        {"frmConfGWFileQ", "txtFileQChkInterval", "0", portway, "FileQChkInterval", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " '" + c.typed + "'");
        RecordingBoxes boxes;
        std::unique_ptr<SettingsDialog> dialog = numberDialog(QString::fromLatin1(c.id), boxes);
        showActive(dialog.get());
        QLineEdit* field = control(dialog.get(), c.field);
        // Must come before setFocus(), because a field on a page that is not shown cannot take the
        // focus.
        bringForward(field);
        field->setFocus();
        field->selectAll();
        // The whole text is selected, so one Backspace empties the field and nothing of the loaded
        // value mixes with the typed one.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        // Return is sent while the field still has the focus, so the correction cannot rely on the
        // operator having left it first.
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(stored(c.key, QString::fromLatin1(c.setting)), QString::fromLatin1(c.stored));
    }
    // What the programs read of the ports above 32768.
    EXPECT_EQ(PortwaySettings::Read().POP3SvrPort, 40110);
    EXPECT_EQ(logging::LoggingSettings::Read().SMTPPort, 40025);
}

TEST(SettingsDialogKeys, AStoredValueLeftAloneIsStoredAsItWas)
{
    GuiHome home;
    const QString portway = QStringLiteral("Services\\Portway");
    // Values the programs and the command-line tool take, some beyond the dialogs' own ranges.
    const struct {
        QString key;
        const char* setting;
        const char* value;
    } values[] = {{portway, "SMTPSvrPort", "46251"},     {portway, "MaxSMTPCons", "100"},
                  {portway, "POP3SvrPort", "40110"},     {portway, "MaxPOP3Cons", "500"},
                  {QStringLiteral("Logging"), "SMTPPort", "40025"}, {QStringLiteral("Services\\Arbiter"), "PollingInt", "120"},
                  {portway, "FileQChkInterval", "90"}};
    // Stored before any dialog is made, so that each one loads these values as it opens.
    for (const auto& v : values)
        store(v.key, QString::fromLatin1(v.setting), QString::fromLatin1(v.value));
    for (const char* id : {"frmConfPortway", "frmConfLogging", "frmConfArbiter", "frmConfGWFileQ"}) {
        SCOPED_TRACE(id);
        RecordingBoxes boxes;
        std::unique_ptr<SettingsDialog> dialog = numberDialog(QString::fromLatin1(id), boxes);
        showActive(dialog.get());
        // Every field entered and left, nothing typed.
        for (QLineEdit* box : dialog->findChildren<QLineEdit*>()) {
            // The events are sent to each field directly, so fields on tabs at the back are
            // reached too, without moving the real focus. The handlers that correct a number on
            // leaving run all the same, and must not touch a value nobody changed.
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QCoreApplication::sendEvent(box, &in);
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QCoreApplication::sendEvent(box, &out);
        }
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
    // Compared only after all four dialogs have saved. Two of them store under the same Portway
    // key, so a dialog that overwrote another's value would be noticed as well.
    for (const auto& v : values)
        EXPECT_EQ(stored(v.key, QString::fromLatin1(v.setting)), QString::fromLatin1(v.value)) << v.setting;
}

} // namespace
} // namespace tessel::test
