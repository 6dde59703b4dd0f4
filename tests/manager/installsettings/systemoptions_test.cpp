// The system options: defaults, the checks of OK, the day box, and the
// purge age written into the database's configuration on both back-ends.
#include "common/data/dbfixture.h"
#include "manager/installsettings/settingsfixture.h"
#include "manager/installsettings/systemoptions.h"
#include "router/housekeeping.h"
#include "router/updatecheck.h"
#include "ui/support/guienv.h"
#include "ui/support/userpickerdouble.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using installsettings::SystemOptions;
using installsettings::SystemOptionsDialog;

TEST(SystemOptionsModel, ChecksOfOkAndTheDayBox)
{
    struct Case {
        const char* address;
        bool notify;
        const char* days;
        const char* title; // "" when accepted
    };
    const Case cases[] = {
        {"", true, "90", "Dead Message Notifications"},
        {"no-at-sign", false, "90", "Invalid Address"},
        {"", false, "90", ""},
        {"ops@example.org", true, "90", ""},
        {"", false, "", "Invalid entry"},
        {"", false, "400", "Invalid entry"},
        {"", false, "1.5", "Invalid entry"}, // the purge reads digits alone
        {"", false, "3e1", "Invalid entry"},
        {"", false, " 30", "Invalid entry"},
    };
    for (const Case& c : cases) {
        SystemOptions s;
        s.sysAdmin = QString::fromLatin1(c.address);
        s.deadMsgNotify = c.notify;
        s.purgeDays = QString::fromLatin1(c.days);
        const installsettings::Check refusal = s.validate();
        EXPECT_EQ(refusal ? refusal->title : QString(), QString::fromLatin1(c.title)) << c.address << c.days;
    }
    const std::pair<const char*, const char*> days[] = {{"400", "365"}, {"0", "1"},    {"30", "30"}, {"1.5", "2"},
                                                        {"3e1", "30"},  {" 30", "30"}, {"007", "7"},  {"-4", "1"}};
    for (const auto& [typed, shown] : days) {
        QString text = QString::fromLatin1(typed);
        EXPECT_FALSE(SystemOptions::checkPurgeDays(text));
        EXPECT_EQ(text, QString::fromLatin1(shown));
    }
    QString empty;
    EXPECT_TRUE(SystemOptions::checkPurgeDays(empty));
}

class SystemOptionsTest : public DatabaseTest {};

TEST_P(SystemOptionsTest, FreshDefaultsThenOkWritesSettingsAndConfigurationItem)
{
    RecordingBoxes boxes;
    {
        SystemOptionsDialog dialog(boxes);
        EXPECT_TRUE(control(&dialog, "txtSysAdmin")->text().isEmpty());
        // Unset, the Router sends the notices once an address is set: the box shows that.
        EXPECT_TRUE(control<QCheckBox>(&dialog, "chkDeadMsgNotify")->isChecked());
        EXPECT_FALSE(control<QCheckBox>(&dialog, "chkPurgeELI")->isChecked());
        EXPECT_EQ(control(&dialog, "txtPurgeELIDays")->text(), QStringLiteral("90"));
        // Unset, the Router makes no automatic checks: the box shows that.
        EXPECT_FALSE(control<QCheckBox>(&dialog, "chkIUC")->isChecked());
        if (isSQLite())
            saveSnapshot(&dialog, QStringLiteral("frmSysOptions"));
        control(&dialog, "txtPurgeELIDays")->setText(QString());
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Exclamation);
        control(&dialog, "txtPurgeELIDays")->setText(QStringLiteral("400"));
        EXPECT_EQ(control(&dialog, "txtPurgeELIDays")->text(), QStringLiteral("365"));
        dialog.clickCancel();
        EXPECT_EQ(stored(QString(), QStringLiteral("DeadMsgNotify")), QStringLiteral("<absent>"));
    }
    {
        SystemOptionsDialog dialog(boxes);
        control(&dialog, "txtSysAdmin")->setText(QStringLiteral("ops@example.org"));
        control<QCheckBox>(&dialog, "chkDeadMsgNotify")->setChecked(true);
        control(&dialog, "txtPurgeELIDays")->setText(QStringLiteral("30"));
        dialog.clickOk();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(stored(QString(), QStringLiteral("SysAdmin")), QStringLiteral("ops@example.org"));
    EXPECT_EQ(stored(QString(), QStringLiteral("DeadMsgNotify")), QStringLiteral("1"));
    EXPECT_EQ(stored(QString(), QStringLiteral("PurgeELI")), QStringLiteral("0"));
    EXPECT_EQ(stored(QString(), QStringLiteral("IUC")), QStringLiteral("0"));
    EXPECT_EQ(scalar("SELECT ConfValue FROM Configuration WHERE ConfCat = 'Router' AND ConfName = 'Purge_EventLog_Days'")
                  .toString(),
              QStringLiteral("30"));
    SystemOptionsDialog again(boxes);
    EXPECT_EQ(control(&again, "txtPurgeELIDays")->text(), QStringLiteral("30"));
}

