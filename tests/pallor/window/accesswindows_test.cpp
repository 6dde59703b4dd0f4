// The access lists' windows over the configuration table, on SQLite and
// PostgreSQL: what they show, what their entry windows store or refuse, the
// network picker, removal after a question, and the options stored by OK.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "pallor/1/confrows.h"
#include "pallor/1/emailaclsettings.h"
#include "pallor/1/smsaclsettings.h"
#include "pallor/1/window/emailaclwindow.h"
#include "pallor/1/window/entrydialog.h"
#include "pallor/1/window/networkpicker.h"
#include "pallor/1/window/smsaclwindow.h"
#include "pallor/contract/rulelibrary.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using pallor1::AccessListWindow;
using pallor1::EmailAccessListWindow;
using pallor1::EntryDialog;
using pallor1::NetworkPickerDialog;
using pallor1::SmsAccessListWindow;

// Tab indexes. The first pair belongs to the SMS window and the second to the e-mail window, so
// equal numbers mean different lists.
constexpr int kNumbers = 0;
constexpr int kNetworks = 1;
constexpr int kUsers = 0;
constexpr int kDomains = 1;

// Fixture for windows that are driven without an operator: a dialog runner stands in for the modal
// loop of an entry window, and RecordingBoxes for the message boxes. The helpers look at the table
// through DataHandlers of their own, so a check sees what was really stored and not what a window
// displays.
class AccessWindowsTest : public DatabaseTest {
protected:
    // Records each box shown and answers questions with answerYes. It must outlive the windows,
    // which are given a reference to it in their constructors.
    RecordingBoxes boxes;

    QStringList stored(const QString& category, const QString& name)
    {
        DataHandler dh;
        QStringList rows = pallor::ConfValues(*pallor::LoadConfRows(dh, category, name, QString()));
        rows.sort();
        return rows;
    }
    QString option(const QString& category, const QString& name)
    {
        DataHandler dh;
        // The fallback text cannot be mistaken for an option's value, so a test can tell an option
        // never stored from one stored as "0".
        return dh.ReadConfItem(category, name, QStringLiteral("<none>"));
    }
    void store(const QString& category, const QString& name, const QString& value)
    {
        DataHandler dh;
        // Names starting with "ACL_" are lists and get one more row; others are options whose
        // single value is replaced. "ACLNumberFilter" has no underscore there and so counts as an
        // option.
        ASSERT_TRUE(dh.WriteConfItem(category, name, value, name.startsWith(QLatin1String("ACL_"))));
    }
    // Returns the prefix's key as text, which is the form a stored ACL_Network row has.
    QString addPrefix(const QString& network, const QString& country, const QString& prefix)
    {
        // A network with several prefixes is inserted only once; for a later prefix the country
        // passed in is ignored.
        if (scalar(QStringLiteral("SELECT COUNT(*) FROM Networks WHERE NetworkName = '%1'").arg(network)).toInt() == 0)
            exec(QStringLiteral("INSERT INTO Networks (NetworkName, Country) VALUES ('%1', '%2')").arg(network, country));
        const QString id =
            scalar(QStringLiteral("SELECT NetworkID FROM Networks WHERE NetworkName = '%1'").arg(network)).toString();
        exec(QStringLiteral("INSERT INTO Prefixes (Prefix, NetworkID) VALUES ('%1', %2)").arg(prefix, id));
        return scalar(QStringLiteral("SELECT PrefixID FROM Prefixes WHERE Prefix = '%1'").arg(prefix)).toString();
    }
    static QStringList shown(const QTreeWidget* list)
    {
        QStringList rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            // Stops before the last column, so a network row compares as "Vodafone/NZ/6421"
            // whatever that column holds.
            for (int column = 0; column < list->columnCount() - 1; ++column)
                cells << list->topLevelItem(i)->text(column);
            rows << cells.join(QLatin1Char('/'));
        }
        return rows;
    }
    // An entry runner that types the text and presses OK; a refused entry is
    // then cancelled, as the operator would. `seen` receives the window's
    // caption and its text after OK.
    AccessListWindow::DialogRunner typing(const QString& text, QString* seen = nullptr)
    {
        // The text is copied because the closure outlives this call. `seen` is kept as a pointer,
        // so the caller's string must live until the window has run.
        return [text, seen](QDialog& dialog) {
            // Cast to a reference: a dialog of another kind throws here instead of being driven
            // wrongly.
            auto& entry = dynamic_cast<EntryDialog&>(dialog);
            entry.field()->setText(text);
            entry.ClickOK();
            // Read before the cancel below, so it shows what OK made of the text.
            if (seen)
                *seen = entry.windowTitle() + QLatin1Char('|') + entry.field()->text();
            // A refused OK leaves the dialog open with its result unchanged, and that is how the
            // refusal is noticed here.
            if (entry.result() != QDialog::Accepted)
                entry.reject();
            return entry.result();
        };
    }
};

