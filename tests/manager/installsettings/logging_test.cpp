// The logging settings: defaults, the checks of OK in order, the Verbose
// question, the field corrections, and that the log writer reads what OK
// wrote.
#include "manager/installsettings/loggingdialog.h"
#include "manager/installsettings/loggingoptions.h"
#include "manager/installsettings/settingsfixture.h"
#include "platform/home/installhome.h"
#include "log/loggingsettings.h"
#include "ui/support/guienv.h"
#include "ui/support/userpickerdouble.h"

#include <QCheckBox>
#include <QPushButton>
#include <QLabel>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using installsettings::LoggingDialog;
using installsettings::LoggingOptions;
// Checks the logging options both as a bare model and through the dialog that edits them. The
// model tests fill LoggingOptions from stored values or by hand and look at what load, validate
// and checkSmsAddress give back. The dialog tests drive the controls by object name, let
// RecordingBoxes answer the message boxes, and then compare what is stored under the Logging key
// with what was entered. Tests that touch stored settings create a GuiHome first, before the
// options or the dialog that read them.
const QString kLoggingKey = QStringLiteral("Logging");

TEST(LoggingOptionsModel, DefaultsAndOddModeShownAsNormal)
{
    // Has to come before load, so that the defaults below are those of a home with nothing stored
    // under Logging.
    GuiHome home;
    LoggingOptions fresh;
    fresh.load();
    EXPECT_EQ(fresh.mode, LoggingOptions::Normal);
    // In the order of the target numbers: 0, 2 and 3 are on by default, 1, 4 and 5 are off.
    const bool expected[6] = {true, false, true, true, false, false};
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(fresh.targets[t], expected[t]) << t;
    EXPECT_EQ(fresh.logFile, home::logPath());
    EXPECT_EQ(fresh.smtpPort, QStringLiteral("25"));
    EXPECT_TRUE(fresh.dropbay.isEmpty() && fresh.smtpSendTo.isEmpty() && fresh.smsAddress.isEmpty());

    // An empty value, a number that is no mode and a text that is no number. Each turn overwrites
    // the same stored value and loads a new object, so nothing carries over from the turn before.
    for (const char* odd : {"", "3", "x"}) {
        store(kLoggingKey, QStringLiteral("LogMode"), QString::fromLatin1(odd));
        LoggingOptions s;
        s.load();
        EXPECT_EQ(s.mode, LoggingOptions::Normal) << odd;
    }
}

TEST(LoggingOptionsModel, ChecksOfOkInOrder)
{
    // A row holds what validate is given and what it must answer. The flags switch the targets on,
    // and a text counts only while its target is on.
    struct Case {
        bool file, mail, sms;
        const char* logFile;
        const char* server;
        const char* sendTo;
        const char* smsAddress;
        const char* field; // "" when accepted
        const char* title;
    };
    // The first row has all three targets on and every text empty, yet only the log file is
    // reported, which fixes its place before mail and SMS. The fifth row gives valid mail entries
    // so that the check gets as far as "12ab". In the seventh row "not a number" is accepted
    // because SMS is off.
    const Case cases[] = {
        {true, true, true, "", "", "", "", "txtLogFile", "Incomplete Entry"},
        {false, true, false, "", "", "x", "", "txtDropbay", "Ivalid Entry"},
        {false, true, false, "", "mail.example.org", "no-at-sign", "", "txtSMTPSendTo", "Invalid Entry"},
        {false, true, false, "", "mail.example.org", "", "", "txtSMTPSendTo", "Invalid Entry"},
        {false, true, true, "", "mail.example.org", "ops@example.org", "12ab", "txtSMSAddress", "Invalid Entry"},
        {false, false, true, "", "", "", "", "txtSMSAddress", "Invalid Entry"},
        {false, false, false, "", "", "", "not a number", "", ""},
        {true, true, true, "/tmp/t.log", "mail.example.org", "ops@example.org", "6421000111", "", ""},
    };
    for (const Case& c : cases) {
        // Filled by hand and never loaded, which is why this test needs no GuiHome.
        LoggingOptions s;
        s.targets[LoggingOptions::File] = c.file;
        s.targets[LoggingOptions::Mail] = c.mail;
        s.targets[LoggingOptions::Sms] = c.sms;
        s.logFile = QString::fromLatin1(c.logFile);
        s.dropbay = QString::fromLatin1(c.server);
        s.smtpSendTo = QString::fromLatin1(c.sendTo);
        s.smsAddress = QString::fromLatin1(c.smsAddress);
        const installsettings::Check refusal = s.validate();
        // An empty Check means accepted. It becomes an empty string here, so it can be compared
        // with the "" in the table.
        EXPECT_EQ(refusal ? refusal->field : QString(), QString::fromLatin1(c.field)) << c.field << c.smsAddress;
        EXPECT_EQ(refusal ? refusal->title : QString(), QString::fromLatin1(c.title));
    }
}

