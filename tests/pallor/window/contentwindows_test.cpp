// The SMS content rule's windows over the configuration table, on SQLite and
// PostgreSQL: the rows the editor stores are the ones the rule hands off by,
// bad entries are refused with nothing written, the hand-off settings, the
// pick lists and removal.
#include "common/data/datahandler.h"
#include "pallor/1/confrows.h"
#include "pallor/1/rulefixture.h"
#include "pallor/2/contentrule.h"
#include "pallor/2/contentsettings.h"
#include "pallor/2/window/contentwindows.h"
#include "pallor/contract/rulelibrary.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using pallor2::ContentSettingsWindow;
using pallor2::CriterionDialog;

const QString kIn = QStringLiteral("Pallor2_Inbound");

// Answers with the given value at once and opens no dialog, so a click on a picker button has
// filled its field by the time click() returns. The value is captured by copy because the picker
// is called long after this function has returned. Passing {} instead of a picker means that no
// pick list is there.
ui::UserPicker Choosing(const QString& value)
{
    return [value](QWidget*) { return std::optional<QString>(value); };
}

class ContentWindowsTest : public RuleDatabaseTest {
protected:
    // Collects message boxes instead of showing them, and answers questions by answerYes. Entries
    // add up over a test, so a second refusal is shown[1] unless the test clears the list in
    // between.
    RecordingBoxes boxes;

    // Reads through a DataHandler of its own, so the result is what has reached the table and not
    // what a window holds in memory.
    QStringList storedRows()
    {
        DataHandler dh;
        QStringList rows = pallor::ConfValues(*pallor::LoadConfRows(dh, kIn, pallor2::kCriteriaName, QString()));
        // The order is that of text, not of numbers: "12|..." sorts before "2|...". An expectation
        // with more than one row has to be listed that way.
        rows.sort();
        return rows;
    }
    QString stored(const char* name)
    {
        DataHandler dh;
        return dh.ReadConfItem(kIn, QString::fromLatin1(name), QStringLiteral("<none>"));
    }
    // Joins the seven columns of each row with slashes, in the order the list shows them. An empty
    // last column, the forwarding address, leaves a trailing slash, as in
    // "12/Weather/Contains/RAIN/Yes/No/".
    static QStringList shownRows(const ContentSettingsWindow& window)
    {
        QStringList rows;
        for (int i = 0; i < window.list()->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int column = 0; column < 7; ++column)
                cells << window.list()->topLevelItem(i)->text(column);
            rows << cells.join(QLatin1Char('/'));
        }
        return rows;
    }
    // Types a criterion into the editor and presses OK; a refused entry is
    // then cancelled, as the operator would.
    static ContentSettingsWindow::EditorRunner typing(const QString& id, const QString& name, const QString& condition,
                                                      const QString& value)
    {
        // Captures by copy: the runner is called later from inside the window, when the parameters
        // of typing() are gone.
        return [=](CriterionDialog& editor) {
            editor.criterionId()->setText(id);
            editor.criterionName()->setText(name);
            // The condition has to be set before the value, because choosing another condition
            // empties the value field. In the reverse order "RAIN" would be lost on the change
            // from "Begins With" to "Contains".
            editor.condition()->setCurrentText(condition);
            editor.value()->setText(value);
            editor.enabled()->setChecked(true);
            editor.ClickOK();
            if (editor.result() != QDialog::Accepted)
                editor.reject();
            return editor.result();
        };
    }
};

