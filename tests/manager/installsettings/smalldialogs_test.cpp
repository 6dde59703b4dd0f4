// The rules host settings, the gateway's file queue and the account
// options: defaults, corrections, what OK writes and Cancel does not.
#include "manager/installsettings/accountoptions.h"
#include "manager/installsettings/filequeueoptions.h"
#include "manager/installsettings/loggingdialog.h"
#include "manager/installsettings/registerdialogs.h"
#include "manager/installsettings/ruleshostoptions.h"
#include "manager/installsettings/settingsfixture.h"
#include "arbiter/arbitersettings.h"
#include "log/loggingsettings.h"
#include "platform/home/installhome.h"
#include "platform/com/comerror.h"
#include "ui/busypointer.h"
#include "ui/dialogregistry.h"
#include "ui/generalerror.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QTimer>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace tessel::test {
namespace {

using namespace installsettings;

// Two dialogs run one after the other over the same home and the same recorder of boxes. The first
// ticks the option and cancels; the second starts from a stored "1", unticks and saves. The single
// note raised in the first pass is therefore the count that the later checks compare with.
TEST(RulesHostDialogWindow, DefaultsNoteAndSave)
{
    GuiHome home;
    RecordingBoxes boxes;
    {
        RulesHostDialog dialog(boxes);
        EXPECT_EQ(control(&dialog, "txtPollingInterval")->text(), QStringLiteral("10"));
        EXPECT_FALSE(control<QCheckBox>(&dialog, "chkCacheUserAccounts")->isChecked());
        EXPECT_EQ(dialog.note()->text(), QStringLiteral("Note: Restart the Arbiter service for changes to take effect."));
        saveSnapshot(&dialog, QStringLiteral("frmConfArbiter"));
        control<QCheckBox>(&dialog, "chkCacheUserAccounts")->click();
        // An ASSERT, because the next lines index the first box and would run past an empty list.
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Please Note"));
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("By checking this option, Arbiter performance")));
        dialog.clickCancel();
    }
    // The "<absent>" marker tells a value never written from one written as "0", so this also
    // fails if Cancel stored the unticked state.
    EXPECT_EQ(stored(QStringLiteral("Services\\Arbiter"), QStringLiteral("CacheUserAccounts")), QStringLiteral("<absent>"));

    // Has to be stored before the dialog below is constructed, because the box is checked right
    // after construction.
    store(QStringLiteral("Services\\Arbiter"), QStringLiteral("CacheUserAccounts"), QStringLiteral("1"));
    RulesHostDialog dialog(boxes);
    EXPECT_TRUE(control<QCheckBox>(&dialog, "chkCacheUserAccounts")->isChecked());
    EXPECT_EQ(boxes.shown.size(), 1); // loading brings no note
    control(&dialog, "txtPollingInterval")->setText(QStringLiteral("7"));
    // The box starts ticked from the stored "1", so this click unticks it. OK must then write "0"
    // over the old value, not leave it or remove it.
    control<QCheckBox>(&dialog, "chkCacheUserAccounts")->click();
    EXPECT_EQ(boxes.shown.size(), 1); // unticking neither
    dialog.clickOk();
    EXPECT_EQ(stored(QStringLiteral("Services\\Arbiter"), QStringLiteral("PollingInt")), QStringLiteral("7"));
    EXPECT_EQ(stored(QStringLiteral("Services\\Arbiter"), QStringLiteral("CacheUserAccounts")), QStringLiteral("0"));
}