TEST_P(AccessWindowsTest, SmsWindowOpensOnDefaults)
{
    // The empty second argument means that no pick list is wired.
    SmsAccessListWindow window(boxes, {});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("SMS Access Control List Configuration"));
    EXPECT_EQ(window.tabs()->currentIndex(), 0);
    EXPECT_EQ(window.tabs()->tabText(0), QStringLiteral("Numbers"));
    // With no options stored, both tabs choose the second button, and with no rows there is
    // nothing to remove.
    for (int tab : {kNumbers, kNetworks}) {
        EXPECT_TRUE(window.tab(tab).options[1]->isChecked()) << "all except the list";
        EXPECT_EQ(window.tab(tab).list->topLevelItemCount(), 0);
        EXPECT_FALSE(window.tab(tab).remove->isEnabled());
    }
    EXPECT_EQ(window.notifyBox()->checkState(), Qt::Unchecked);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_P(AccessWindowsTest, NumbersAreStoredOnceAndBadOnesAreRefused)
{
    SmsAccessListWindow window(boxes, {});
    // The cases share one window and one table, so order matters: the second meets the row stored
    // by the first. OK drops a leading plus but keeps a minus, and a letter among the digits is
    // refused.
    const struct {
        const char* typed;
        const char* refusal; // empty: accepted
        const char* seen;
    } cases[] = {
        {"+447700900001", "", "Add Mobile Number|447700900001"},
        {"447700900001", "", "Add Mobile Number|447700900001"}, // listed: dropped without a word
        {"-12345", "", "Add Mobile Number|-12345"},
        {"4477a0900002", "Please enter a valid Mobile Number", "Add Mobile Number|4477a0900002"},
        {"", "Please enter a valid Mobile Number", "Add Mobile Number|"},
    };
    for (const auto& c : cases) {
        // Emptied for each case so that the count below covers this case alone.
        boxes.shown.clear();
        QString seen;
        window.setDialogRunner(typing(QString::fromLatin1(c.typed), &seen));
        window.Add(kNumbers);
        EXPECT_EQ(seen, QString::fromLatin1(c.seen));
        // Tests the first character: an empty refusal text means the entry is accepted.
        if (*c.refusal) {
            ASSERT_EQ(boxes.shown.size(), 1) << c.typed;
            EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Exclamation);
            EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Cannot save data"));
            EXPECT_EQ(boxes.shown[0].text, QString::fromLatin1(c.refusal));
        } else {
            EXPECT_TRUE(boxes.shown.isEmpty()) << c.typed;
        }
    }
    // Five entries leave two rows: the repeated number is not stored again and two were refused.
    // '-' sorts before '4'.
    EXPECT_EQ(stored(pallor1::kInboundCategory, QStringLiteral("ACL_MobileNumber")),
              (QStringList{QStringLiteral("-12345"), QStringLiteral("447700900001")}));
    EXPECT_EQ(shown(window.tab(kNumbers).list), (QStringList{QStringLiteral("-12345"), QStringLiteral("447700900001")}));
    EXPECT_TRUE(window.tab(kNumbers).remove->isEnabled());
}