TEST_P(ContentWindowsTest, AStoredCriterionIsTheOneTheRuleHandsOffBy)
{
    ContentSettingsWindow window(boxes, {}, {});
    EXPECT_TRUE(window.handOffOption(0)->isChecked()) << "nothing stored opens on None";
    EXPECT_FALSE(window.addButton()->isEnabled());
    // click() is used instead of setChecked() because it also emits clicked(), as a press by the
    // operator does. Option 2 is hand-off by criteria, and the option's index is the number stored
    // in SMS_ECL_HandOff.
    window.handOffOption(2)->click();
    EXPECT_TRUE(window.addButton()->isEnabled());
    EXPECT_FALSE(window.removeButton()->isEnabled()) << "an empty list";

    // The runner takes the place of the editor's modal run, so AddCriterion returns without anyone
    // at the screen.
    window.setEditorRunner(typing("12", "Weather", "Contains", "RAIN"));
    window.AddCriterion();
    EXPECT_TRUE(boxes.shown.isEmpty());
    // The fields are ID, name, condition, value, enabled, forward and forwarding address. Here
    // condition 1 is "Contains", the entry is enabled, forwarding is off and the address after the
    // last bar is empty.
    EXPECT_EQ(storedRows(), QStringList{"12|Weather|1|RAIN|1|0|"});
    EXPECT_EQ(shownRows(window), QStringList{"12/Weather/Contains/RAIN/Yes/No/"});
    EXPECT_TRUE(window.removeButton()->isEnabled());
    // There are two moments of writing: the editor's OK stores the criterion row at once, while
    // the mode and forwarding settings are stored by the OK of the settings window.
    EXPECT_EQ(stored("SMS_ECL_HandOff"), "<none>") << "the hand-off settings wait for OK";
    window.ClickOK();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(stored("SMS_ECL_HandOff"), "2");
    EXPECT_EQ(stored("SMS_ECL_ForwardToEmail"), "0");

    // The running rule reads what the windows wrote.
    const QString item = inboundSMS("6421000", "Heavy rain tomorrow");
    TestRuleContext context;
    pallor2::ContentRule rule;
    // The rule is loaded after the window's OK, when both the row and mode 2 are in the table.
    rule.Load(context);
    // The body has "rain" in small letters and the criterion has "RAIN", so the hand-off below
    // also shows that "Contains" ignores case.
    TestFields sms{{"SMSQID", item},       {"FromAddress", "6421000"}, {"Body", "Heavy rain tomorrow"},
                   {"Source", "Modem A"},  {"MessageID", "MSG1"},      {"DTReceived", "2026-03-04 10:00:00"},
                   {"Content", "Windows-1252"}};
    // Compared with a filled optional, so a rule that leaves haltProc unset fails here just like
    // one that sets it to false.
    EXPECT_EQ(rule.Process(context, sms).haltProc, std::optional<bool>(true));
    // The query has no WHERE clause, so it also proves that the queue holds a single row. That row
    // now carries the criterion's ID 12 as its subject and the criterion's name inside the
    // address.
    EXPECT_EQ(strings("SELECT Status || '|' || Subject || '|' || ToAddress FROM SMSQueue"),
              QStringList{"7|12|ECL_Weather@TesselServer"});
    EXPECT_TRUE(context.exceptions.isEmpty());

    window.show();
    saveSnapshot(&window, QStringLiteral("pallor2_frmConfIn"));
}

