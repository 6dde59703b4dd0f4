// The conversion rules' settings windows: what each control writes to the
// rule's key, the refusals of OK, and Configure of the plug-in showing them.
#include "common/settings/reglib.h"
#include "pallor/0/inboundsettings.h"
#include "pallor/0/outboundsettings.h"
#include "pallor/0/window/inboundwindow.h"
#include "pallor/0/window/outboundwindow.h"
#include "pallor/contract/rulelibrary.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using pallor0::NoticeIcon;

// The server's own values, such as SysAdmin, are stored directly under this key; those of the
// rules lie further down.
const QString kRoot = QStringLiteral("Software\\Quillon\\TesselServer");

// Puts the rule's part behind the root: "Inbound" gives kRoot followed by
// \Pallor\BusObject_0\Inbound.
QString ruleKey(const char* direction)
{
    return kRoot + QStringLiteral("\\Pallor\\BusObject_0\\") + QString::fromLatin1(direction);
}

// Reads the value as text, past the windows and the settings classes. The "<absent>" default shows
// that a name was never written, which an empty string could not.
QString stored(const QString& key, const char* name)
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, key, QString::fromLatin1(name), RegValueType::String,
                          QStringLiteral("<absent>"), value);
    return value.toString();
}

// Call this before building a window: the windows pick up stored values when they are constructed.
void store(const QString& key, const char* name, const QString& value)
{
    RegLib().WriteRegValue(RegHive::LocalMachine, key, QString::fromLatin1(name), RegValueType::String, value);
}

// Looks a control up by type and object name. EXPECT is used because the ASSERT macros cannot
// leave a function that returns a value; the missing name is then in the test output next to
// whatever fails after it.
template <typename T>
T* control(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control " << name;
    return found;
}

struct Notices {
    struct Notice {
        NoticeIcon icon;
        QString title;
        QString text;
    };
    QList<Notice> shown;
    pallor0::NoticeFn fn()
    {
        // The callback holds a pointer to this object, so the object must stay in place for as
        // long as a window may call it. As a fixture member it outlives the windows, which are
        // locals of the test bodies.
        return [this](NoticeIcon icon, const QString& title, const QString& text) { shown.append({icon, title, text}); };
    }
};

class ConversionWindowsTest : public ::testing::Test {
protected:
    // The fixture is built anew for each test. The "<absent>" checks count on that, since they
    // fail if values stored by one test are still there in the next.
    GuiHome home;
    Notices notices;
};

TEST_F(ConversionWindowsTest, InboundWindowSavesWhatTheRuleReads)
{
    pallor0::InboundSettingsWindow window(notices.fn());
    window.show();
    auto* allowMO = control<QCheckBox>(&window, "chkAllowMOMsgs");
    auto* subject = control<QLineEdit>(&window, "txtSubjectHeader");
    EXPECT_EQ(window.windowTitle(), QStringLiteral("SMS to E-mail Rules Configuration"));
    EXPECT_FALSE(subject->isEnabled()) << "the subject follows the mobile originated switch";
    saveSnapshot(&window, QStringLiteral("pallor0_frmConfIn"));

    allowMO->click();
    EXPECT_TRUE(subject->isEnabled());
    subject->setText(QStringLiteral("From a phone"));
    // This box starts ticked, so the click turns it off and "0" is expected below.
    control<QCheckBox>(&window, "chkAuthSMSUsers")->click();
    control<QLineEdit>(&window, "txtEmailFooter")->setText(QStringLiteral("-- sent by SMS"));
    control<QPushButton>(&window, "cmdOK")->click();

    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_TRUE(notices.shown.isEmpty());
    const QString key = ruleKey("Inbound");
    // The inbound flags are stored as "1" and "0", whereas the sender options of the outbound
    // window are stored as "True".
    EXPECT_EQ(stored(key, "MOMessages"), QStringLiteral("1"));
    EXPECT_EQ(stored(key, "AuthSMSUsers"), QStringLiteral("0"));
    EXPECT_EQ(stored(key, "SubjectHeader"), QStringLiteral("From a phone"));
    // Reads the same key a second time through the rule's own loader, so that a name or format on
    // which window and rule disagree is noticed.
    const pallor0::InboundRuleSettings read = pallor0::InboundRuleSettings::Load();
    EXPECT_TRUE(read.MOMessages);
    EXPECT_FALSE(read.AuthSMSUsers);
    EXPECT_EQ(read.EmailFooter, QStringLiteral("-- sent by SMS"));
}

