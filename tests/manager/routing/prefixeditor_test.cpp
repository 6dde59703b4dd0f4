// The prefix editor: the list in text order, the checks of Add/Update with
// the plus sign, the numeric test and the duplicate lookup, the local flag,
// and Remove refused while the access list names the prefix; both databases.
#include "manager/routing/prefixdialog.h"
#include "routingfixture.h"
#include "ui/support/guienv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using routing::PrefixDialog;

// Fills the prefix dialog through its named widgets, clicks its buttons, and checks both what the
// dialog shows and what the Prefixes table then holds. The tests write their starting rows through
// DataHandler before they build the dialog, so its list has them from the start. Message boxes
// land in the fixture's boxes record; onlyBox() reads and empties it, so each step can be checked
// by itself. The numeric test at the end calls the model's static function and needs neither a
// dialog nor a database.
class PrefixEditorTest : public RoutingTest {
protected:
    // A null network leaves the combo box with no choice (index -1). A misspelt name ends the same
    // way, since findText also gives -1. The check box is set on each call, so a tick from an
    // earlier entry does not carry over.
    void enter(PrefixDialog& dialog, const QString& prefix, const char* network, bool local = false)
    {
        control(&dialog, "txtNetworkPrefix")->setText(prefix);
        auto* networks = control<QComboBox>(&dialog, "dtcNetworks");
        networks->setCurrentIndex(network ? networks->findText(QString::fromLatin1(network)) : -1);
        control<QCheckBox>(&dialog, "chkLocalNetwork")->setChecked(local);
    }

    // Reads the table itself, not the dialog's list. Both arguments are pasted into the SQL text,
    // so pass plain column names and prefixes without quotes.
    QString stored(const QString& column, const QString& prefix)
    {
        return scalar(QStringLiteral("SELECT %1 FROM Prefixes WHERE Prefix = '%2'").arg(column, prefix)).toString();
    }
};

TEST_P(PrefixEditorTest, ListsPrefixesAsTextWithTheirNetworkAndLocalFlag)
{
    DataHandler data;
    // Written out of order, so neither insertion order nor number order (1, 2, 10, 100) gives the
    // expected list. Only 10 is local, so its Y must move with it to the second row.
    for (const char* prefix : {"2", "100", "1", "10"})
        ASSERT_TRUE(data.WritePrefix("0", prefix, "5", QLatin1String(prefix) == "10" ? "1" : "0"));
    PrefixDialog dialog(boxes);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Prefixes"));
    EXPECT_EQ(listColumn(dialog, 0), (QStringList{"1", "10", "100", "2"}));
    EXPECT_EQ(listColumn(dialog, 1), (QStringList{"Five", "Five", "Five", "Five"}));
    EXPECT_EQ(listColumn(dialog, 2), (QStringList{"N", "Y", "N", "N"}));
    // Column 4 carries the network's ID behind the name in column 1; a hidden column's text can
    // still be read.
    EXPECT_EQ(listColumn(dialog, 4), (QStringList{"5", "5", "5", "5"}));
    EXPECT_TRUE(dialog.list()->isColumnHidden(3) && dialog.list()->isColumnHidden(4));
    auto* networks = control<QComboBox>(&dialog, "dtcNetworks");
    // The fixture adds three networks (5, 7 and 9); the other four were in the database already.
    EXPECT_EQ(networks->count(), 7) << "every network, all networks among them";
    EXPECT_EQ(networks->currentIndex(), -1) << "nothing chosen";
    if (isSQLite())
        saveSnapshot(&dialog, QStringLiteral("frmEditPrefixes"));
}