TEST_P(ContentWindowsTest, BadCriteriaAreRefusedAndNothingIsWritten)
{
    // Seeded directly in the table, past the editor's checks. Row 7 is there for the ID and name
    // clashes; row 8 has condition 9, which the editor does not accept.
    entry(kIn, pallor2::kCriteriaName, "7|SPAM|1|win|1|0|");
    entry(kIn, pallor2::kCriteriaName, "8|Odd|9|x|1|0|");
    const QStringList before = storedRows();
    // Each case has one bad entry, so the message can be traced to it: a letter in the ID, a
    // letter in a phone number, the ID of row 7, and "spam", which clashes with the stored "SPAM"
    // although the case differs. The last member is the object name of the control that must
    // receive the focus.
    const struct {
        const char* id;
        const char* name;
        const char* condition;
        const char* value;
        const char* title;
        const char* text;
        const char* field;
    } cases[] = {
        {"12a", "Rain", "Contains", "rain", "Cannot save data", "Please enter a valid number in the ID field",
         "txtCriteriaID"},
        {"13", "Rain", "From Number", "02a555", "Cannot save data", "Please enter a valid number in the Value field",
         "txtValue"},
        {"7", "Rain", "Contains", "rain", "Criterion ID already exists", "Please enter another ID value",
         "txtCriteriaID"},
        {"13", "spam", "Contains", "rain", "Criterion name already exists", "Please enter a different Criterion name",
         "txtCriteriaName"},
    };
    for (const auto& c : cases) {
        boxes.shown.clear();
        CriterionDialog editor(boxes, {}, {});
        editor.show();
        editor.criterionId()->setText(QString::fromLatin1(c.id));
        editor.criterionName()->setText(QString::fromLatin1(c.name));
        editor.condition()->setCurrentText(QString::fromLatin1(c.condition));
        editor.value()->setText(QString::fromLatin1(c.value));
        editor.ClickOK();
        EXPECT_NE(editor.result(), QDialog::Accepted) << c.text;
        // Stops the test on a wrong count, because the next lines index shown[0].
        ASSERT_EQ(boxes.shown.size(), 1) << c.text;
        EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Exclamation);
        EXPECT_EQ(boxes.shown[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(boxes.shown[0].text, QString::fromLatin1(c.text));
        // Asks the dialog for its own focus child, which Qt keeps even when the dialog is not the
        // active window. The check therefore does not depend on the desktop giving the test the
        // focus.
        ASSERT_NE(editor.focusWidget(), nullptr) << c.text;
        EXPECT_EQ(editor.focusWidget()->objectName(), QString::fromLatin1(c.field)) << c.text;
    }

    // A stored row whose condition is none of the four opens with no
    // condition chosen, and cannot be saved so.
    boxes.shown.clear();
    ContentSettingsWindow window(boxes, {}, {});
    // The list is disabled in mode 1, so hand-off by criteria is chosen before a row is picked.
    window.handOffOption(2)->click();
    window.list()->setCurrentItem(window.list()->topLevelItem(1));
    ASSERT_EQ(window.list()->currentItem()->text(2), "Unknown");
    QString opened;
    // Capturing opened by reference works because the runner is called within the sendEvent below,
    // while the local is still alive.
    window.setEditorRunner([&opened](CriterionDialog& editor) {
        opened = editor.windowTitle() + '|' + editor.criterionId()->text() + '|' + editor.condition()->currentText();
        editor.ClickOK();
        if (editor.result() != QDialog::Accepted)
            editor.reject();
        return editor.result();
    });
    // The key goes straight to the list and is handled before sendEvent returns, so neither focus
    // nor an event loop is needed. Return opens the editor on the current row.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(window.list(), &enter);
    // Nothing follows the last bar because the condition box has no choice for the unknown number
    // 9.
    EXPECT_EQ(opened, "Edit Exception Criterion|8|");
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, "Please select a valid Condition");
    EXPECT_EQ(storedRows(), before);
}

