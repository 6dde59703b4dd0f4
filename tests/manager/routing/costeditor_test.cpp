// The cost editor: times and amounts as the boxes take them, the checks of
// Add/Update, unique names, bands that meet (an overlapping item is saved
// disabled), and the list; the window on both databases.
#include "manager/routing/costdialog.h"
#include "routingfixture.h"
#include "ui/support/guienv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QCoreApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using routing::CostConflict;
using routing::CostDialog;
using routing::CostEditorModel;
using routing::CostFields;
using routing::CostRecord;

// Money shown in pounds, whatever the machine's locale.
class BritishLocale {
public:
    // Members are built before this body runs, so previous_ already holds the old default when the
    // new one is set.
    BritishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    ~BritishLocale() { QLocale::setDefault(previous_); }

private:
    // A QLocale built without arguments copies the default locale of that moment, which is what
    // the destructor puts back.
    QLocale previous_;
};

TEST(CostForms, TimesAsTheBoxRewritesThem)
{
    // An hour alone is taken only with AM or PM: "9 PM" becomes 21:00:00 but "9" is refused. 12 AM
    // is hour 0 and 12 PM stays 12, while an hour above 12 cannot carry PM. Spaces at the ends and
    // the case of the suffix do not matter.
    const struct {
        const char* typed;
        const char* shown; // nullptr: refused
    } cases[] = {
        {"7:15", "07:15:00"},   {"9:30 PM", "21:30:00"}, {"9:30pm", "21:30:00"}, {"12:00 AM", "00:00:00"},
        {"12:05 pm", "12:05:00"}, {"9 PM", "21:00:00"},  {"23:59:59", "23:59:59"}, {" 8:05:09 ", "08:05:09"},
        {"25:00", nullptr},     {"9", nullptr},          {"13:00 PM", nullptr},    {"10:60", nullptr},
        {"", nullptr},          {"noon", nullptr},
    };
    for (const auto& c : cases) {
        // An empty optional means refused; the replacement text below keeps a failed case readable
        // in the test output.
        const std::optional<QString> time = CostEditorModel::normalTime(QString::fromLatin1(c.typed));
        if (c.shown)
            EXPECT_EQ(time.value_or("<refused>"), QLatin1String(c.shown)) << c.typed;
        else
            EXPECT_FALSE(time) << c.typed;
    }
}

TEST(CostForms, AmountsInTheLocalesFormsAndAsStored)
{
    // Must live to the end of the test: both reading "£" and writing it depend on the default
    // locale.
    BritishLocale pounds;
    // The stored form has at most two decimals and no needless zeros, but always keeps the point:
    // 0.5 is ".5", 2 is "2." and zero is ".". Rounding works on the decimal digits, so 1.005 gives
    // 1.01, where a binary double would fall just below the half. Negative amounts are read here;
    // it is Add that refuses them.
    const struct {
        const char* typed;
        const char* stored; // nullptr: no amount
    } cases[] = {
        {"0", "."},          {"£0.00", "."},       {"1234.567", "1234.57"}, {"£1,234.50", "1234.5"},
        {"0.5", ".5"},       {"2", "2."},          {"1.005", "1.01"},       {"-1.5", "-1.5"},
        {"1e3", "1000."},    {"0.004", "."},       {"abc", nullptr},        {"1.2.3", nullptr},
        {"£", nullptr},
    };
    for (const auto& c : cases) {
        // The pound sign takes two bytes in UTF-8, and reading them as Latin-1 would make two
        // characters of it.
        const std::optional<QString> amount = CostEditorModel::amountOf(QString::fromUtf8(c.typed));
        if (!c.stored) {
            EXPECT_FALSE(amount) << c.typed;
            continue;
        }
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(amount) << c.typed;
        EXPECT_EQ(CostEditorModel::storedAmount(*amount), QLatin1String(c.stored)) << c.typed;
    }
    // Amounts with more decimals than a currency shows are cut to the locale's form for display.
    EXPECT_EQ(CostEditorModel::currencyText("0.1500"), QStringLiteral("£0.15"));
}