TEST(LoggingOptionsModel, SmsAddressCorrections)
{
    struct SmsCase {
        const char* typed;
        const char* left;
        bool refused;
    };
    // Only one leading plus is removed, so "++64" becomes "+64" and is still accepted. A letter is
    // refused but left in the text. An empty number passes here, although validate refuses it once
    // the SMS target is on.
    const SmsCase numbers[] = {{"+6421000111", "6421000111", false}, {"++64", "+64", false}, {"64a1", "64a1", true},
                               {"", "", false}};
    for (const SmsCase& c : numbers) {
        // checkSmsAddress corrects its argument in place, so it needs a variable whose text can be
        // looked at afterwards.
        QString text = QString::fromLatin1(c.typed);
        const installsettings::Check refusal = LoggingOptions::checkSmsAddress(text);
        EXPECT_EQ(text, QString::fromLatin1(c.left));
        EXPECT_EQ(bool(refusal), c.refused) << c.typed;
        if (refusal) {
            EXPECT_EQ(refusal->text, QStringLiteral("Please enter numeric values only."));
        }
    }
}

TEST(LoggingDialogWindow, VerboseAnsweredNoSavesNormalAndTheLogWriterReadsIt)
{
    GuiHome home;
    RecordingBoxes boxes;
    // The reply to every question asked from here on; it must be set before OK brings up the
    // Verbose question.
    boxes.answerYes = false;
    LoggingDialog dialog(boxes);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Logging Options"));
    EXPECT_EQ(dialog.note()->text(), QStringLiteral("Note: Restart the Router for changes to take effect."));
    EXPECT_TRUE(control<QRadioButton>(&dialog, "optLogMode1")->isChecked());
    // The event-log target is the system log here, and says so.
    EXPECT_EQ(control<QCheckBox>(&dialog, "chkLogType3")->text(), QStringLiteral("S&ystem Log (syslog)"));
    EXPECT_TRUE(control<QCheckBox>(&dialog, "chkLogType3")->toolTip().contains(QLatin1String("syslog")));
    saveSnapshot(&dialog, QStringLiteral("frmConfLogging"));

    // Choosing Verbose shows no box by itself. The question comes only with OK, as the empty list
    // before clickOk proves.
    control<QRadioButton>(&dialog, "optLogMode2")->setChecked(true);
    control<QCheckBox>(&dialog, "chkLogType1")->setChecked(true);
    const QString file = home.path() + QStringLiteral("/other.log");
    control(&dialog, "txtLogFile")->setText(file);
    control<QCheckBox>(&dialog, "chkLogType5")->setChecked(true);
    // The plus has to be gone as soon as the box is left, well before OK is clicked.
    typeAndLeave(control(&dialog, "txtSMSAddress"), QStringLiteral("+6421000111"));
    EXPECT_EQ(control(&dialog, "txtSMSAddress")->text(), QStringLiteral("6421000111"));
    ASSERT_TRUE(boxes.shown.isEmpty());
    dialog.clickOk();
    // An ASSERT, because the next line reads the first entry and must not run on an empty list.
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Only intended for diagnostics purposes"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Mode 2 was chosen, but the answer No turns it into 1 and OK still goes through.
    EXPECT_EQ(stored(kLoggingKey, QStringLiteral("LogMode")), QStringLiteral("1"));
    EXPECT_EQ(stored(kLoggingKey, QStringLiteral("Configured")), QStringLiteral("1"));

    // Read with the log writer's own reader, so that both sides are shown to agree on the value
    // names and their form.
    const logging::LoggingSettings read = logging::LoggingSettings::Read();
    EXPECT_EQ(read.LogMode, 1);
    EXPECT_TRUE(read.File);
    EXPECT_EQ(read.LogFile, file);
    EXPECT_TRUE(read.Sms);
    EXPECT_EQ(read.SMSAddress, QStringLiteral("6421000111"));
}