// A number typed outside what the window takes is refused on Enter with a
// message naming the field, the focus on it and its text kept, and nothing
// is stored; never replaced by another number. Within the range it is
// stored as a plain number.
TEST(SettingsNumbersWindow, ANumberOutsideItsRangeIsRefusedNotReplaced)
{
    // One text typed into one field of one window. The message is searched for as a fragment, so
    // only the first row of each window spells out the whole range. The last member is what the
    // settings hold after Enter, with "<absent>" for a refusal.
    struct Case {
        const char* window;
        const char* field;
        const char* typed;
        const char* says; // "" when taken
        const char* key;
        const char* name;
        const char* stored;
    };
    // The port rows go over the top, under the bottom, then empty and with a trailing letter;
    // "0587" is taken and stored as "587", its leading zero gone. The interval rows try 2 and 120
    // outside 5 to 60, then an empty text, then 5, which shows that the lower bound itself is
    // accepted.
    const Case cases[] = {
        {"frmConfLogging", "txtSMTPPort", "70000", "The SMTP Server's Port must be a whole number from 1 to 65535",
         "Logging", "SMTPPort", "<absent>"},
        {"frmConfLogging", "txtSMTPPort", "0", "SMTP Server's Port must be", "Logging", "SMTPPort", "<absent>"},
        {"frmConfLogging", "txtSMTPPort", "", "SMTP Server's Port must be", "Logging", "SMTPPort", "<absent>"},
        {"frmConfLogging", "txtSMTPPort", "25x", "SMTP Server's Port must be", "Logging", "SMTPPort", "<absent>"},
        {"frmConfLogging", "txtSMTPPort", "0587", "", "Logging", "SMTPPort", "587"},
        {"frmConfArbiter", "txtPollingInterval", "2", "The Polling Interval (seconds) must be a whole number from 5 to 60",
         "Services\\Arbiter", "PollingInt", "<absent>"},
        {"frmConfArbiter", "txtPollingInterval", "120", "Polling Interval (seconds) must be", "Services\\Arbiter",
         "PollingInt", "<absent>"},
        {"frmConfArbiter", "txtPollingInterval", "", "Polling Interval (seconds) must be", "Services\\Arbiter",
         "PollingInt", "<absent>"},
        {"frmConfArbiter", "txtPollingInterval", "5", "", "Services\\Arbiter", "PollingInt", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
        GuiHome home;
        // Built anew for each row, so the count of one box further down belongs to this row alone.
        RecordingBoxes boxes;
        std::unique_ptr<SettingsDialog> dialog;
        if (c.window == std::string("frmConfLogging"))
            dialog = std::make_unique<LoggingDialog>(boxes);
        else
            dialog = std::make_unique<RulesHostDialog>(boxes);
        dialog->show();
        dialog->activateWindow();
        // Enter is sent without naming a widget, and the focus check below reads
        // QApplication::focusWidget(), which is null while no window of the application has the
        // focus. Going on without an active window would blame the dialog for the desktop's
        // behaviour, so the test stops here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        typeByKeys(control(dialog.get(), c.field), QLatin1String(c.typed));
        pressKey(Qt::Key_Return);
        // Checked before the rows part ways: a refusal must have written nothing, and an accepted
        // number must be in its plain form.
        EXPECT_EQ(stored(QLatin1String(c.key), QLatin1String(c.name)), QLatin1String(c.stored));
        if (!*c.says) {
            // value(0) gives an empty entry when no box was shown, so the failure text can be
            // built in either case.
            EXPECT_EQ(dialog->result(), QDialog::Accepted) << boxes.shown.value(0).text.toStdString();
            // What the programs read of it.
            if (c.window == std::string("frmConfLogging")) {
                EXPECT_EQ(logging::LoggingSettings::Read().SMTPPort, QString::fromLatin1(c.stored).toInt());
            } else {
                // The reader works in milliseconds while the window and the stored value are in
                // seconds: a stored "5" has to come back as 5000.
                EXPECT_EQ(ArbiterSettings::Read().PollingMs, QString::fromLatin1(c.stored).toInt() * 1000);
            }
            continue;
        }
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Invalid entry"));
        EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String(c.says))) << boxes.shown[0].text.toStdString();
        // Both the focus and the typed text must survive the refusal, so that the operator can
        // mend the entry in place.
        EXPECT_EQ(QApplication::focusWidget(), control(dialog.get(), c.field));
        EXPECT_EQ(control(dialog.get(), c.field)->text(), QLatin1String(c.typed));
        if (c.window == std::string("frmConfLogging") && c.typed == std::string("70000"))
            saveSnapshot(dialog.get(), QStringLiteral("frmConfLogging_port_refused"));
    }
}

