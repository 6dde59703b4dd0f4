// The transport service's global settings window: defaults, the option rule,
// the refusals, the queue-path checks that write nothing, and OK writing
// all seven settings where the service reads them.
#include "common/settings/reglib.h"
#include "linkwell/settings/globalsettings.h"
#include "platform/home/installhome.h"
#include "transportui/globaldialog.h"
#include "transportui/storedsettings.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using linkwell::settings::GlobalSettings;

// Builds on the stored-settings fixture, so each test can compare what the window shows with what
// the configuration table and the registry hold.
class GlobalDialogTest : public StoredSettingsTest {
protected:
    // Finds a widget by its object name, so the names in these tests must match those the dialog
    // sets. EXPECT is used because ASSERT cannot return from a function with a result; callers
    // dereference the pointer at once.
    template <typename T>
    static T* child(QWidget* w, const char* name)
    {
        auto* found = w->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // One recorder serves all dialogs of a test, so a test that opens several must clear it before
    // counting messages.
    RecordingBoxes boxes;
};

TEST_P(GlobalDialogTest, DefaultsWithNothingStored)
{
    transportui::GlobalSettingsDialog dialog(boxes);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Linkwell Global Settings"));
    // What the service polls at when nothing is stored.
    EXPECT_EQ(child<QLineEdit>(&dialog, "txtPollingOut")->text(), QStringLiteral("45"));
    // The path is shown with a trailing slash, which the default folder gets here by hand.
    EXPECT_EQ(child<QLineEdit>(&dialog, "txtQueuePath")->text(), home::queueDir() + QStringLiteral("/"));
    EXPECT_EQ(child<QLineEdit>(&dialog, "txtFileQChkInterval")->text(), QStringLiteral("5"));
    EXPECT_TRUE(child<QCheckBox>(&dialog, "chkIncludeSeqNums")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(&dialog, "chkDisableSegCache")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(&dialog, "optConvertCRLFs0")->isChecked());
    // This pair of buttons applies only while line breaks are converted, that is with
    // optConvertCRLFs0 checked, hence the check below that it is enabled.
    EXPECT_TRUE(child<QRadioButton>(&dialog, "optCnvtCRLFTo0")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(&dialog, "optCnvtCRLFTo0")->isEnabled());
    saveSnapshot(&dialog, snapshotName("frmConfLinkwellGlob"));
}

// The interval shown is the one the outbound service works with.
TEST_P(GlobalDialogTest, ThePollingIntervalShownIsTheOneInEffect)
{
    struct Case {
        const char* stored;
        const char* shown;
    };
    // The range 15 to 60 is inclusive: 15 and 60 are shown as stored, while 5, 61 and the
    // non-number abc fall back to the default 45.
    for (const Case& c : {Case{"30", "30"}, Case{"15", "15"}, Case{"60", "60"}, Case{"5", "45"}, Case{"61", "45"},
                          Case{"abc", "45"}}) {
        SCOPED_TRACE(c.stored);
        // Removes the item left by the previous round, so that each case starts with nothing
        // stored.
        exec(QStringLiteral("DELETE FROM Configuration WHERE ConfName = 'G_PollingOut'"));
        makeHandler()->WriteConfItem(QStringLiteral("Linkwell"), QStringLiteral("G_PollingOut"),
                                     QLatin1String(c.stored), false);
        // Built after the write, because the field is checked straight after construction.
        transportui::GlobalSettingsDialog dialog(boxes);
        EXPECT_EQ(child<QLineEdit>(&dialog, "txtPollingOut")->text(), QLatin1String(c.shown));
    }
}

TEST_P(GlobalDialogTest, TheFileQueueHasBrowseAndShowsItsPathFromTheStart)
{
    QStringList asked;
    QString answer;
    // The callback stands in for the folder chooser. It captures answer by reference, so changing
    // that variable between clicks changes what the same dialog receives; an empty string means
    // the choice was cancelled.
    transportui::GlobalSettingsDialog dialog(boxes, nullptr, [&](QWidget*, const QString& title, const QString& current) {
        asked << title + QLatin1Char('|') + current;
        return answer;
    });
    dialog.show();
    auto* path = child<QLineEdit>(&dialog, "txtQueuePath");
    const QString before = path->text();
    // With the cursor at 0 a long path shows its beginning rather than its end.
    EXPECT_EQ(path->cursorPosition(), 0);
    EXPECT_GE(path->width(), path->fontMetrics().horizontalAdvance(before));
    auto* browse = child<QPushButton>(&dialog, "cmdBrowseQueue");
    browse->click();
    EXPECT_EQ(path->text(), before) << "a cancelled choice leaves the path";
    // ASSERT, because the next line indexes the list.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("Select the file queue folder...|") + before);
    // The chosen folder has no trailing slash; the field must show it with one.
    answer = QStringLiteral("/var/spool/tesselserver/queue");
    browse->click();
    EXPECT_EQ(path->text(), QStringLiteral("/var/spool/tesselserver/queue/"));
    saveSnapshot(&dialog, snapshotName("frmConfLinkwellGlob_browse"));
}

TEST_P(GlobalDialogTest, StoredCompressionDisablesTheLineBreakChoice)
{
    struct Case {
        const char* stored;
        bool compression;
    };
    // Only "1" selects compression. The 7 shows that another nonzero number counts as conversion,
    // just like 0.
    for (const Case& c : {Case{"1", true}, Case{"7", false}, Case{"0", false}}) {
        SCOPED_TRACE(c.stored);
        setReg(QStringLiteral("ConvertCRLFs"), QLatin1String(c.stored));
        // A value other than the default 0, so the checked button proves that the stored choice
        // was loaded even while it is disabled.
        setReg(QStringLiteral("CnvtCRLFTo"), QStringLiteral("1"));
        transportui::GlobalSettingsDialog dialog(boxes);
        EXPECT_EQ(child<QRadioButton>(&dialog, "optConvertCRLFs1")->isChecked(), c.compression);
        EXPECT_EQ(child<QRadioButton>(&dialog, "optCnvtCRLFTo1")->isEnabled(), !c.compression);
        EXPECT_TRUE(child<QRadioButton>(&dialog, "optCnvtCRLFTo1")->isChecked());
    }
    // Choosing conversion again enables the choice, which kept its value.
    transportui::GlobalSettingsDialog dialog(boxes);
    // The last round left ConvertCRLFs at 0, so the dialog opens on conversion. Compression has to
    // be picked first for the return to conversion to be a real change.
    child<QRadioButton>(&dialog, "optConvertCRLFs1")->setChecked(true);
    child<QRadioButton>(&dialog, "optConvertCRLFs0")->setChecked(true);
    EXPECT_TRUE(child<QRadioButton>(&dialog, "optCnvtCRLFTo1")->isEnabled());
}

TEST_P(GlobalDialogTest, OkWritesEverySettingWhereTheServiceReadsIt)
{
    // A typed path must name an existing folder, so a real one is made for the test.
    QTemporaryDir queue;
    ASSERT_TRUE(queue.isValid());
    const QString folder = queue.path() + QLatin1Char('/');
    transportui::GlobalSettingsDialog dialog(boxes);
    // The leading zero checks that the number is stored in plain form: 030 becomes 30.
    typeInto(child<QLineEdit>(&dialog, "txtPollingOut"), QStringLiteral("030"));
    typeInto(child<QLineEdit>(&dialog, "txtFileQChkInterval"), QStringLiteral("60"));
    typeInto(child<QLineEdit>(&dialog, "txtQueuePath"), folder);
    child<QCheckBox>(&dialog, "chkIncludeSeqNums")->setChecked(false);
    child<QRadioButton>(&dialog, "optConvertCRLFs1")->setChecked(true);
    dialog.pressOK();
    // value(0) yields an empty entry when no message was shown, so the failure text can be built
    // either way.
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << boxes.shown.value(0).text.toStdString();
    // The polling interval goes to the configuration table; the other six settings go to the
    // registry.
    EXPECT_EQ(conf(QStringLiteral("G_PollingOut")), QStringLiteral("30"));
    EXPECT_EQ(reg(QStringLiteral("FileQChkInterval")), QStringLiteral("60"));
    EXPECT_EQ(reg(QStringLiteral("QueuePath")), folder);
    EXPECT_EQ(reg(QStringLiteral("IncludeSeqNums")), QStringLiteral("0"));
    // This box was not touched: OK writes unchanged defaults too, as it does for CnvtCRLFTo below.
    EXPECT_EQ(reg(QStringLiteral("DisableSegCache")), QStringLiteral("0"));
    EXPECT_EQ(reg(QStringLiteral("ConvertCRLFs")), QStringLiteral("1"));
    EXPECT_EQ(reg(QStringLiteral("CnvtCRLFTo")), QStringLiteral("0"));

    // The service's reader sees what the window wrote.
    auto data = makeHandler();
    GlobalSettings service;
    service.Load(*data, RegLib());
    EXPECT_EQ(service.PollingOut, QStringLiteral("30"));
    EXPECT_EQ(service.QueuePath, folder);
    EXPECT_EQ(service.ConvertCRLFs, GlobalSettings::SpaceSaver);
    EXPECT_FALSE(service.IncludeSeqNums);
}

// What the service cannot take is refused on Enter with a message naming
// the field, the focus on it and its text kept; nothing is written. A
// number is never replaced by another behind the operator's back.
TEST_P(GlobalDialogTest, WhatTheServiceCannotTakeIsRefusedNotReplaced)
{
    struct Case {
        const char* field;
        const char* typed;
        const char* says;
    };
    // Each row breaks one rule, and the other fields keep valid defaults. The numbers fall outside
    // 15 to 60 or 1 to 60, or are no numbers; the paths are a missing folder and a relative one.
    // The last column is matched as part of the message.
    const Case cases[] = {
        {"txtPollingOut", "5", "The Polling Interval (seconds) must be a whole number from 15 to 60."},
        {"txtPollingOut", "90", "Polling Interval (seconds) must be"},
        {"txtPollingOut", "abc", "Polling Interval (seconds) must be"},
        {"txtPollingOut", "", "Polling Interval (seconds) must be"},
        {"txtFileQChkInterval", "0", "The File Check Interval (minutes) must be a whole number from 1 to 60."},
        {"txtFileQChkInterval", "61", "File Check Interval (minutes) must be"},
        {"txtQueuePath", "/no/such/folder/queue/", "The File Queue Path /no/such/folder/queue/ is not a folder"},
        {"txtQueuePath", "queue/", "The File Queue Path must be a whole path from the root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
        // Without this the count of one message below would fail from the second round on.
        boxes.shown.clear();
        transportui::GlobalSettingsDialog dialog(boxes);
        dialog.show();
        dialog.activateWindow();
        // Focus and key input depend on the window being active, so wait for that before typing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        typeByKeys(child<QLineEdit>(&dialog, c.field), QLatin1String(c.typed));
        pressKey(Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Invalid entry"));
        EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String(c.says))) << boxes.shown[0].text.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>(&dialog, c.field));
        EXPECT_EQ(child<QLineEdit>(&dialog, c.field)->text(), QLatin1String(c.typed));
        // Checked in every round, whichever field was refused, so a bad path must not let the
        // polling interval through either.
        EXPECT_EQ(conf(QStringLiteral("G_PollingOut")), QString());
        EXPECT_EQ(reg(QStringLiteral("QueuePath")), QStringLiteral("<none>"));
        // The field is compared as std::string because comparing two char pointers would compare
        // addresses. The snapshot is taken only for the missing folder, not for the relative path.
        if (c.field == std::string("txtQueuePath") && c.typed[0] == '/')
            saveSnapshot(&dialog, snapshotName("frmConfLinkwellGlob_nofolder"));
    }
}