TEST_P(AccessWindowsTest, NumberEntryTakesThePickListsChoice)
{
    // The picker hands out the number first, then a null string, and once the list is used up no
    // value at all. These are the three ways a pick can end.
    QStringList answers{QStringLiteral("447700900009"), QString()};
    const ui::UserPicker picker = [&answers](QWidget*) -> std::optional<QString> {
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    };
    SmsAccessListWindow window(boxes, picker);
    QString seen;
    window.setDialogRunner([&](QDialog& dialog) {
        auto& entry = dynamic_cast<EntryDialog&>(dialog);
        EXPECT_TRUE(entry.pickButton()->isEnabled());
        // Typed first, so that the picked number is seen to replace what was there.
        entry.field()->setText(QStringLiteral("1"));
        entry.PickUser();
        entry.PickUser(); // Cancel in the pick list: the number stays
        entry.PickUser(); // the close box: the same
        entry.ClickOK();
        seen = entry.field()->text();
        return entry.result();
    });
    window.Add(kNumbers);
    EXPECT_EQ(seen, QStringLiteral("447700900009"));
    EXPECT_EQ(stored(pallor1::kInboundCategory, QStringLiteral("ACL_MobileNumber")),
              QStringList{QStringLiteral("447700900009")});

    // The same window without a picker: its entry window still has the button, but disabled.
    SmsAccessListWindow unwired(boxes, {});
    unwired.setDialogRunner([&](QDialog& dialog) {
        auto& entry = dynamic_cast<EntryDialog&>(dialog);
        EXPECT_FALSE(entry.pickButton()->isEnabled()) << "no pick list to open";
        entry.show();
        saveSnapshot(&entry, QStringLiteral("pallor1_frmAddNumber"));
        return int(QDialog::Rejected);
    });
    unwired.Add(kNumbers);
}

TEST_P(AccessWindowsTest, NetworkPickerListsTheChosenPrefixesAndRemovalTakesOne)
{
    // Only this prefix is put on the list below; the other two must turn up in the picker.
    const QString p21 = addPrefix(QStringLiteral("Vodafone"), QStringLiteral("NZ"), QStringLiteral("6421"));
    addPrefix(QStringLiteral("Vodafone"), QStringLiteral("NZ"), QStringLiteral("6422"));
    addPrefix(QStringLiteral("Telecom"), QStringLiteral("NZ"), QStringLiteral("6427"));
    // Stored before the window is made, because the window reads its lists as it opens.
    store(pallor1::kInboundCategory, QStringLiteral("ACL_Network"), p21);

    SmsAccessListWindow window(boxes, {});
    EXPECT_EQ(shown(window.tab(kNetworks).list), QStringList{QStringLiteral("Vodafone/NZ/6421")});
    window.setDialogRunner([&](QDialog& dialog) {
        auto& picker = dynamic_cast<NetworkPickerDialog&>(dialog);
        EXPECT_EQ(picker.windowTitle(), QStringLiteral("Add Network"));
        // Telecom was inserted last but comes first, and 6421 is missing although its network
        // still appears with 6422.
        EXPECT_EQ(shown(picker.list()), (QStringList{QStringLiteral("Telecom/NZ/6427"), QStringLiteral("Vodafone/NZ/6422")}))
            << "only prefixes not listed yet, sorted";
        EXPECT_TRUE(picker.list()->selectedItems().isEmpty()) << "opens with nothing selected";
        EXPECT_TRUE(picker.selectAllButton()->isEnabled());
        picker.SelectAll();
        picker.show();
        saveSnapshot(&picker, QStringLiteral("pallor1_frmAddNetwork"));
        // Undoes SelectAll, so OK adds just the one row selected next, 6422. Had the earlier
        // selection stayed, Telecom would be added too.
        picker.DeselectAll();
        picker.list()->topLevelItem(1)->setSelected(true);
        picker.ClickOK();
        return picker.result();
    });
    window.Add(kNetworks);
    EXPECT_EQ(shown(window.tab(kNetworks).list),
              (QStringList{QStringLiteral("Vodafone/NZ/6421"), QStringLiteral("Vodafone/NZ/6422")}));

    // The Delete key asks first; No keeps the row, Yes removes that prefix alone.
    window.tab(kNetworks).list->setCurrentItem(window.tab(kNetworks).list->topLevelItem(0));
    boxes.answerYes = false;
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the question has already been asked and
    // answered at the next line.
    QCoreApplication::sendEvent(window.tab(kNetworks).list, &del);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Question);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Please confirm - Network: Vodafone-NZ (6421)"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Are you sure you want to remove this entry?"));
    EXPECT_EQ(window.tab(kNetworks).list->topLevelItemCount(), 2);
    boxes.answerYes = true;
    window.RemoveSelected(kNetworks);
    EXPECT_EQ(shown(window.tab(kNetworks).list), QStringList{QStringLiteral("Vodafone/NZ/6422")});

    // Every prefix listed: the picker opens empty and OK stores nothing.
    window.setDialogRunner([&](QDialog& dialog) {
        auto& picker = dynamic_cast<NetworkPickerDialog&>(dialog);
        picker.SelectAll();
        picker.ClickOK();
        return picker.result();
    });
    window.Add(kNetworks);
    window.setDialogRunner([&](QDialog& dialog) {
        auto& picker = dynamic_cast<NetworkPickerDialog&>(dialog);
        EXPECT_EQ(picker.list()->topLevelItemCount(), 0);
        EXPECT_FALSE(picker.selectAllButton()->isEnabled());
        EXPECT_FALSE(picker.deselectAllButton()->isEnabled());
        picker.ClickOK();
        return picker.result();
    });
    window.Add(kNetworks);
    // The stored rows go from 1 to 2 with the first OK, to 1 with the removal and to 3 with Select
    // All; the last OK adds none.
    EXPECT_EQ(stored(pallor1::kInboundCategory, QStringLiteral("ACL_Network")).size(), 3);
}