TEST(LoggingDialogWindow, RefusalWritesNothingAndCancelWritesNothing)
{
    GuiHome home;
    RecordingBoxes boxes;
    LoggingDialog dialog(boxes);
    control<QCheckBox>(&dialog, "chkLogType4")->setChecked(true);
    // The server is filled in so that its check passes and the recipient without an at sign is the
    // one refused.
    control(&dialog, "txtDropbay")->setText(QStringLiteral("mail.example.org"));
    control(&dialog, "txtSMTPSendTo")->setText(QStringLiteral("nobody"));
    dialog.clickOk();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Please enter a valid e-mail recipient"));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.clickCancel();
    // The mail target was ticked, so a save by either button would have left a value here. One
    // look after both clicks covers them both.
    EXPECT_EQ(stored(kLoggingKey, QStringLiteral("LogType4")), QStringLiteral("<absent>"));
    EXPECT_EQ(stored(kLoggingKey, QStringLiteral("Configured")), QStringLiteral("<absent>"));
}

// The "..." buttons: a chosen user replaces the box's text; Cancel, the
// close box or an empty number leave it; without pick lists the buttons
// are off.
TEST(LoggingDialogWindow, PickListsFillTheRecipientAndTheSmsAddress)
{
    GuiHome home;
    RecordingBoxes boxes;
    {
        // Built without pickers, and closed off in its own scope before the second dialog is made.
        LoggingDialog dialog(boxes);
        EXPECT_FALSE(control<QPushButton>(&dialog, "cmdEmailUserList")->isEnabled());
        EXPECT_FALSE(control<QPushButton>(&dialog, "cmdSMSUserList")->isEnabled());
    }
    // One answer for each of the three openings, used in order: a user, a user with an empty
    // entry, and no choice at all.
    UserPickerDouble mail({QStringLiteral("ops@example.org"), QString(), std::nullopt});
    UserPickerDouble sms({QStringLiteral("447700900004"), QString(), std::nullopt});
    LoggingDialog dialog(boxes, nullptr, mail.picker(), sms.picker());
    dialog.show();
    // The starting texts differ from the picked ones, so the first turn proves a replacement.
    control(&dialog, "txtSMTPSendTo")->setText(QStringLiteral("old@example.org"));
    control(&dialog, "txtSMSAddress")->setText(QStringLiteral("6421000111"));
    // The first opening picks a user; Cancel and the close box then keep it.
    for (int i = 0; i < 3; ++i) {
        control<QPushButton>(&dialog, "cmdEmailUserList")->click();
        EXPECT_EQ(control(&dialog, "txtSMTPSendTo")->text(), QStringLiteral("ops@example.org")) << i;
        control<QPushButton>(&dialog, "cmdSMSUserList")->click();
        EXPECT_EQ(control(&dialog, "txtSMSAddress")->text(), QStringLiteral("447700900004")) << i;
    }
    // The text stays the same in the later turns, so only the count shows that those clicks really
    // opened the list.
    EXPECT_EQ(mail.openings, 3);
    EXPECT_EQ(sms.openings, 3);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

} // namespace
} // namespace tessel::test