// Checks the correction function by itself, then takes one dialog through its defaults, a
// corrected interval, a refused OK and a successful OK. The refused OK must leave the dialog
// usable, since the same object is saved afterwards.
TEST(FileQueueDialogWindow, DefaultsCorrectionsEmptyPathAndSave)
{
    GuiHome home;
    const QString key = QStringLiteral("Services\\Portway");
    // Numbers are pulled to the nearest end of the range, 90 to 60 and 0 to 1. Text that is no
    // number, "x" or nothing, becomes 5, and 12 passes unchanged.
    const std::pair<const char*, const char*> intervals[] = {{"90", "60"}, {"0", "1"}, {"x", "5"}, {"", "5"}, {"12", "12"}};
    for (const auto& [typed, shown] : intervals)
        EXPECT_EQ(FileQueueOptions::correctCheckInterval(QString::fromLatin1(typed)), QString::fromLatin1(shown)) << typed;

    // A stored 5 matches neither of the two line termination buttons used here, 0 and 1; the
    // dialog is expected to fall back to the first. It must be in place before the dialog is
    // constructed.
    store(key, QStringLiteral("LineTermination"), QStringLiteral("5"));
    RecordingBoxes boxes;
    FileQueueDialog dialog(boxes);
    EXPECT_EQ(control(&dialog, "txtQueuePath")->text(), home::queueDir() + QStringLiteral("/GWQ/"));
    // With no interval stored the box opens at 1, which is not the 5 that the correction gives for
    // an empty text.
    EXPECT_EQ(control(&dialog, "txtFileQChkInterval")->text(), QStringLiteral("1"));
    EXPECT_TRUE(control<QRadioButton>(&dialog, "optLineTerm0")->isChecked());
    // Said first: no program of this installation reads these settings.
    auto* unread = control<QLabel>(&dialog, "lblNoFileQueue");
    ASSERT_NE(unread, nullptr);
    EXPECT_TRUE(unread->text().contains(QStringLiteral("no program reads")));
    // ... so no note asks for a restart that would change nothing.
    dialog.show();
    // A child widget counts as visible only once its window is shown. Without the show() above,
    // this check and the loop below would pass whatever the labels said.
    EXPECT_FALSE(dialog.note()->isVisible()) << dialog.note()->text().toStdString();
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->isVisible()) {
            EXPECT_FALSE(label->text().contains(QStringLiteral("Restart"))) << label->text().toStdString();
        }
    }
    saveSnapshot(&dialog, QStringLiteral("frmConfGWFileQ"));
    // The correction is tied to leaving the box, hence the helper that sends a focus-out event;
    // the 90 becomes 60 before OK is pressed.
    typeAndLeave(control(&dialog, "txtFileQChkInterval"), QStringLiteral("90"));
    EXPECT_EQ(control(&dialog, "txtFileQChkInterval")->text(), QStringLiteral("60"));

    control(&dialog, "txtQueuePath")->clear();
    dialog.clickOk();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Please enter a valid file queue path"));
    EXPECT_EQ(stored(key, QStringLiteral("QueuePath")), QStringLiteral("<absent>"));

    // A path typed by hand is stored exactly as it stands, with no separator added, unlike one
    // chosen through Browse.
    control(&dialog, "txtQueuePath")->setText(QStringLiteral("/srv/gwq"));
    control<QRadioButton>(&dialog, "optLineTerm1")->setChecked(true);
    dialog.clickOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(stored(key, QStringLiteral("QueuePath")), QStringLiteral("/srv/gwq"));
    // The corrected 60 from the earlier step, not the 90 that was typed.
    EXPECT_EQ(stored(key, QStringLiteral("FileQChkInterval")), QStringLiteral("60"));
    EXPECT_EQ(stored(key, QStringLiteral("LineTermination")), QStringLiteral("1"));
}