// Stored items for the conflict check: id, name, network, start, end,
// direction, enabled.
CostRecord item(const char* id, const char* name, const char* network, const char* start, const char* end,
                const char* direction, bool enabled = true)
{
    // Records hold the direction as one letter, I, O or E, whereas the entered fields hold the
    // full word.
    return CostRecord{QString::fromLatin1(id), QString::fromLatin1(name), QString::fromLatin1(network),
                      QString::fromLatin1(start), QString::fromLatin1(end), QString::fromLatin1(direction), enabled};
}

CostFields entry(const char* id, const char* name, const char* network, const char* start, const char* end,
                 const char* direction)
{
    // The two structs order their members differently: here the times come before the network. The
    // helpers take the same order of arguments, so that the cases read alike. Cost and enabled are
    // fixed, as the cases do not vary them.
    return CostFields{QString::fromLatin1(id), QString::fromLatin1(name), QString::fromLatin1(start),
                      QString::fromLatin1(end), QStringLiteral("1"), QString::fromLatin1(network),
                      QString::fromLatin1(direction), true};
}

TEST(CostConflicts, NamesBandsAndDirections)
{
    // An inbound band in the daytime and one that crosses midnight, on the same network; a start
    // later than its end is what marks a band as crossing midnight.
    const QList<CostRecord> day{item("1", "Day", "5", "08:00:00", "17:00:00", "I")};
    const QList<CostRecord> night{item("1", "Night", "5", "22:00:00", "06:00:00", "E")};
    // Bands conflict when the stored item is enabled, the network is the same, the directions meet
    // and the times touch. Names are compared first of all conditions that matter: they clash in
    // any case, on another network and with a disabled item too. "All Networks" has id 2 and does
    // not clash with a single network.
    const struct {
        const char* what;
        // The last case holds three records to show that the search goes on: the first has the
        // wrong direction, the second runs from 18:00 to 19:00, and only the third covers 09:30 to
        // 09:45.
        QList<CostRecord> records;
        // An empty id is a new item. An entry with the id of a stored record skips that record, or
        // no item could be saved again under its own name and times.
        CostFields entered;
        const char* conflict; // "" none
        // Tells the two kinds of conflict apart, because the editor refuses a repeated name but
        // saves an overlapping band disabled.
        bool sameName;
    } cases[] = {
        {"directions that do not meet", day, entry("", "New", "5", "12:00:00", "18:00:00", "Outbound"), "", false},
        {"either meets inbound", day, entry("", "New", "5", "12:00:00", "18:00:00", "Eitherbound"), "Day", false},
        {"inbound meets inbound", day, entry("", "New", "5", "07:00:00", "08:00:00", "Inbound"), "Day", false},
        {"another network", day, entry("", "New", "7", "12:00:00", "18:00:00", "Eitherbound"), "", false},
        {"all networks against one network", day, entry("", "New", "2", "12:00:00", "18:00:00", "Eitherbound"), "",
         false},
        {"a disabled item", {item("1", "Day", "5", "08:00:00", "17:00:00", "I", false)},
         entry("", "New", "5", "12:00:00", "18:00:00", "Eitherbound"), "", false},
        {"a disabled item's name", {item("1", "Day", "5", "08:00:00", "17:00:00", "I", false)},
         entry("", "DAY", "7", "12:00:00", "18:00:00", "Eitherbound"), "Day", true},
        {"the item itself", day, entry("1", "day", "5", "09:00:00", "10:00:00", "Eitherbound"), "", false},
        {"a band inside the entered one", day, entry("", "New", "5", "07:00:00", "18:00:00", "Inbound"), "Day", false},
        {"bands sharing an end second",
         {item("1", "Morning", "5", "08:00:00", "12:00:00", "O")},
         entry("", "New", "5", "12:00:00", "17:00:00", "Outbound"), "Morning", false},
        {"after a night band", night, entry("", "New", "5", "06:00:01", "21:59:59", "Eitherbound"), "", false},
        {"the morning of a night band", night, entry("", "New", "5", "06:00:00", "10:00:00", "Eitherbound"), "Night",
         false},
        {"two night bands", night, entry("", "New", "5", "23:30:00", "01:00:00", "Outbound"), "Night", false},
        {"a night band over a day band", day, entry("", "New", "5", "16:00:00", "07:00:00", "Inbound"), "Day", false},
        {"a night band around a day band",
         {item("1", "Late", "5", "23:00:00", "23:30:00", "E")},
         entry("", "New", "5", "22:00:00", "06:00:00", "Inbound"), "Late", false},
        {"a night band beside a day band", day, entry("", "New", "5", "18:00:00", "07:00:00", "Inbound"), "", false},
        // Ends are inclusive: bands that share midnight meet, as bands that
        // share noon do; an evening that ends at 23:59:59 does not.
        {"an evening ending at midnight, a band from midnight",
         {item("1", "Evening", "5", "18:00:00", "00:00:00", "E")},
         entry("", "New", "5", "00:00:00", "06:00:00", "Inbound"), "Evening", false},
        {"a band from midnight, an evening ending at midnight",
         {item("1", "Early", "5", "00:00:00", "06:00:00", "E")},
         entry("", "New", "5", "18:00:00", "00:00:00", "Inbound"), "Early", false},
        {"an evening ending a second before midnight", {item("1", "Evening", "5", "18:00:00", "23:59:59", "E")},
         entry("", "New", "5", "00:00:00", "06:00:00", "Inbound"), "", false},
        {"only the later record meets",
         {item("1", "Out", "5", "08:00:00", "17:00:00", "O"), item("2", "In", "5", "18:00:00", "19:00:00", "I"),
          item("3", "In2", "5", "09:00:00", "10:00:00", "I")},
         entry("", "New", "5", "09:30:00", "09:45:00", "Inbound"), "In2", false},
    };
    for (const auto& c : cases) {
        // Ends count as part of a band. Against the night item, 06:00:01 to 21:59:59 just fits
        // between 06:00:00 and 22:00:00, while a start at 06:00:00 shares one second and
        // conflicts. A band from 16:00 to 07:00 meets the day item between 16:00 and 17:00; one
        // from 18:00 to 07:00 misses it on both sides.
        const CostConflict found = CostEditorModel::findConflict(c.entered, c.records);
        EXPECT_EQ(found.name, QLatin1String(c.conflict)) << c.what;
        EXPECT_EQ(found.sameName, c.sameName) << c.what;
    }
}