TEST_P(ContentWindowsTest, EditorConditionsPortsAndPickLists)
{
    // The first picker supplies phone numbers for the value, the second supplies addresses for
    // forwarding.
    CriterionDialog editor(boxes, Choosing("6421555"), Choosing("desk@example.com"));
    // isVisible() is false for children of a window that is not shown, so the checks on the value
    // and port boxes need this.
    editor.show();
    EXPECT_EQ(editor.windowTitle(), "Add Exception Criterion");
    EXPECT_EQ(editor.condition()->currentText(), "Begins With");
    EXPECT_FALSE(editor.numberPickerButton()->isEnabled());
    EXPECT_FALSE(editor.addressPickerButton()->isEnabled()) << "forwarding is off";

    editor.condition()->setCurrentText("From Number");
    ASSERT_TRUE(editor.numberPickerButton()->isEnabled());
    editor.numberPickerButton()->click();
    EXPECT_EQ(editor.value()->text(), "6421555");

    // The port box replaces the value box on screen, but value() remains the field that holds the
    // entry. It receives the first port, COM1, without any choice being made.
    editor.condition()->setCurrentText("By Device");
    EXPECT_FALSE(editor.value()->isVisible());
    EXPECT_TRUE(editor.port()->isVisible());
    EXPECT_EQ(editor.value()->text(), "COM1");
    editor.port()->setCurrentText("COM3");
    // Qt emits textActivated only when a user picks an item, not on setCurrentText. The test emits
    // it by hand to reach the code that copies the port into the value.
    emit editor.port()->textActivated("COM3");
    EXPECT_EQ(editor.value()->text(), "COM3");
    editor.condition()->setCurrentText("Contains");
    EXPECT_TRUE(editor.value()->text().isEmpty()) << "another condition empties the value";

    editor.forward()->setChecked(true);
    ASSERT_TRUE(editor.addressPickerButton()->isEnabled());
    editor.addressPickerButton()->click();
    EXPECT_EQ(editor.forwardAddress()->text(), "desk@example.com");

    CriterionDialog withoutLists(boxes, {}, {});
    // Both conditions for the buttons are met, "From Number" and a ticked forward box, so the
    // missing pickers alone keep them disabled.
    withoutLists.condition()->setCurrentText("From Number");
    withoutLists.forward()->setChecked(true);
    EXPECT_FALSE(withoutLists.numberPickerButton()->isEnabled()) << "no pick list handed in";
    EXPECT_FALSE(withoutLists.addressPickerButton()->isEnabled());

    editor.criterionId()->setText("12");
    editor.criterionName()->setText("Weather");
    editor.value()->setText("rain");
    editor.enabled()->setChecked(true);
    saveSnapshot(&editor, QStringLiteral("pallor2_frmCriterion"));
    // No settings window takes part here: the editor's own OK writes the row.
    editor.ClickOK();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(storedRows(), QStringList{"12|Weather|1|rain|1|1|desk@example.com"});
}

TEST_P(ContentWindowsTest, HandOffSettingsAreRefusedOrStoredOnOK)
{
    setting(kIn, "SMS_ECL_HandOff", "1");
    setting(kIn, "SMS_ECL_ForwardToEmail", "1");
    setting(kIn, "SMS_ECL_ForwardingAddress", "desk@example.com");
    ContentSettingsWindow window(boxes, {}, Choosing("ops@example.com"));
    window.show();
    EXPECT_TRUE(window.handOffOption(1)->isChecked());
    EXPECT_FALSE(window.list()->isEnabled());
    EXPECT_TRUE(window.forward()->isChecked());
    EXPECT_TRUE(window.forwardAddress()->isEnabled());
    EXPECT_EQ(window.forwardAddress()->text(), "desk@example.com");

    window.handOffOption(2)->click();
    EXPECT_FALSE(window.forward()->isChecked()) << "by criteria clears the forward box";
    EXPECT_FALSE(window.forward()->isEnabled());
    EXPECT_FALSE(window.userListButton()->isEnabled());
    // Mode 2 with no criterion in the table is refused, and the stored mode stays at 1.
    window.ClickOK();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, "No Criteria Defined");
    EXPECT_EQ(stored("SMS_ECL_HandOff"), "1") << "nothing stored on a refusal";

    window.handOffOption(1)->click();
    // Option 2 cleared this box, and going back to option 1 must enable it without ticking it
    // again. A disabled box would ignore the click and a ticked one would be cleared by it, so the
    // next check covers both.
    window.forward()->click();
    ASSERT_TRUE(window.forward()->isChecked());
    window.forwardAddress()->setText("not an address");
    window.ClickOK();
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[1].icon, ui::BoxIcon::Critical);
    EXPECT_EQ(boxes.shown[1].title, "Invalid E-mail Address");
    EXPECT_EQ(window.focusWidget(), window.forwardAddress());
    EXPECT_NE(window.result(), QDialog::Accepted);

    window.userListButton()->click();
    EXPECT_EQ(window.forwardAddress()->text(), "ops@example.com");
    window.ClickOK();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(stored("SMS_ECL_HandOff"), "1");
    EXPECT_EQ(stored("SMS_ECL_ForwardToEmail"), "1");
    EXPECT_EQ(stored("SMS_ECL_ForwardingAddress"), "ops@example.com");
}