TEST_P(PrefixEditorTest, AddRefusesInTheEditorsOrder)
{
    DataHandler data;
    // The one stored row, which the last two cases run into.
    ASSERT_TRUE(data.WritePrefix("0", "64", "5", "0"));
    // The plus is cut between the empty check and the numeric check. "+" is not empty when first
    // looked at, becomes "" and then fails as not a number, so its box says Invalid and not
    // Incomplete. "+64" becomes "64", which is already Five's, although Seven is chosen.
    const struct {
        const char* prefix;
        const char* network;
        const char* box;
        const char* focus;
        const char* shown; // the prefix box afterwards
    } cases[] = {
        {"", "Seven", "Incomplete entry|Please enter a Network prefix", "txtNetworkPrefix", ""},
        {"64a", "Seven", "Invalid entry|Network prefixes can only be numbers", "txtNetworkPrefix", "64a"},
        {"+", "Seven", "Invalid entry|Network prefixes can only be numbers", "txtNetworkPrefix", ""},
        {"+6421", nullptr, "Incomplete entry|Please select a network", "dtcNetworks", "6421"},
        {"64", "Seven", "Duplicate entry|Network prefix: 64 has already been assigned to Five", "txtNetworkPrefix", "64"},
        {"+64", "Seven", "Duplicate entry|Network prefix: 64 has already been assigned to Five", "txtNetworkPrefix",
         "64"},
    };
    PrefixDialog dialog(boxes);
    dialog.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        enter(dialog, QString::fromLatin1(c.prefix), c.network);
        dialog.clickAdd();
        EXPECT_EQ(onlyBox(), QString::fromLatin1(c.box));
        EXPECT_EQ(focusName(&dialog), QString::fromLatin1(c.focus));
        auto* prefix = control(&dialog, "txtNetworkPrefix");
        EXPECT_EQ(prefix->text(), QString::fromLatin1(c.shown));
        // A selection is expected only where the focus returns to a prefix box with text in it: ""
        // and "+" leave nothing to select, and "+6421" sends the focus to the networks.
        if (QLatin1String(c.focus) == "txtNetworkPrefix" && !prefix->text().isEmpty()) {
            EXPECT_EQ(prefix->selectedText(), prefix->text()) << "the whole text selected";
        }
        // This box holds the ID of the record being edited, as the update test shows; emptied, it
        // lets the next case start as an Add.
        control(&dialog, "txtPrefixID")->clear();
    }
    // Still the prepared row alone: none of the six refusals wrote anything.
    EXPECT_EQ(rowCount(QStringLiteral("Prefixes")), 1);
}

TEST_P(PrefixEditorTest, AddsWithoutThePlusAndTheLocalFlag)
{
    DataHandler data;
    ASSERT_TRUE(data.WritePrefix("0", "64", "5", "0"));
    PrefixDialog dialog(boxes);
    // Overlapping prefixes are allowed; one plus sign goes.
    enter(dialog, QStringLiteral("+642"), "Seven", true);
    dialog.clickAdd();
    // The text after << is evaluated only when the check fails, so onlyBox() does not empty the
    // record on success.
    ASSERT_TRUE(boxes.shown.isEmpty()) << onlyBox().toStdString();
    EXPECT_EQ(stored("NetworkID", "642"), QStringLiteral("7"));
    EXPECT_EQ(stored("LocalNetwork", "642"), QStringLiteral("1"));
    // The list was read again by the Add, or 642 would have no row here.
    EXPECT_EQ(listColumn(dialog, 2)[rowOf(dialog, 0, "642")], QStringLiteral("Y"));
    EXPECT_TRUE(control(&dialog, "txtNetworkPrefix")->text().isEmpty()) << "cleared after the write";
    EXPECT_EQ(control<QComboBox>(&dialog, "dtcNetworks")->currentIndex(), -1);
    EXPECT_FALSE(control<QCheckBox>(&dialog, "chkLocalNetwork")->isChecked());
    // Two plus signs keep one: it passes the numeric test and is kept as typed.
    enter(dialog, QStringLiteral("++61"), "Nine");
    // The numeric test refuses "++64" as it stands, so the plus must be cut first: "++61" becomes
    // "+61", which passes.
    dialog.clickAdd();
    EXPECT_TRUE(boxes.shown.isEmpty()) << onlyBox().toStdString();
    EXPECT_EQ(stored("NetworkID", "+61"), QStringLiteral("9"));
    EXPECT_EQ(stored("LocalNetwork", "+61"), QStringLiteral("0"));
}