// Adds the cost editor's own helpers to the routing fixture. The tests are parameterised, and each
// runs once for each database.
class CostEditorTest : public RoutingTest {
protected:
    // Fills the fields; network by name, direction by text.
    void enter(CostDialog& dialog, const char* name, const char* start, const char* end, const char* cost,
               const char* network = "All Networks", const char* direction = "Eitherbound", bool enabled = true)
    {
        // Setting text from code does not count as leaving the box, so a time such as "8:00" stays
        // as given until Add reads it.
        control(&dialog, "txtCostName")->setText(QString::fromLatin1(name));
        control(&dialog, "txtStartTime")->setText(QString::fromLatin1(start));
        control(&dialog, "txtEndTime")->setText(QString::fromLatin1(end));
        // UTF-8, unlike the other fields, because the cost may hold a pound sign.
        control(&dialog, "txtCost")->setText(QString::fromUtf8(cost));
        auto* networks = control<QComboBox>(&dialog, "dtcNetworks");
        // findText gives -1 for a name that is not in the list, which would leave the box with no
        // choice at all.
        networks->setCurrentIndex(networks->findText(QString::fromLatin1(network)));
        auto* directions = control<QComboBox>(&dialog, "dtcDirection");
        directions->setCurrentIndex(directions->findText(QString::fromLatin1(direction)));
        control<QCheckBox>(&dialog, "chkEnabled")->setChecked(enabled);
    }