TEST_F(ConversionWindowsTest, InboundRefusalsSaveNothing)
{
    pallor0::InboundSettingsWindow window(notices.fn());
    window.show();
    control<QCheckBox>(&window, "chkAllowMOMsgs")->click();
    // Only a blank subject together with the ticked mobile originated box leads to this refusal,
    // so the box is ticked first.
    control<QLineEdit>(&window, "txtSubjectHeader")->clear();
    control<QPushButton>(&window, "cmdOK")->click();
    ASSERT_EQ(notices.shown.size(), 1);
    EXPECT_EQ(notices.shown[0].title, QStringLiteral("Cannot save blank field"));
    EXPECT_TRUE(window.isVisible()) << "the window stays open";
    // The box is ticked on screen, yet its value is absent: the checks run before the first value
    // is written.
    EXPECT_EQ(stored(ruleKey("Inbound"), "MOMessages"), QStringLiteral("<absent>"));

    // Routing to a system administrator that is not set is refused at once.
    auto* toAdmin = control<QCheckBox>(&window, "chkNonRouteToSA");
    // No SysAdmin is stored in this test. The window unticks the box itself during the click,
    // without waiting for OK, and adds the second notice.
    toAdmin->click();
    EXPECT_FALSE(toAdmin->isChecked());
    ASSERT_EQ(notices.shown.size(), 2);
    EXPECT_EQ(notices.shown[1].title, QStringLiteral("Please note"));

    control<QPushButton>(&window, "cmdCancel")->click();
    EXPECT_EQ(window.result(), QDialog::Rejected);
    EXPECT_EQ(stored(ruleKey("Inbound"), "MOMessages"), QStringLiteral("<absent>"));
}

TEST_F(ConversionWindowsTest, InboundWindowShowsStoredValues)
{
    // The address belongs to the server's root key, not to the rule's key, and the window has to
    // read from both.
    store(kRoot, "SysAdmin", QStringLiteral("admin@example.org"));
    store(ruleKey("Inbound"), "NonRouteToSA", QStringLiteral("1"));
    store(ruleKey("Inbound"), "QuoteOriginal", QStringLiteral("0"));
    pallor0::InboundSettingsWindow window(notices.fn());
    EXPECT_TRUE(control<QCheckBox>(&window, "chkNonRouteToSA")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(&window, "chkQuoteOriginal")->isChecked());
    EXPECT_EQ(control<QLineEdit>(&window, "txtSysAdmin")->text(), QStringLiteral("admin@example.org"));
}