TEST_P(ContentWindowsTest, RemoveAsksFirstAlsoFromTheDeleteKey)
{
    entry(kIn, pallor2::kCriteriaName, "2|Beta|0|stop|1|0|");
    entry(kIn, pallor2::kCriteriaName, "3|Gamma|1|x|1|0|");
    setting(kIn, "SMS_ECL_HandOff", "2");
    ContentSettingsWindow window(boxes, {}, {});
    ASSERT_TRUE(window.removeButton()->isEnabled());
    window.list()->setCurrentItem(window.list()->topLevelItem(1));
    // sendEvent does not take ownership, so the same event on the stack can be sent twice.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);

    boxes.answerYes = false;
    QCoreApplication::sendEvent(window.list(), &del);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, "Please confirm - Criteria Name: Gamma");
    EXPECT_EQ(boxes.shown[0].text, "Are you sure you want to remove this entry?");
    EXPECT_EQ(storedRows().size(), 2);

    boxes.answerYes = true;
    // Works on Gamma again only because the refused removal left it as the current row.
    QCoreApplication::sendEvent(window.list(), &del);
    EXPECT_EQ(storedRows(), QStringList{"2|Beta|0|stop|1|0|"});
    EXPECT_EQ(shownRows(window), QStringList{"2/Beta/Begins With/stop/Yes/No/"});
}

// Configure of the plug-in's SMS class shows the stored criteria, with the
// real e-mail pick list behind its "..." button.
TEST_P(ContentWindowsTest, ConfigureOfThePluginShowsTheCriteria)
{
    entry(kIn, pallor2::kCriteriaName, "12|Weather|1|RAIN|1|0|");
    // Mode 1 and not 2, because hand-off by criteria disables the user list button that is checked
    // below.
    setting(kIn, "SMS_ECL_HandOff", "1");
    setting(kIn, "SMS_ECL_ForwardToEmail", "1");
    // Has to come before Create, which looks for the plug-in in this directory, given relative to
    // the test binary.
    RuleLibrary::SetPluginDir(binDir() + QStringLiteral("/../lib"));
    QString problem;
    std::shared_ptr<BusinessRule> rule = RuleLibrary::Create(QStringLiteral("SMS_Pallor_2.Inbound"), &problem);
    ASSERT_TRUE(rule) << problem.toStdString();
    const QString caption = rule->Configure();
    EXPECT_EQ(caption, QStringLiteral("SMS Exception Control List Configuration"));
    QWidget* shown = nullptr;
    // Configure returns only the caption, so the window is found by it among the visible top-level
    // windows, and its controls by object name.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == caption)
            shown = window;
    ASSERT_NE(shown, nullptr);
    auto* list = shown->findChild<QTreeWidget*>(QStringLiteral("lstCriteria"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Weather"));
    auto* picker = shown->findChild<QPushButton*>(QStringLiteral("cmdUserList"));
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isEnabled()) << "forwarding is on and a pick list is wired";
    // The pointers shown, list and picker dangle after this, so nothing may use them further down.
    rule.reset(); // its window goes with it
}

// TEST_P bodies run only once they are instantiated with parameters; without this line none of the
// tests above would run.
TESSEL_ON_BOTH_DATABASES(ContentWindowsTest);

} // namespace
} // namespace tessel::test