    // An item written straight to the store.
    void addItem(const char* name, const char* start, const char* end, const char* value, const char* network,
                 const char* direction, const char* enabled = "1")
    {
        DataHandler data;
        // The id given for an item that does not exist yet.
        QString id = QStringLiteral("0");
        // A failed ASSERT leaves only this helper, not the test that called it; the name in the
        // message tells which item is missing.
        ASSERT_TRUE(data.WriteCost(id, name, start, end, value, network, direction, enabled)) << name;
    }

    // The stored item as "start end value network direction enabled".
    QString storedItem(const char* name)
    {
        const QString where = QStringLiteral(" FROM Costs WHERE CostName = '%1'").arg(QLatin1String(name));
        // Without exactly one match the reads below would describe no item or an arbitrary one, so
        // a marker text is returned and the caller's comparison fails with it.
        if (scalar(QStringLiteral("SELECT COUNT(*)") + where).toInt() != 1)
            return QStringLiteral("<not one item>");
        // The amount passes through storedAmount so that 0.2 and 0.2000 compare as the same ".2",
        // however a database writes its decimals. A full result reads "08:00:00 17:00:00 1234.57 5
        // O 1".
        return QStringList{scalar("SELECT StartTime" + where).toString(), scalar("SELECT EndTime" + where).toString(),
                           CostEditorModel::storedAmount(scalar("SELECT CostValue" + where).toString()),
                           scalar("SELECT NetworkID" + where).toString(), scalar("SELECT Direction" + where).toString(),
                           scalar("SELECT Enabled" + where).toString()}
            .join(u' ');
    }

    // A member, so that pounds are the default before a test builds its dialog and until the
    // fixture goes.
    BritishLocale pounds;
};