// Browse offers the folder as it stands; a chosen folder, with its separator,
// is what OK stores, and a cancelled choice keeps the path.
TEST(FileQueueDialogWindow, BrowseChoosesTheFolderOkStores)
{
    GuiHome home;
    RecordingBoxes boxes;
    QStringList asked;
    // Captured by reference and empty at first, which the dialog takes as a cancelled choice;
    // filling it later makes the same chooser return a folder.
    QString answer;
    // Takes the place of the folder chooser. Title and current path are joined with a bar so that
    // one comparison checks both.
    FileQueueDialog dialog(boxes, nullptr, [&](QWidget*, const QString& title, const QString& current) {
        asked << title + QLatin1Char('|') + current;
        return answer;
    });
    dialog.show();
    const QString before = control(&dialog, "txtQueuePath")->text();
    control<QPushButton>(&dialog, "cmdBrowse")->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("Select the file queue folder...|") + before);
    EXPECT_EQ(control(&dialog, "txtQueuePath")->text(), before);
    saveSnapshot(&dialog, QStringLiteral("frmConfGWFileQ_browse"));

    // Given without a trailing separator on purpose: the box, and then the stored value, must end
    // in "/".
    answer = QStringLiteral("/srv/tessel/gwq");
    control<QPushButton>(&dialog, "cmdBrowse")->click();
    EXPECT_EQ(control(&dialog, "txtQueuePath")->text(), QStringLiteral("/srv/tessel/gwq/"));
    dialog.clickOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(stored(QStringLiteral("Services\\Portway"), QStringLiteral("QueuePath")), QStringLiteral("/srv/tessel/gwq/"));
}

// Follows one mask box from its disabled default through its limit of sixteen characters to the
// saving of an empty mask.
TEST(AccountOptionsDialogWindow, MaskLimitEnablingAndSave)
{
    GuiHome home;
    RecordingBoxes boxes;
    AccountOptionsDialog dialog(boxes);
    QLineEdit* mask = control(&dialog, "txtMobileNumberFilter");
    EXPECT_EQ(mask->text(), QStringLiteral("-( )"));
    EXPECT_FALSE(mask->isEnabled());
    control<QCheckBox>(&dialog, "chkFilterMobileNumbers")->setChecked(true);
    EXPECT_TRUE(mask->isEnabled());
    saveSnapshot(&dialog, QStringLiteral("frmAcctOptions"));

    mask->clear();
    // Only the first sixteen letters, a to p, are kept; the last four are dropped and the
    // insertion as a whole is not refused.
    mask->insert(QStringLiteral("abcdefghijklmnopqrst")); // a paste of twenty
    EXPECT_EQ(mask->text(), QStringLiteral("abcdefghijklmnop"));
    QTest::keyClick(mask, Qt::Key_Z);
    EXPECT_EQ(mask->text(), QStringLiteral("abcdefghijklmnop"));
    // Replacing three of sixteen letters with one would leave fourteen, which a plain maximum
    // length on the box would allow. The key must still be refused while the box is full.
    mask->setSelection(0, 3); // typing over a selection is refused too
    QTest::keyClick(mask, Qt::Key_Z);
    EXPECT_EQ(mask->text(), QStringLiteral("abcdefghijklmnop"));
    // Moves to the end and drops the selection. With the three letters still selected, Backspace
    // would delete them instead of the final p.
    mask->setCursorPosition(16);
    QTest::keyClick(mask, Qt::Key_Backspace);
    EXPECT_EQ(mask->text(), QStringLiteral("abcdefghijklmno"));

    control<QCheckBox>(&dialog, "chkFilterMobileNumbers")->setChecked(false);
    mask->setEnabled(true);
    mask->clear();
    dialog.clickOk();
    EXPECT_EQ(stored(QStringLiteral("Accounts"), QStringLiteral("FilterMobileNumbers")), QStringLiteral("0"));
    // An empty mask is written as an empty value. Had it been skipped, this would read "<absent>".
    EXPECT_EQ(stored(QStringLiteral("Accounts"), QStringLiteral("MobileNumberFilter")), QString());
}