TEST_P(AccessWindowsTest, SmsOkStoresTheOptionsAndCancelDoesNot)
{
    // The option holds the box's state: 0 for clear, 1 for ticked, 2 for greyed.
    store(pallor1::kInboundCategory, QStringLiteral("UnAuthNotify"), QStringLiteral("2"));
    {
        SmsAccessListWindow window(boxes, {});
        EXPECT_EQ(window.notifyBox()->checkState(), Qt::PartiallyChecked) << "greyed";
        // A change made only to be dropped by Cancel. The number added next is different: it goes
        // into the table as soon as its entry window is accepted.
        window.tab(kNumbers).options[0]->setChecked(true);
        window.setDialogRunner(typing(QStringLiteral("447700900001")));
        window.Add(kNumbers);
        window.reject(); // Cancel: the number stays, the options do not change
    }
    // Not even a default was written: the option does not exist yet.
    EXPECT_EQ(option(pallor1::kInboundCategory, QStringLiteral("ACLNumberFilter")), QStringLiteral("<none>"));
    EXPECT_EQ(stored(pallor1::kInboundCategory, QStringLiteral("ACL_MobileNumber")).size(), 1);
    {
        // Opened and closed with OK untouched, so the greyed state has to survive a load and a
        // save. The inner scope ends this window before the next one reads the table.
        SmsAccessListWindow window(boxes, {});
        window.ClickOK();
    }
    EXPECT_EQ(option(pallor1::kInboundCategory, QStringLiteral("UnAuthNotify")), QStringLiteral("2"))
        << "a greyed box is written back greyed";

    SmsAccessListWindow window(boxes, {});
    window.show();
    window.tab(kNumbers).options[0]->setChecked(true);
    window.notifyBox()->click(); // greyed -> ticked
    ASSERT_EQ(window.notifyBox()->checkState(), Qt::Checked);
    // Ticking the box by a click brings up the notice about charges.
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Please note"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Normal SMS charges will apply."));
    window.notifyBox()->click();
    EXPECT_EQ(window.notifyBox()->checkState(), Qt::Unchecked) << "a click never greys the box";
    // From clear, a plain three-state box in Qt would go to greyed next; this one goes straight to
    // ticked.
    window.notifyBox()->click();
    // Two notices for three clicks: the click that cleared the box showed none.
    EXPECT_EQ(boxes.shown.size(), 2);
    saveSnapshot(&window, QStringLiteral("pallor1_frmConfIn"));
    window.ClickOK();
    // The first button is stored as "1" and the second as "0", the reverse of their index. The
    // networks tab was not touched and stores its default.
    EXPECT_EQ(option(pallor1::kInboundCategory, QStringLiteral("ACLNumberFilter")), QStringLiteral("1"));
    EXPECT_EQ(option(pallor1::kInboundCategory, QStringLiteral("ACLNetworkFilter")), QStringLiteral("0"));
    EXPECT_EQ(option(pallor1::kInboundCategory, QStringLiteral("UnAuthNotify")), QStringLiteral("1"));
}