// Values stored beforehand and left alone are written back as they were,
// the queue folder too, which need not exist yet: the service makes it.
TEST_P(GlobalDialogTest, StoredValuesLeftAloneAreKept)
{
    // 90 is above the limit of 60 and would be refused if typed; it passes here because the field
    // was not edited. The missing folder below passes for the same reason.
    setReg(QStringLiteral("FileQChkInterval"), QStringLiteral("90"));
    setReg(QStringLiteral("QueuePath"), QStringLiteral("/no/such/folder/yet/"));
    transportui::GlobalSettingsDialog dialog(boxes);
    dialog.pressOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << boxes.shown.value(0).text.toStdString();
    EXPECT_EQ(reg(QStringLiteral("FileQChkInterval")), QStringLiteral("90"));
    EXPECT_EQ(reg(QStringLiteral("QueuePath")), QStringLiteral("/no/such/folder/yet/"));
}

TEST_P(GlobalDialogTest, AnEmptyQueuePathWritesNothingAndKeepsTheDialogOpen)
{
    transportui::GlobalSettingsDialog dialog(boxes);
    dialog.show();
    child<QLineEdit>(&dialog, "txtQueuePath")->clear();
    // A valid change, so finding it unstored below shows that the path is checked before anything
    // is written.
    child<QLineEdit>(&dialog, "txtPollingOut")->setText(QStringLiteral("40"));
    child<QPushButton>(&dialog, "cmdOK")->click();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Critical);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Incomplete entry"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Please enter a valid file queue path"));
    EXPECT_EQ(conf(QStringLiteral("G_PollingOut")), QString());
    EXPECT_EQ(reg(QStringLiteral("QueuePath")), QStringLiteral("<none>"));
    child<QPushButton>(&dialog, "cmdCancel")->click();
    EXPECT_FALSE(dialog.isVisible());
    // OK would have stored this setting, so its absence shows that Cancel wrote nothing.
    EXPECT_EQ(reg(QStringLiteral("IncludeSeqNums")), QStringLiteral("<none>"));
}

// GoogleTest runs TEST_P bodies only for an instantiated suite, so the tests above depend on this
// line.
TESSEL_ON_BOTH_DATABASES(GlobalDialogTest);

} // namespace
} // namespace tessel::test
