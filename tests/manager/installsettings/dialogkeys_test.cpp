// Keys in the settings dialogs: each opens with the focus in its first field,
// so that typing lands there, and Enter presses OK wherever the focus is but
// on Cancel, also on a button that was just pressed ("...", Add, Browse).
#include "manager/installsettings/accountoptions.h"
#include "manager/installsettings/filequeueoptions.h"
#include "manager/installsettings/loggingdialog.h"
#include "manager/installsettings/mailgatewaydialog.h"
#include "manager/installsettings/mailgatewaysettings.h"
#include "manager/installsettings/ruleshostoptions.h"
#include "manager/installsettings/settingsfixture.h"
#include "ui/support/guienv.h"
#include "ui/support/userpickerdouble.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tessel::test {
namespace {

using namespace installsettings;

struct KeysCase {
    const char* id;
    const char* firstField;
    std::function<std::unique_ptr<SettingsDialog>(ui::MessageBoxes&)> make;
};

void showActive(QDialog* dialog)
{
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
}

TEST(SettingsDialogKeys, FirstFieldTakesTheTypingAndEnterPressesOk)
{
    GuiHome home;
    MailGatewaySettings addresses;
    UserPickerDouble picks({});
    const KeysCase cases[] = {
        {"frmAddIPAddress", "txtIPAddress",
         [&](ui::MessageBoxes& boxes) { return std::make_unique<AddressDialog>(addresses, boxes); }},
        {"frmConfPortway", "txtDomainName",
         [](ui::MessageBoxes& boxes) {
             auto dialog = std::make_unique<MailGatewayDialog>(boxes);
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
        if (auto* box = qobject_cast<QLineEdit*>(first)) {
            box->selectAll();
            QTest::keyClicks(dialog->focusWidget(), QStringLiteral("typed"));
            EXPECT_EQ(box->text(), QStringLiteral("typed"));
        }
        if (c.id == std::string("frmAddIPAddress"))
            saveSnapshot(dialog.get(), QStringLiteral("frmAddIPAddress_focus"));

        QSignalSpy ok(dialog->okButton(), &QPushButton::clicked);
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button == dialog->okButton() || button->objectName() == QLatin1String("cmdCancel")
                || !button->isVisible() || !button->isEnabled())
                continue;
            SCOPED_TRACE(button->objectName().toStdString());
            QSignalSpy own(button, &QPushButton::clicked);
            const qsizetype before = ok.count();
            if (!dialog->isVisible())
                showActive(dialog.get());
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Return);
            EXPECT_EQ(own.count(), 0);
            EXPECT_EQ(ok.count(), before + 1);
        }
    }
}

} // namespace
} // namespace tessel::test