// Notices on without an address: the window says that none are sent yet;
// left so, as a new installation opens it, OK stores it as shown; made so
// by the operator, OK asks for the address.
TEST_P(SystemOptionsTest, NoticesWithoutAnAddressSaveAsShownUnlessTheOperatorMadeThemSo)
{
    enum class Change { None, TickNotices, ClearAddress, TypeAddress };
    struct Case {
        const char* notify;  // stored DeadMsgNotify, nullptr for none
        const char* address; // stored SysAdmin
        Change change;
        bool accepted;
        const char* storedNotify;
    };
    const Case cases[] = {
        {nullptr, "", Change::None, true, "1"},
        {"0", "", Change::TickNotices, false, "0"},
        {"1", "ops@example.org", Change::ClearAddress, false, "1"},
        {nullptr, "", Change::TypeAddress, true, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.notify ? c.notify : "none") + " '" + c.address + "' " +
                     std::to_string(int(c.change)));
        RegLib().DeleteRegValue(RegHive::LocalMachine, keyPath(QString()), QStringLiteral("DeadMsgNotify"));
        if (c.notify)
            store(QString(), QStringLiteral("DeadMsgNotify"), QString::fromLatin1(c.notify));
        store(QString(), QStringLiteral("SysAdmin"), QString::fromLatin1(c.address));
        RecordingBoxes boxes;
        SystemOptionsDialog dialog(boxes);
        dialog.show();
        auto* wait = control<QLabel>(&dialog, "lblNoticeWait");
        ASSERT_NE(wait, nullptr);
        EXPECT_EQ(wait->isVisible(), !c.notify && !*c.address);
        if (c.change == Change::TickNotices)
            control<QCheckBox>(&dialog, "chkDeadMsgNotify")->setChecked(true);
        if (c.change == Change::ClearAddress)
            control(&dialog, "txtSysAdmin")->clear();
        if (c.change == Change::TypeAddress)
            control(&dialog, "txtSysAdmin")->setText(QStringLiteral("ops@example.org"));
        // Said before OK whenever no notice would go out.
        EXPECT_EQ(wait->isVisible(), c.change == Change::TickNotices || c.change == Change::ClearAddress
                                         || (c.change == Change::None && !c.notify));
        if (c.change == Change::None && !c.notify)
            saveSnapshot(&dialog, QStringLiteral("frmSysOptions_noticesWait"));
        dialog.clickOk();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(boxes.shown.isEmpty(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(boxes.shown.value(0).title, QStringLiteral("Dead Message Notifications"));
            dialog.clickCancel();
        }
        EXPECT_EQ(stored(QString(), QStringLiteral("DeadMsgNotify")), QString::fromLatin1(c.storedNotify));
    }
}

// The update-check box shows what the Router does with the stored value.
TEST_P(SystemOptionsTest, UpdateCheckBoxShowsTheValueInEffect)
{
    RecordingBoxes boxes;
    for (const auto& [value, on] : {std::pair{"1", true}, {"0", false}, {"", false}, {"2", false}}) {
        store(QString(), QStringLiteral("IUC"), QString::fromLatin1(value));
        SystemOptionsDialog dialog(boxes);
        EXPECT_EQ(control<QCheckBox>(&dialog, "chkIUC")->isChecked(), on) << value;
        EXPECT_EQ(router::AutomaticChecksOn(QString::fromLatin1(value)), on) << value;
    }
}

// The notices box shows what the Router's housekeeping does with the stored
// value, so that an OK for another setting leaves the notices as they were.
TEST_P(SystemOptionsTest, DeadMessageBoxShowsTheValueInEffectAndOkKeepsIt)
{
    RecordingBoxes boxes;
    store(QString(), QStringLiteral("SysAdmin"), QStringLiteral("ops@example.org"));
    for (const auto& [value, on] :
         {std::pair{"1", true}, {"0", false}, {" 0", false}, {"", true}, {"2", true}, {"yes", true}}) {
        store(QString(), QStringLiteral("DeadMsgNotify"), QString::fromLatin1(value));
        SystemOptionsDialog dialog(boxes);
        EXPECT_EQ(control<QCheckBox>(&dialog, "chkDeadMsgNotify")->isChecked(), on) << value;
        EXPECT_EQ(router::DeadMessageNoticesOn(QString::fromLatin1(value)), on) << value;
        dialog.clickOk();
        EXPECT_EQ(router::DeadMessageNoticesOn(stored(QString(), QStringLiteral("DeadMsgNotify"))), on) << value;
    }
}

// The administrator's "...": a chosen address replaces the text and is
// what OK stores; Cancel keeps the text; without a pick list it is off.
TEST_P(SystemOptionsTest, PickListFillsTheAdministratorsAddress)
{
    RecordingBoxes boxes;
    {
        SystemOptionsDialog dialog(boxes);
        EXPECT_FALSE(control<QPushButton>(&dialog, "cmdEmailUserList")->isEnabled());
    }
    UserPickerDouble mail({QStringLiteral("ops@example.org"), QString()});
    SystemOptionsDialog dialog(boxes, nullptr, mail.picker());
    control<QPushButton>(&dialog, "cmdEmailUserList")->click();
    control<QPushButton>(&dialog, "cmdEmailUserList")->click();
    EXPECT_EQ(mail.openings, 2);
    EXPECT_EQ(control(&dialog, "txtSysAdmin")->text(), QStringLiteral("ops@example.org"));
    dialog.clickOk();
    EXPECT_EQ(stored(QString(), QStringLiteral("SysAdmin")), QStringLiteral("ops@example.org"));
}

TESSEL_ON_BOTH_DATABASES(SystemOptionsTest);

} // namespace
} // namespace tessel::test