TEST_P(CostEditorTest, OpensWithTheDefaultsAndEveryItem)
{
    addItem("Peak", "08:00:00", "17:00:00", "0.15", "5", "O");
    addItem("Night", "22:00:00", "06:00:00", "0.05", "2", "E", "0");
    CostDialog dialog(boxes);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Costs"));
    EXPECT_EQ(control(&dialog, "txtStartTime")->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(control(&dialog, "txtEndTime")->text(), QStringLiteral("23:59:59"));
    EXPECT_EQ(control(&dialog, "txtCost")->text(), QStringLiteral("£0.00"));
    EXPECT_EQ(control<QComboBox>(&dialog, "dtcNetworks")->currentText(), QStringLiteral("All Networks"));
    auto* directions = control<QComboBox>(&dialog, "dtcDirection");
    EXPECT_EQ(directions->count(), 3);
    EXPECT_EQ(directions->currentText(), QStringLiteral("Eitherbound"));
    // Rows are found by name, since the order of the list is no part of this test.
    const int peak = rowOf(dialog, 0, "Peak");
    ASSERT_GE(peak, 0);
    QStringList row;
    // Nine columns are read, of which the last two are hidden. Column 8 holds the network's id
    // beside the name shown in column 1.
    for (int column = 0; column < 9; ++column)
        row.append(dialog.list()->topLevelItem(peak)->text(column));
    EXPECT_EQ(row.mid(0, 7), (QStringList{"Peak", "Five", "08:00:00", "17:00:00", "£0.15", "O", "Yes"}));
    EXPECT_EQ(row[8], QStringLiteral("5"));
    EXPECT_EQ(listColumn(dialog, 6)[rowOf(dialog, 0, "Night")], QStringLiteral("No"));
    EXPECT_TRUE(dialog.list()->isColumnHidden(7) && dialog.list()->isColumnHidden(8));
    // Both databases give the same picture, so only one run saves it.
    if (isSQLite())
        saveSnapshot(&dialog, QStringLiteral("frmEditCosts"));
}

// The list opens wide enough for every column with its header and rows,
// within a 1280-pixel screen, and the dialog comes back at the size the
// operator left it at.
TEST_P(CostEditorTest, OpensWithEveryColumnInViewAndKeepsItsSize)
{
    // A long network name makes a wide column, so a list with a fixed opening width would push
    // others out of view.
    exec("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (77, 'United Kingdom Mobile Partners', 'UK')");
    addItem("Weekday evening peak", "08:00:00", "17:00:00", "12.75", "77", "O");
    // Outside the block, because the first dialog has to be gone before the second is built and
    // compared with it.
    QSize left;
    {
        CostDialog dialog(boxes);
        dialog.show();
        // Lets the layout settle, as column and window widths are not final straight after show.
        QCoreApplication::processEvents();
        const QStringList out = columnsOutOfView(dialog.list());
        EXPECT_TRUE(out.isEmpty()) << "out of view: " << out.join(", ").toStdString();
        EXPECT_LE(dialog.width(), 1280);
        if (isSQLite())
            saveSnapshot(&dialog, QStringLiteral("frmEditCosts_wide"));
        const QSize room = dialog.screen()->availableGeometry().size();
        // Made 40 pixels larger so that the size differs from the one the dialog chooses itself,
        // but kept within the screen, where a larger request might not be granted.
        dialog.resize((dialog.size() + QSize(40, 40)).boundedTo(room));
        // Read back after the resize, since what counts is the size the dialog really got.
        left = dialog.size();
        // Closing without a choice must keep the size as well.
        dialog.reject();
    }
    CostDialog again(boxes);
    again.show();
    EXPECT_EQ(again.size(), left);
}

TEST_P(CostEditorTest, AddRefusesInTheEditorsOrder)
{
    // The first cases fill one field more at a time and leave the rest empty, so the box that
    // appears shows which check comes first: name, start, end, equal times, then cost. "8:00"
    // equals "08:00:00" because times are compared after rewriting. A minus sign before the
    // currency sign still makes a negative amount.
    const struct {
        const char* name;
        const char* start;
        const char* end;
        const char* cost;
        const char* box;
        const char* focus;
    } cases[] = {
        {"", "", "", "", "Incomplete entry|Please enter a Cost name", "txtCostName"},
        {"Peak", "", "", "", "Invalid entry|Please enter a valid Start time", "txtStartTime"},
        {"Peak", "25:00", "17:00:00", "1", "Invalid entry|Please enter a valid Start time", "txtStartTime"},
        {"Peak", "08:00:00", "", "", "Invalid entry|Please enter a valid Stop time", "txtEndTime"},
        {"Peak", "08:00:00", "8:00", "", "Invalid entry|Start Time and End Time cannot be the same value",
         "txtStartTime"},
        {"Peak", "08:00:00", "17:00:00", "", "Incomplete entry|Please enter a cost", "txtCost"},
        {"Peak", "08:00:00", "17:00:00", "1,2,x", "Invalid entry|Please enter a valid number in the cost field",
         "txtCost"},
        {"Peak", "08:00:00", "17:00:00", "-1.5",
         "Invalid entry|The cost cannot be negative: please enter zero or more in the cost field", "txtCost"},
        {"Peak", "08:00:00", "17:00:00", "-£0.01",
         "Invalid entry|The cost cannot be negative: please enter zero or more in the cost field", "txtCost"},
    };
    CostDialog dialog(boxes);
    // Shown because a hidden window cannot give a field the focus, which is checked for each case.
    dialog.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        enter(dialog, c.name, c.start, c.end, c.cost);
        dialog.clickAdd();
        // The box is read as "title|text". The recorder must be empty again for the next round,
        // which expects one box of its own.
        EXPECT_EQ(onlyBox(), QString::fromLatin1(c.box));
        EXPECT_EQ(focusName(&dialog), QString::fromLatin1(c.focus));
    }
    // Not one of the refused entries may have reached the store.
    EXPECT_EQ(rowCount(QStringLiteral("Costs")), 0);
}