TEST(SettingsDialogRegistration, TheManagerOpensEachDialogByItsId)
{
    GuiHome home;
    registerDialogs();
    const char* ids[] = {"frmConfPortway", "frmConfGWFileQ", "frmConfArbiter", "frmConfLogging", "frmAcctOptions"};
    for (const char* id : ids) {
        QString shown;
        bool built = false; // the placeholder has no OK button of ours
        // Queued before open(), which blocks while the modal dialog runs. The timer fires inside
        // that dialog's event loop, notes what is showing and rejects it, which lets open()
        // return. If no modal window is up, the ASSERT leaves only this lambda, and the empty name
        // then fails the check below.
        QTimer::singleShot(0, [&shown, &built] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            shown = modal->objectName();
            built = modal->findChild<QWidget*>(QStringLiteral("cmdOK")) != nullptr;
            static_cast<QDialog*>(modal)->reject();
        });
        ui::DialogRegistry::instance().open(QString::fromLatin1(id), nullptr);
        EXPECT_EQ(shown, QString::fromLatin1(id));
        EXPECT_TRUE(built) << id;
    }
}

// Stores a connection method with its file and server values, then checks both the answer of
// askForMissingDatabase() and the dialog it tried to open.
TEST(RemoteStart, AsksForTheDatabaseOnlyWhenItsEssentialValueIsMissing)
{
    struct Case {
        const char* method;
        const char* file;
        const char* server;
        bool asked;
    };
    // Method 0 depends on the file and method 1 on the server, so each asks only while its own
    // value is empty. Method 2 asks for neither, even with both empty.
    const Case cases[] = {{"0", "", "", true}, {"0", "/srv/t.db", "", false}, {"1", "", "", true},
                          {"1", "", "db.example.org", false}, {"2", "", "", false}};
    for (const Case& c : cases) {
        GuiHome home;
        store(QStringLiteral("Database"), QStringLiteral("ConMethod"), QString::fromLatin1(c.method));
        store(QStringLiteral("Database"), QStringLiteral("ODBJETFile"), QString::fromLatin1(c.file));
        store(QStringLiteral("Database"), QStringLiteral("ODBSQLServer"), QString::fromLatin1(c.server));
        QStringList opened;
        QVariantMap arguments;
        // Records the request in place of a real window, which would wait for an operator.
        ui::DialogRegistry::instance().setInterceptor([&](const QString& id, const QVariantMap& args) {
            opened << id;
            arguments = args;
        });
        EXPECT_EQ(askForMissingDatabase(), c.asked) << c.method << c.file << c.server;
        // The interceptor refers to locals of this round, so it must be removed before they go out
        // of scope.
        ui::DialogRegistry::instance().setInterceptor({});
        // Comparing the whole list also catches a second opening, or one made when the answer was
        // false.
        EXPECT_EQ(opened, c.asked ? QStringList{QStringLiteral("frmConfDB")} : QStringList{});
        if (c.asked) {
            EXPECT_TRUE(arguments.value(QStringLiteral("bIsRemote")).toBool());
        }
    }
}

TEST(ShellUtilities, BusyPointerComesBackAfterAFailureAndTheGeneralErrorBox)
{
    // A cursor left over from elsewhere would make the null check after the failure meaningless.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    try {
        // Lives only as long as the try block. Unwinding destroys it before the handler runs, so
        // the handler already finds the ordinary pointer back.
        const ui::BusyPointer busy;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EXPECT_TRUE(ui::BusyPointer::active());
        throw ComError(-2147467259, QStringLiteral("Data Handler"), QStringLiteral("Cannot open the database"));
    } catch (const ComError& failure) {
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(ui::BusyPointer::active());
        RecordingBoxes boxes;
        ui::showGeneralError(boxes, nullptr, failure);
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Critical);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("A general error has occurred"));
        // The box text is built as number, space, description, full stop, space and source.
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("-2147467259 Cannot open the database. Data Handler"));
    }
}

} // namespace
} // namespace tessel::test