TEST_F(ConversionWindowsTest, OutboundLimitAndFooterAsTheRuleReadsThem)
{
    pallor0::OutboundSettingsWindow window(notices.fn());
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("E-mail to SMS Rules Configuration"));
    saveSnapshot(&window, QStringLiteral("pallor0_frmConfOut"));
    auto* limit = control<QLineEdit>(&window, "txtMaxCharLimit");
    // The box corrects its text as soon as it is set: empty or negative input becomes 160, and
    // 20000 is cut to the maximum of 16384, which is itself allowed. Keep 140 last, because it
    // stays in the box and is the value that OK stores and Load returns below.
    const struct {
        const char* typed;
        const char* shown;
    } limits[] = {{"", "160"}, {"-5", "160"}, {"20000", "16384"}, {"16384", "16384"}, {"140", "140"}};
    for (const auto& c : limits) {
        // setText also works on a disabled box. The limit box is disabled here because its check
        // box starts off, and OK stores the limit all the same.
        limit->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(limit->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
    auto* footer = control<QPlainTextEdit>(&window, "txtSMSFooter");
    // The line break is kept but the tab is dropped without a space in its place, so "the" and
    // "gateway" run together.
    footer->setPlainText(QStringLiteral("Sent by\nthe\tgateway"));
    control<QPushButton>(&window, "cmdOK")->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    const QString key = ruleKey("Outbound");
    EXPECT_EQ(stored(key, "MaxCharLimit"), QStringLiteral("140"));
    EXPECT_EQ(stored(key, "SMSFooter"), QStringLiteral("Sent by\nthegateway")) << "one LF, no tab";
    const pallor0::OutboundRuleSettings read = pallor0::OutboundRuleSettings::Load();
    EXPECT_EQ(read.MaxCharLimit, 140);

    // Shown again on two lines.
    pallor0::OutboundSettingsWindow again(notices.fn());
    EXPECT_EQ(control<QPlainTextEdit>(&again, "txtSMSFooter")->toPlainText(), QStringLiteral("Sent by\nthegateway"));
}

TEST_F(ConversionWindowsTest, OutboundFooterStopsAtThirtyTwo)
{
    pallor0::OutboundSettingsWindow window(notices.fn());
    auto* footer = control<QPlainTextEdit>(&window, "txtSMSFooter");
    footer->setPlainText(QString(40, QLatin1Char('x')));
    EXPECT_EQ(footer->toPlainText(), QString(32, QLatin1Char('x')));
    // 31 characters and a line break make 33, one more than fits. The break cannot be halved, so
    // it goes together with the "z" behind it and 31 characters remain.
    footer->setPlainText(QString(31, QLatin1Char('y')) + QStringLiteral("\nz"));
    EXPECT_EQ(footer->toPlainText(), QString(31, QLatin1Char('y'))) << "a line break counts as two";
}

TEST_F(ConversionWindowsTest, OutboundOtherSenderTextMustBeGiven)
{
    pallor0::OutboundSettingsWindow window(notices.fn());
    window.show();
    auto* other = control<QRadioButton>(&window, "optFmtFrmOther");
    auto* text = control<QLineEdit>(&window, "txtFmtFrmText");
    EXPECT_FALSE(text->isEnabled());
    other->click();
    EXPECT_TRUE(text->isEnabled());
    EXPECT_FALSE(control<QRadioButton>(&window, "optFmtFrmFriendly")->isChecked());
    // Moves away from the page that holds the field, so that the index of 1 checked below can only
    // come from the refusal.
    control<QTabWidget>(&window, "SSTab1")->setCurrentIndex(0);
    control<QPushButton>(&window, "cmdOK")->click();
    ASSERT_EQ(notices.shown.size(), 1);
    EXPECT_EQ(notices.shown[0].text, QStringLiteral("Please enter a value in the 'Other' name field"));
    EXPECT_EQ(control<QTabWidget>(&window, "SSTab1")->currentIndex(), 1);
    EXPECT_EQ(stored(ruleKey("Outbound"), "FmtFrmOther"), QStringLiteral("<absent>"));

    // Without message formatting every formatting control is off.
    control<QCheckBox>(&window, "chkFormatMsg")->click();
    // The names belong to check boxes and radio buttons alike, so they are looked up as plain
    // QWidget.
    for (const char* name : {"chkFormatFrom", "chkFormatSubject", "optFmtFrmFriendly", "optFmtFrmOther"})
        EXPECT_FALSE(window.findChild<QWidget*>(QString::fromLatin1(name))->isEnabled()) << name;
    // "Other" is still selected at this point, but with formatting off its text field is disabled
    // too.
    EXPECT_FALSE(text->isEnabled());

    // Ticking the box again must bring back the earlier choice: "Other" is not clicked a second
    // time, yet it is stored as "True" below.
    control<QCheckBox>(&window, "chkFormatMsg")->click();
    text->setText(QStringLiteral("Help desk"));
    control<QPushButton>(&window, "cmdOK")->click();
    EXPECT_EQ(stored(ruleKey("Outbound"), "FmtFrmOther"), QStringLiteral("True"));
    EXPECT_EQ(stored(ruleKey("Outbound"), "FmtFrmText"), QStringLiteral("Help desk"));
}

// A click on the selected "Quote From as" option leaves it selected: the SMS
// keep their "FRM:" line while the box is ticked.
TEST_F(ConversionWindowsTest, OutboundSelectedQuoteOptionStaysOnAClick)
{
    pallor0::OutboundSettingsWindow window(notices.fn());
    window.show();
    control<QTabWidget>(&window, "SSTab1")->setCurrentIndex(1);
    // The e-mail option comes last and is therefore the one expected in Form() and in the key
    // after the loop.
    for (const char* name : {"optFmtFrmFriendly", "optFmtFrmEmail"}) {
        SCOPED_TRACE(name);
        auto* option = control<QRadioButton>(&window, name);
        option->click();
        // The first click selects the option; this one hits an option that is already selected and
        // must not clear it.
        option->click();
        EXPECT_TRUE(option->isChecked());
    }
    EXPECT_TRUE(window.Form().FmtFrmEmail);
    EXPECT_FALSE(window.Form().FmtFrmFriendly);
    control<QPushButton>(&window, "cmdOK")->click();
    EXPECT_EQ(stored(ruleKey("Outbound"), "FmtFrmEmail"), QStringLiteral("True"));
}

// The footer box is sized for its 32 characters and says how many are used,
// and that a longer text was cut; the limit box follows its check box.
TEST_F(ConversionWindowsTest, OutboundFooterShowsItsLimitAndTheLimitBoxFollowsItsCheck)
{
    pallor0::OutboundSettingsWindow window(notices.fn());
    window.show();
    // Brings up the footer's page first, so that its box is visible and laid out when the height
    // is measured.
    control<QTabWidget>(&window, "SSTab1")->setCurrentIndex(2);
    auto* footer = control<QPlainTextEdit>(&window, "txtSMSFooter");
    auto* count = control<QLabel>(&window, "lblFooterCount");
    EXPECT_LE(footer->height(), footer->fontMetrics().lineSpacing() * 4);
    footer->setPlainText(QStringLiteral("Sent by us"));
    // "Sent by us" has 10 characters with its two spaces and contains no line break, so the count
    // is plain.
    EXPECT_EQ(count->text(), QStringLiteral("10 of 32 characters (a line break counts as two)"));
    footer->setPlainText(QString(40, QLatin1Char('x')));
    // Compares only the start of the text, which leaves the wording after it free to change.
    EXPECT_TRUE(count->text().startsWith(QStringLiteral("Cut to 32 characters"))) << count->text().toStdString();
    saveSnapshot(&window, QStringLiteral("pallor0_frmConfOut_footer"));

    auto* notify = control<QCheckBox>(&window, "chkNotifyMsgTooLong");
    auto* limit = control<QLineEdit>(&window, "txtMaxCharLimit");
    // The clicks below toggle, so their meaning depends on the box starting unticked.
    ASSERT_FALSE(notify->isChecked());
    EXPECT_FALSE(limit->isEnabled());
    notify->click();
    EXPECT_TRUE(limit->isEnabled());
    notify->click();
    EXPECT_FALSE(limit->isEnabled());
}

// The SysAdmin address is shown under Route to SysAdmin with its name.
TEST_F(ConversionWindowsTest, InboundSysAdminAddressIsLabelled)
{
    pallor0::InboundSettingsWindow window(notices.fn());
    window.show();
    auto* address = control<QLineEdit>(&window, "txtSysAdmin");
    auto* label = control<QLabel>(&window, "lblSysAdmin");
    // The buddy link ties the label to this very box, which a check of the label's text alone
    // would not show.
    EXPECT_EQ(label->buddy(), address);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(address->isVisible());
    // No address is stored in this test, so the placeholder is what the operator sees in the box.
    EXPECT_FALSE(address->placeholderText().isEmpty());
    saveSnapshot(&window, QStringLiteral("pallor0_frmConfIn_sysadmin"));
}

// The read-only SysAdmin box shows what it says whole: the placeholder, or a
// long address, at the window's opening size.
TEST_F(ConversionWindowsTest, InboundSysAdminBoxShowsItsTextWhole)
{
    // The empty string stands for an address that is not set, where the placeholder is what has to
    // fit.
    for (const QString& address : {QString(), QStringLiteral("network.operations.duty-officer@example.org")}) {
        SCOPED_TRACE(address.toStdString());
        store(kRoot, "SysAdmin", address);
        pallor0::InboundSettingsWindow window(notices.fn());
        window.show();
        // Lets the pending show and layout events run, so that the width read below is that of the
        // opened window.
        QCoreApplication::processEvents();
        auto* box = control<QLineEdit>(&window, "txtSysAdmin");
        const QString says = address.isEmpty() ? box->placeholderText() : address;
        // The text shows inside the frame and the box's own margin of 2 each side.
        const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
        // With a frame of 2 pixels, for example, 2 * (2 + 2) = 8 pixels of the box's width are not
        // available to the text.
        EXPECT_GE(box->width() - 2 * (frame + 2), box->fontMetrics().horizontalAdvance(says));
    }
}

// Configure of the plug-in shows its one window without waiting; the object
// that opened it closes it when it ends.
TEST_F(ConversionWindowsTest, ConfigureShowsTheClassWindowOnce)
{
    RuleLibrary::SetPluginDir(binDir() + QStringLiteral("/../lib"));
    for (const char* name : {"SMS_Pallor_0.Inbound", "SMS_Pallor_0.Outbound"}) {
        QString problem;
        std::shared_ptr<BusinessRule> rule = RuleLibrary::Create(QString::fromLatin1(name), &problem);
        ASSERT_TRUE(rule) << problem.toStdString();
        const QString caption = rule->Configure();
        // Counts visible windows with this caption across the application, because Configure gives
        // the caller no pointer. Each comparison adds 0 or 1.
        auto windowsWithCaption = [&caption] {
            int count = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                count += w->isVisible() && w->windowTitle() == caption;
            return count;
        };
        EXPECT_EQ(windowsWithCaption(), 1) << name;
        // A second object of the same class must bring up the window that is already open instead
        // of building another.
        std::shared_ptr<BusinessRule> second = RuleLibrary::Create(QString::fromLatin1(name));
        EXPECT_EQ(second->Configure(), caption);
        EXPECT_EQ(windowsWithCaption(), 1) << "the same window again";
        // The order matters: the second object ends while the opener still lives, which shows that
        // the window belongs to the opener. Ending the opener first would leave that untested.
        second.reset();
        EXPECT_EQ(windowsWithCaption(), 1) << "only its opener closes it";
        rule.reset();
        EXPECT_EQ(windowsWithCaption(), 0);
    }
}

} // namespace
} // namespace tessel::test