TEST_P(AccessWindowsTest, EmailAddressesAndDomainsAreCheckedAndStoredOnce)
{
    EmailAccessListWindow window(boxes, {});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("E-mail Access Control List Configuration"));
    EXPECT_FALSE(window.tab(kUsers).remove->isEnabled());
    // The cases share one window, so the second finds the address stored by the first. "<>" is
    // accepted as an address though it names nobody. Four numbers with dots are no domain name,
    // nor are they with a star among them.
    const struct {
        int tab;
        const char* typed;
        const char* refusal;
    } cases[] = {
        {kUsers, "alice@corp.example", ""},
        {kUsers, "ALICE@Corp.Example", ""}, // listed already, whatever the case
        {kUsers, "<>", ""},
        {kUsers, "not an address", "Please enter a valid e-mail address"},
        {kUsers, "", "Please enter a valid e-mail address"},
        {kDomains, "corp.example", ""},
        {kDomains, "10.1.2.3", "Please enter a valid Domain Name"},
        {kDomains, "10.*.2.3", "Please enter a valid Domain Name"},
        {kDomains, "", "Please enter a valid Domain Name"},
    };
    for (const auto& c : cases) {
        // Boxes of the previous case must not count towards this one.
        boxes.shown.clear();
        window.setDialogRunner(typing(QString::fromLatin1(c.typed)));
        window.Add(c.tab);
        if (*c.refusal) {
            ASSERT_EQ(boxes.shown.size(), 1) << c.typed;
            EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Cannot save data"));
            EXPECT_EQ(boxes.shown[0].text, QString::fromLatin1(c.refusal));
        } else {
            EXPECT_TRUE(boxes.shown.isEmpty()) << c.typed;
        }
    }
    // The address is kept as it was first typed, and the entry in other letter case left no second
    // row. '<' sorts before 'a'.
    EXPECT_EQ(stored(pallor1::kOutboundCategory, QStringLiteral("ACL_EmailUser")),
              (QStringList{QStringLiteral("<>"), QStringLiteral("alice@corp.example")}));
    EXPECT_EQ(stored(pallor1::kOutboundCategory, QStringLiteral("ACL_Domain")), QStringList{QStringLiteral("corp.example")});
    EXPECT_EQ(shown(window.tab(kUsers).list), (QStringList{QStringLiteral("<>"), QStringLiteral("alice@corp.example")}));

    // Row 1 is alice, since "<>" is listed first.
    window.tab(kUsers).list->setCurrentItem(window.tab(kUsers).list->topLevelItem(1));
    boxes.shown.clear();
    // The recorder answers Yes unless told otherwise, so the one question leads straight to the
    // removal.
    window.RemoveSelected(kUsers);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Please confirm - Address: alice@corp.example"));
    EXPECT_EQ(stored(pallor1::kOutboundCategory, QStringLiteral("ACL_EmailUser")), QStringList{QStringLiteral("<>")});

    // Only the domains tab is changed. The users tab keeps its second button, so the two filters
    // must come out different, "1" and "0".
    window.tab(kDomains).options[0]->setChecked(true);
    window.notifyBox()->setChecked(true);
    // Brings the changed tab to the front for the snapshot; what OK stores covers both tabs.
    window.tabs()->setCurrentIndex(kDomains);
    window.show();
    saveSnapshot(&window, QStringLiteral("pallor1_frmConfOut"));
    window.ClickOK();
    EXPECT_EQ(option(pallor1::kOutboundCategory, QStringLiteral("ACLUserFilter")), QStringLiteral("0"));
    EXPECT_EQ(option(pallor1::kOutboundCategory, QStringLiteral("ACLDomainFilter")), QStringLiteral("1"));
    EXPECT_EQ(option(pallor1::kOutboundCategory, QStringLiteral("UnAuthNotify")), QStringLiteral("1"));
}