TEST_P(PrefixEditorTest, UpdateKeepsItsOwnPrefixButNotAnothers)
{
    DataHandler data;
    ASSERT_TRUE(data.WritePrefix("0", "64", "5", "1"));
    ASSERT_TRUE(data.WritePrefix("0", "61", "9", "0"));
    // Read before the edit, to show later that the same record was changed.
    const QString id = stored("PrefixID", "64");
    PrefixDialog dialog(boxes);
    dialog.list()->setCurrentItem(dialog.list()->topLevelItem(rowOf(dialog, 0, "64")));
    dialog.editSelected();
    EXPECT_EQ(dialog.addCaption(), QStringLiteral("&Update"));
    EXPECT_EQ(control(&dialog, "txtPrefixID")->text(), id);
    EXPECT_EQ(control<QComboBox>(&dialog, "dtcNetworks")->currentText(), QStringLiteral("Five"));
    EXPECT_TRUE(control<QCheckBox>(&dialog, "chkLocalNetwork")->isChecked());

    // 61 belongs to Nine, so the lookup must refuse it. The editor stays in update mode
    // afterwards, and the next click still changes the loaded record.
    control(&dialog, "txtNetworkPrefix")->setText(QStringLiteral("61"));
    dialog.clickAdd();
    EXPECT_EQ(onlyBox(), QStringLiteral("Duplicate entry|Network prefix: 61 has already been assigned to Nine"));
    EXPECT_EQ(dialog.addCaption(), QStringLiteral("&Update"));

    // Back to the record's own prefix: the lookup finds 64 in the table, but under the ID being
    // edited, and that is no duplicate.
    control(&dialog, "txtNetworkPrefix")->setText(QStringLiteral("64"));
    control<QCheckBox>(&dialog, "chkLocalNetwork")->setChecked(false);
    control<QComboBox>(&dialog, "dtcNetworks")->setCurrentIndex(
        control<QComboBox>(&dialog, "dtcNetworks")->findText(QStringLiteral("Seven")));
    dialog.clickAdd();
    EXPECT_TRUE(boxes.shown.isEmpty()) << onlyBox().toStdString();
    // The ID has to survive an update, because access lists refer to a prefix by its PrefixID, as
    // the removal test sets up.
    EXPECT_EQ(stored("PrefixID", "64"), id);
    EXPECT_EQ(stored("NetworkID", "64"), QStringLiteral("7"));
    EXPECT_EQ(stored("LocalNetwork", "64"), QStringLiteral("0"));
    EXPECT_EQ(listColumn(dialog, 2)[rowOf(dialog, 0, "64")], QStringLiteral("N"));
    EXPECT_EQ(rowCount(QStringLiteral("Prefixes")), 2);
}

TEST_P(PrefixEditorTest, APrefixInTheAccessListIsNotRemoved)
{
    DataHandler data;
    ASSERT_TRUE(data.WritePrefix("0", "64", "5", "0"));
    ASSERT_TRUE(data.WritePrefix("0", "61", "9", "0"));
    // The access list stores the PrefixID, not the digits of the prefix.
    ASSERT_TRUE(data.WriteConfItem("Pallor1_Inbound", "ACL_Network", stored("PrefixID", "64"), true));
    // The same prefix in another list does not hold it.
    ASSERT_TRUE(data.WriteConfItem("Pallor1_Outbound", "ACL_Network", stored("PrefixID", "61"), true));
    PrefixDialog dialog(boxes);

    dialog.clickRow(rowOf(dialog, 0, "64"));
    dialog.clickRemove();
    // The question comes first and is answered yes; only then is the access list consulted and the
    // removal refused. The question is taken off so that onlyBox() sees the refusal alone.
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Are you sure you want to remove this network prefix?"));
    boxes.shown.removeFirst();
    EXPECT_EQ(onlyBox(), QStringLiteral("Deletion Failed|This Prefix cannot be removed since it is currently used as "
                                        "a part of an ACL Rule.\r\n\r\nEdit the ACL rule and remove the reference to "
                                        "this Prefix, then retry removal."));
    EXPECT_EQ(rowCount(QStringLiteral("Prefixes")), 2);

    boxes.answerYes = false;
    dialog.clickRow(rowOf(dialog, 0, "61"));
    dialog.clickRemove();
    EXPECT_EQ(onlyBox(), QStringLiteral("Please confirm|Are you sure you want to remove this network prefix?"));
    EXPECT_EQ(rowCount(QStringLiteral("Prefixes")), 2);

    boxes.answerYes = true;
    // The row for 61 is still chosen after the refused question, so no new click on it is needed.
    dialog.clickRemove();
    EXPECT_EQ(onlyBox(), QStringLiteral("Please confirm|Are you sure you want to remove this network prefix?"));
    EXPECT_EQ(rowCount(QStringLiteral("Prefixes")), 1);
    EXPECT_EQ(listColumn(dialog, 0), QStringList{"64"});
    // With the removed row gone nothing is chosen, and the button is off until a row is clicked.
    EXPECT_FALSE(control<QPushButton>(&dialog, "cmdRemove")->isEnabled());
}

TEST(PrefixNumbers, TheNumericTestTakesWholeNumbersSignsPointsAndExponents)
{
    for (const char* yes : {"64", "+64", "-64", "6.4", ".5", "1e3", " 64 "})
        EXPECT_TRUE(routing::PrefixEditorModel::isNumeric(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"", "+", "64a", "6 4", "++64", "nan", "inf", "1e"})
        EXPECT_FALSE(routing::PrefixEditorModel::isNumeric(QString::fromLatin1(no))) << no;
}

TESSEL_ON_BOTH_DATABASES(PrefixEditorTest);

} // namespace
} // namespace tessel::test