TEST_P(CostEditorTest, LeavingATimeBoxRewritesOrRefusesIt)
{
    CostDialog dialog(boxes);
    dialog.show();
    auto* start = control(&dialog, "txtStartTime");
    typeAndLeave(start, QStringLiteral("7:15"));
    EXPECT_EQ(start->text(), QStringLiteral("07:15:00"));
    EXPECT_TRUE(boxes.shown.isEmpty());
    // A refused time stays as typed, with the focus back in the box and the text selected, so that
    // typing replaces it.
    typeAndLeave(start, QStringLiteral("25:00"));
    // The wording on leaving has a small "start time", whereas Add says "Start time"; they are two
    // separate messages.
    EXPECT_EQ(onlyBox(), QStringLiteral("Invalid entry|Please enter a valid start time"));
    EXPECT_EQ(start->text(), QStringLiteral("25:00"));
    EXPECT_EQ(focusName(&dialog), QStringLiteral("txtStartTime"));
    EXPECT_EQ(start->selectedText(), QStringLiteral("25:00"));
    // The end box follows the same rules but names itself in its message.
    typeAndLeave(control(&dialog, "txtEndTime"), QStringLiteral("9:30 PM"));
    EXPECT_EQ(control(&dialog, "txtEndTime")->text(), QStringLiteral("21:30:00"));
    typeAndLeave(control(&dialog, "txtEndTime"), QStringLiteral("later"));
    EXPECT_EQ(onlyBox(), QStringLiteral("Invalid entry|Please enter a valid end time"));
}

TEST_P(CostEditorTest, SavesItemsAsTheStoreKeepsThem)
{
    CostDialog dialog(boxes);
    enter(dialog, "Peak", "8:00", "17:00:00", "£1,234.567", "Five", "Outbound");
    // Add rewrites each field for the store: 8:00 becomes 08:00:00, £1,234.567 is rounded to
    // 1234.57, the network's name becomes its id and Outbound becomes O.
    dialog.clickAdd();
    ASSERT_TRUE(boxes.shown.isEmpty()) << onlyBox().toStdString();
    EXPECT_EQ(storedItem("Peak"), QStringLiteral("08:00:00 17:00:00 1234.57 5 O 1"));
    // The list is filled again from what was saved, so it shows the rounded amount and not the one
    // typed.
    EXPECT_EQ(listColumn(dialog, 4)[rowOf(dialog, 0, "Peak")], QStringLiteral("£1,234.57"));
    // Cleared after the write.
    EXPECT_TRUE(control(&dialog, "txtCostName")->text().isEmpty());
    EXPECT_EQ(control(&dialog, "txtCost")->text(), QStringLiteral("£0.00"));
    EXPECT_EQ(control<QComboBox>(&dialog, "dtcNetworks")->currentText(), QStringLiteral("All Networks"));
    EXPECT_EQ(control<QComboBox>(&dialog, "dtcDirection")->currentText(), QStringLiteral("Eitherbound"));

    // A band across midnight for every network, at no cost, after the note.
    enter(dialog, "Night", "22:00:00", "06:00:00", "0");
    // An item for all networks brings up a note, but the note does not stop the save.
    dialog.clickAdd();
    EXPECT_EQ(onlyBox(), QStringLiteral("Please note|Individual network cost items will take precedence over any "
                                        "'All Networks' entries"));
    // Zero is stored as ".", and 2 is the id of "All Networks". The start stays later than the
    // end, which keeps the band across midnight.
    EXPECT_EQ(storedItem("Night"), QStringLiteral("22:00:00 06:00:00 . 2 E 1"));
}