TEST_P(AccessWindowsTest, EmailEntryWindows)
{
    // This picker answers with the same address each time, so nothing needs to be typed for the
    // entry to be accepted.
    const ui::UserPicker picker = [](QWidget*) -> std::optional<QString> { return QStringLiteral("bob@corp.example"); };
    EmailAccessListWindow window(boxes, picker);
    window.setDialogRunner([&](QDialog& dialog) {
        auto& entry = dynamic_cast<EntryDialog&>(dialog);
        EXPECT_EQ(entry.windowTitle(), QStringLiteral("Add Email Address"));
        entry.PickUser();
        entry.show();
        saveSnapshot(&entry, QStringLiteral("pallor1_frmAddUser"));
        entry.ClickOK();
        return entry.result();
    });
    window.Add(kUsers);
    EXPECT_EQ(stored(pallor1::kOutboundCategory, QStringLiteral("ACL_EmailUser")),
              QStringList{QStringLiteral("bob@corp.example")});
    window.setDialogRunner([&](QDialog& dialog) {
        auto& entry = dynamic_cast<EntryDialog&>(dialog);
        EXPECT_EQ(entry.windowTitle(), QStringLiteral("Add Email Domain"));
        // The domain entry has no pick button at all, unlike an unwired address entry, whose
        // button is there but disabled. Callers must test the pointer.
        EXPECT_EQ(entry.pickButton(), nullptr);
        entry.field()->setText(QStringLiteral("corp.example"));
        entry.show();
        saveSnapshot(&entry, QStringLiteral("pallor1_frmAddDomain"));
        // The text is a valid domain, so only the runner's result keeps it from being stored.
        return int(QDialog::Rejected); // Cancel stores nothing
    });
    window.Add(kDomains);
    EXPECT_TRUE(stored(pallor1::kOutboundCategory, QStringLiteral("ACL_Domain")).isEmpty());
}

// Configure of each class of the real plug-in shows its window over the
// stored lists, its pick-list button disabled while no pick list is wired.
TEST_P(AccessWindowsTest, ConfigureOfThePluginShowsTheWindows)
{
    // One row for each class, written before Configure because the window reads the lists when it
    // opens.
    store(pallor1::kInboundCategory, QStringLiteral("ACL_MobileNumber"), QStringLiteral("447700900001"));
    store(pallor1::kOutboundCategory, QStringLiteral("ACL_Domain"), QStringLiteral("corp.example"));
    RuleLibrary::SetPluginDir(binDir() + QStringLiteral("/../lib"));
    // The list column holds the object name by which the widget is found, and the row column its
    // one expected entry.
    const struct {
        const char* name;
        const char* caption;
        const char* list;
        const char* row;
    } classes[] = {
        {"SMS_Pallor_1.Inbound", "SMS Access Control List Configuration", "lstNumbers", "447700900001"},
        {"SMS_Pallor_1.Outbound", "E-mail Access Control List Configuration", "lstDomains", "corp.example"},
    };
    for (const auto& c : classes) {
        QString problem;
        std::shared_ptr<BusinessRule> rule = RuleLibrary::Create(QString::fromLatin1(c.name), &problem);
        ASSERT_TRUE(rule) << problem.toStdString();
        // Configure shows the window and returns at once with its caption, so the test can look at
        // the window while it is open.
        const QString caption = rule->Configure();
        EXPECT_EQ(caption, QString::fromLatin1(c.caption));
        QWidget* window = nullptr;
        // Configure returns only the caption, so the window is searched among the application's
        // top-level widgets. Hidden ones are passed over, as they may bear the same title.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle() == caption)
                window = top;
        ASSERT_NE(window, nullptr) << c.name;
        EXPECT_EQ(rule->Configure(), caption);
        int open = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            open += top->isVisible() && top->windowTitle() == caption;
        EXPECT_EQ(open, 1) << "a second Configure shows the same window";
        // findChild returns null when no tree of that object name exists, hence the assertion
        // before the list is used.
        auto* list = window->findChild<QTreeWidget*>(QString::fromLatin1(c.list));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(0), QString::fromLatin1(c.row));
        // The window and list pointers must not be used after this.
        rule.reset(); // its window goes with it
    }
}

// The TEST_P bodies above run only through this line, on both databases; a test added to this
// fixture is covered without further registration.
TESSEL_ON_BOTH_DATABASES(AccessWindowsTest);

} // namespace
} // namespace tessel::test