TEST_P(CostEditorTest, AnOverlappingItemIsSavedDisabled)
{
    addItem("Day", "08:00:00", "17:00:00", "0.2", "5", "I");
    CostDialog dialog(boxes);
    enter(dialog, "Out", "12:00:00", "18:00:00", "0.1", "Five", "Outbound");
    // 12:00 to 18:00 overlaps the Day item on the same network, but outbound and inbound do not
    // meet, so the item stays enabled and no box appears.
    dialog.clickAdd();
    EXPECT_TRUE(boxes.shown.isEmpty()) << onlyBox().toStdString();
    EXPECT_EQ(storedItem("Out"), QStringLiteral("12:00:00 18:00:00 .1 5 O 1")) << "directions that do not meet";

    enter(dialog, "Either", "12:00:00", "18:00:00", "0.1", "Five", "Eitherbound");
    dialog.clickAdd();
    EXPECT_EQ(onlyBox(), QStringLiteral("Duplicate cost parameters detected|The network and times entered overlap "
                                        "with an existing cost item named 'Day'.\r\n\r\nThe record will be saved but "
                                        "not enabled"));
    // Everything is kept as entered except the last value: enabled was ticked but is saved as 0.
    EXPECT_EQ(storedItem("Either"), QStringLiteral("12:00:00 18:00:00 .1 5 E 0"));

    enter(dialog, "Either too", "12:00:00", "18:00:00", "0.1", "Five", "Eitherbound", false);
    dialog.clickAdd();
    // The same overlap brings no warning when the item is entered disabled, since it would not be
    // enabled anyway.
    EXPECT_TRUE(boxes.shown.isEmpty()) << onlyBox().toStdString();
    EXPECT_EQ(storedItem("Either too"), QStringLiteral("12:00:00 18:00:00 .1 5 E 0"));
}

TEST_P(CostEditorTest, NamesAreUniqueIgnoringCaseButAnItemKeepsItsOwn)
{
    addItem("Peak", "08:00:00", "17:00:00", "0.2", "5", "O");
    // Disabled and on another network, so that only its name can clash with the entries below.
    addItem("Off", "18:00:00", "19:00:00", "0.1", "7", "O", "0");
    CostDialog dialog(boxes);
    dialog.show();
    enter(dialog, "off", "20:00:00", "21:00:00", "1", "Nine");
    dialog.clickAdd();
    // The box gives the name as it is stored, "Off", not as it was typed.
    EXPECT_EQ(onlyBox(), QStringLiteral("Duplicate cost name found|There is already a cost item named Off"));
    EXPECT_EQ(focusName(&dialog), QStringLiteral("txtCostName"));
    EXPECT_EQ(rowCount(QStringLiteral("Costs")), 2);

    // Loaded, changed and written under its own name.
    dialog.list()->setCurrentItem(dialog.list()->topLevelItem(rowOf(dialog, 0, "Peak")));
    // Loads the current row into the fields and turns Add into Update; the caption is how the test
    // sees the change.
    dialog.editSelected();
    EXPECT_EQ(dialog.addCaption(), QStringLiteral("&Update"));
    EXPECT_EQ(control(&dialog, "txtCost")->text(), QStringLiteral("£0.20"));
    EXPECT_EQ(control<QComboBox>(&dialog, "dtcDirection")->currentText(), QStringLiteral("Outbound"));
    EXPECT_EQ(control<QComboBox>(&dialog, "dtcNetworks")->currentText(), QStringLiteral("Five"));
    EXPECT_TRUE(control<QCheckBox>(&dialog, "chkEnabled")->isChecked());
    // The new band, 08:00 to 18:00, overlaps the item's own old one, which must not count as a
    // conflict.
    control(&dialog, "txtEndTime")->setText(QStringLiteral("18:00:00"));
    dialog.clickAdd();
    EXPECT_TRUE(boxes.shown.isEmpty()) << onlyBox().toStdString();
    EXPECT_EQ(storedItem("Peak"), QStringLiteral("08:00:00 18:00:00 .2 5 O 1"));
    // Still two items: the row was changed in place and not added a second time.
    EXPECT_EQ(rowCount(QStringLiteral("Costs")), 2);

    // Renamed to another item's name in other capitals: refused.
    dialog.list()->setCurrentItem(dialog.list()->topLevelItem(rowOf(dialog, 0, "Peak")));
    dialog.editSelected();
    control(&dialog, "txtCostName")->setText(QStringLiteral("OFF"));
    dialog.clickAdd();
    EXPECT_EQ(onlyBox(), QStringLiteral("Duplicate cost name found|There is already a cost item named Off"));
    // A refused rename leaves the stored item as it was.
    EXPECT_EQ(storedItem("Peak"), QStringLiteral("08:00:00 18:00:00 .2 5 O 1"));
}

TEST_P(CostEditorTest, AConflictCheckThatFailsIsReportedAndTheWriteItsOwnFailure)
{
    CostDialog dialog(boxes);
    // The database goes only after the dialog has been built, since building it reads the lists.
    loseDatabase();
    enter(dialog, "Peak", "08:00:00", "17:00:00", "0.2", "Five", "Outbound");
    dialog.clickAdd();
    // One box for the check that could not be made and one for the write. The failed check does
    // not stop the save from being tried.
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("An error has occurred"));
    // Only the start is compared, because the rest of the text comes from the database side and
    // differs between the two.
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("-2147467259. "))) << boxes.shown[0].text.toStdString();
    // Taken off so that onlyBox finds just the second one.
    boxes.shown.removeFirst();
    EXPECT_EQ(onlyBox(), QStringLiteral("Item not saved|Cost item could not be written to the database"));
    EXPECT_EQ(control(&dialog, "txtCostName")->text(), QStringLiteral("Peak")) << "the fields keep their values";
    EXPECT_EQ(rowCount(QStringLiteral("Costs")), 0);
}

TEST_P(CostEditorTest, RemoveAsksAndRemoves)
{
    addItem("Peak", "08:00:00", "17:00:00", "0.2", "5", "O");
    CostDialog dialog(boxes);
    EXPECT_FALSE(control<QPushButton>(&dialog, "cmdRemove")->isEnabled());
    // Remove needs a chosen row, so the button comes on only with this click.
    dialog.clickRow(0);
    EXPECT_TRUE(control<QPushButton>(&dialog, "cmdRemove")->isEnabled());
    boxes.answerYes = false;
    dialog.clickRemove();
    EXPECT_EQ(onlyBox(), QStringLiteral("Please confirm|Are you sure you want to remove this cost item?"));
    EXPECT_EQ(rowCount(QStringLiteral("Costs")), 1);
    boxes.answerYes = true;
    // After a No the row is still chosen, so the same command can be given again without another
    // click.
    dialog.clickRemove();
    EXPECT_EQ(onlyBox(), QStringLiteral("Please confirm|Are you sure you want to remove this cost item?"));
    EXPECT_EQ(rowCount(QStringLiteral("Costs")), 0);
    EXPECT_EQ(dialog.list()->topLevelItemCount(), 0);
    // The chosen row is gone, so the button must go off again, or it would act on nothing.
    EXPECT_FALSE(control<QPushButton>(&dialog, "cmdRemove")->isEnabled());
    // A double click on the empty list changes nothing.
    dialog.editSelected();
    EXPECT_EQ(dialog.addCaption(), QStringLiteral("&Add"));
}

// Runs the suite once for each database. Parameterised tests have no cases to run until they are
// instantiated like this.
TESSEL_ON_BOTH_DATABASES(CostEditorTest);

} // namespace
} // namespace tessel::test
