// The network editor: its list, the checks of Add/Update in their order, the
// reserved names and networks, and Remove refused while an access list, a
// prefix or a cost item still uses the network; on both databases.
#include "manager/routing/networkdialog.h"
#include "routingfixture.h"
#include "ui/support/guienv.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using routing::NetworkDialog;

// Drives the dialog through its real controls: each test builds a NetworkDialog on the fixture's
// box recorder, fills or clicks, then compares the recorded boxes, the widgets and the tables. The
// fixture starts with seven networks, so most tests end by checking the count against 7 or 8. A
// box is compared as "title|text", and reading it with onlyBox also empties the record, which lets
// loops and later steps start clean. Rows that a test inserts by SQL must be in place before the
// dialog is built, because its list is filled on construction.
class NetworkEditorTest : public RoutingTest {
protected:
    // Sets both fields from code, not by key presses. The country goes in as free text, so it need
    // not be one of the listed entries.
    void enter(NetworkDialog& dialog, const QString& name, const QString& country)
    {
        control(&dialog, "txtNetworkName")->setText(name);
        control<QComboBox>(&dialog, "dtcCountries")->setEditText(country);
    }

    // Clicks the network's row and Remove.
    void removeNetwork(NetworkDialog& dialog, const char* name)
    {
        // A missing row gives -1. The assertion then leaves only this helper, not the calling
        // test, which runs on and fails at its own checks.
        const int row = rowOf(dialog, 0, QString::fromLatin1(name));
        ASSERT_GE(row, 0) << name;
        dialog.clickRow(row);
        dialog.clickRemove();
    }

    qint64 networkCount() { return rowCount(QStringLiteral("Networks")); }
};

TEST_P(NetworkEditorTest, OpensWithEveryNetworkAndTheCountries)
{
    NetworkDialog dialog(boxes);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Networks"));
    EXPECT_EQ(listColumn(dialog, 0),
              (QStringList{"All Networks", "E-mail Carrier Network", "Five", "Nine", "Seven", "Unknown Network",
                           "XML Carrier Network"}));
    EXPECT_EQ(dialog.list()->headerItem()->text(1), QStringLiteral("Country"));
    EXPECT_TRUE(dialog.list()->isColumnHidden(2)) << "the identifier column";
    // Both columns are read with the same row index, so this ties the name Five to identifier 5.
    EXPECT_EQ(listColumn(dialog, 2)[rowOf(dialog, 0, "Five")], QStringLiteral("5"));
    auto* countries = control<QComboBox>(&dialog, "dtcCountries");
    QStringList listed;
    for (int i = 0; i < countries->count(); ++i)
        listed.append(countries->itemText(i));
    // Seven networks give just three entries here, in alphabetical order, so the box is not filled
    // with one entry per network.
    EXPECT_EQ(listed, (QStringList{"AUSTRALIA", "CARRIERS", "NEW ZEALAND"}));
    EXPECT_TRUE(countries->currentText().isEmpty());
    EXPECT_FALSE(control<QPushButton>(&dialog, "cmdRemove")->isEnabled());
    EXPECT_FALSE(control<QPushButton>(&dialog, "cmdOK")->isDefault());
    EXPECT_EQ(dialog.addCaption(), QStringLiteral("&Add"));
    EXPECT_TRUE(boxes.shown.isEmpty());
    // The test runs once per database; the condition keeps the picture to one of the two runs.
    if (isSQLite())
        saveSnapshot(&dialog, QStringLiteral("frmEditNetworks"));
}

TEST_P(NetworkEditorTest, AddRefusesInTheEditorsOrderAndWritesNothing)
{
    // The first case breaks two rules at once, an empty name and a reserved country, and must
    // report the name, which fixes the order of the checks. The reserved words match in any letter
    // case: "all NeTworks" is refused, and the message shows the fixed spelling 'All Networks'. A
    // reserved country is also called a "Network name" in its message, so only the focus tells
    // which field was refused.
    const struct {
        const char* name;
        const char* country;
        const char* box;
        const char* focus;
    } cases[] = {
        {"", "all countries", "Incomplete entry|Please enter a Network name", "txtNetworkName"},
        {"all NeTworks", "SAMOA", "Invalid entry|The Network name 'All Networks' is reserved for system use",
         "txtNetworkName"},
        {"Unknown network", "SAMOA", "Invalid entry|The Network name 'Unknown Network' is reserved for system use",
         "txtNetworkName"},
        {"Digicel", "all countries", "Invalid entry|The Network name 'All Countries' is reserved for system use",
         "dtcCountries"},
        {"Digicel", "Unknown Country", "Invalid entry|The Network name 'Unknown Country' is reserved for system use",
         "dtcCountries"},
        {"Digicel", "", "Incomplete entry|Please enter or select a country", "dtcCountries"},
    };
    NetworkDialog dialog(boxes);
    // Shown because each case also checks which control holds the focus.
    dialog.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        enter(dialog, QString::fromLatin1(c.name), QString::fromLatin1(c.country));
        dialog.clickAdd();
        EXPECT_EQ(onlyBox(), QString::fromLatin1(c.box));
        EXPECT_EQ(focusName(&dialog), QString::fromLatin1(c.focus));
        EXPECT_EQ(control(&dialog, "txtNetworkName")->text(), QString::fromLatin1(c.name)) << "the fields stay";
    }
    EXPECT_EQ(networkCount(), 7);
    // A refusal by these checks leaves the identifier empty, unlike a failed write, after which it
    // reads "0".
    EXPECT_TRUE(control(&dialog, "txtNetworkID")->text().isEmpty());
}

TEST_P(NetworkEditorTest, CountryIsUpperCaseAsTypedAndANameIsNotTrimmed)
{
    NetworkDialog dialog(boxes);
    auto* country = control<QComboBox>(&dialog, "dtcCountries");
    country->setFocus();
    // Real key presses go to the inner line edit, so the change to capitals is tested while
    // typing.
    QTest::keyClicks(country->lineEdit(), QStringLiteral("samoa"));
    EXPECT_EQ(country->currentText(), QStringLiteral("SAMOA"));
    // Five letters were typed, so the cursor must stand behind the fifth; the change to capitals
    // may not displace it.
    EXPECT_EQ(country->lineEdit()->cursorPosition(), 5);
    // With a leading blank the reserved name is another name.
    control(&dialog, "txtNetworkName")->setText(QStringLiteral(" All Networks"));
    dialog.clickAdd();
    EXPECT_TRUE(boxes.shown.isEmpty()) << onlyBox().toStdString();
    // The condition includes the leading blank, so a row is found only if the name was stored
    // exactly as entered.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Country FROM Networks WHERE NetworkName = ' All Networks'")).toString(),
              QStringLiteral("SAMOA"));
}

TEST_P(NetworkEditorTest, AddsAndUpdatesANetworkAndItsCountryJoinsTheList)
{
    NetworkDialog dialog(boxes);
    enter(dialog, QStringLiteral("Digicel"), QStringLiteral("tonga"));
    dialog.clickAdd();
    // The text after << is evaluated only when the check fails, so onlyBox does not touch the
    // record on success. ASSERT stops the test here because the steps below need the new row.
    ASSERT_TRUE(boxes.shown.isEmpty()) << onlyBox().toStdString();
    const QString id = scalar(QStringLiteral("SELECT NetworkID FROM Networks WHERE NetworkName = 'Digicel'")).toString();
    // The fixture's networks go up to identifier 9, so the new one must lie above them; the exact
    // value is left open.
    EXPECT_GT(id.toInt(), 9);
    EXPECT_EQ(scalar("SELECT Country FROM Networks WHERE NetworkID = " + id).toString(), QStringLiteral("TONGA"));
    EXPECT_TRUE(control(&dialog, "txtNetworkName")->text().isEmpty()) << "cleared after the write";
    EXPECT_TRUE(control(&dialog, "txtNetworkID")->text().isEmpty());
    EXPECT_GE(rowOf(dialog, 0, "Digicel"), 0);
    EXPECT_GE(control<QComboBox>(&dialog, "dtcCountries")->findText(QStringLiteral("TONGA")), 0);

    // A double click loads the row; the update keeps its identifier.
    dialog.list()->setCurrentItem(dialog.list()->topLevelItem(rowOf(dialog, 0, "Digicel")));
    // editSelected works on the current row, so the row is made current first. It fills the fields
    // and the identifier and turns Add into Update.
    dialog.editSelected();
    EXPECT_EQ(dialog.addCaption(), QStringLiteral("&Update"));
    EXPECT_EQ(control(&dialog, "txtNetworkID")->text(), id);
    EXPECT_EQ(control<QComboBox>(&dialog, "dtcCountries")->currentText(), QStringLiteral("TONGA"));
    control(&dialog, "txtNetworkName")->setText(QStringLiteral("Digicel Tonga"));
    dialog.clickAdd();
    EXPECT_TRUE(boxes.shown.isEmpty()) << onlyBox().toStdString();
    // Seven networks plus Digicel make 8; an update that inserted a row instead would give 9.
    EXPECT_EQ(networkCount(), 8);
    EXPECT_EQ(scalar("SELECT NetworkName FROM Networks WHERE NetworkID = " + id).toString(),
              QStringLiteral("Digicel Tonga"));
    EXPECT_EQ(dialog.addCaption(), QStringLiteral("&Add"));

    // A reserved network under a name that is not reserved is written.
    dialog.list()->setCurrentItem(dialog.list()->topLevelItem(rowOf(dialog, 0, "XML Carrier Network")));
    dialog.editSelected();
    control(&dialog, "txtNetworkName")->setText(QStringLiteral("XML Carrier"));
    dialog.clickAdd();
    EXPECT_TRUE(boxes.shown.isEmpty()) << onlyBox().toStdString();
    // Looking the row up by identifier 4 shows that the existing record was renamed, not replaced
    // by a new one.
    EXPECT_EQ(scalar("SELECT NetworkName FROM Networks WHERE NetworkID = 4").toString(), QStringLiteral("XML Carrier"));
}

TEST_P(NetworkEditorTest, AWriteTheStoreRefusesKeepsTheFieldsAndTheMode)
{
    NetworkDialog dialog(boxes);
    // A name of 256 letters passes the editor's own checks, so the refusal comes from the write
    // itself.
    enter(dialog, QString(256, u'n'), QStringLiteral("TONGA"));
    dialog.clickAdd();
    EXPECT_EQ(onlyBox(), QStringLiteral("Database error|Unable to save record"));
    EXPECT_EQ(control(&dialog, "txtNetworkName")->text().size(), 256);
    // The identifier reads "0" here, not empty, so the entry got past the field checks and as far
    // as the write. The button still says Add, so a corrected entry can be sent again as a new
    // network.
    EXPECT_EQ(control(&dialog, "txtNetworkID")->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog.addCaption(), QStringLiteral("&Add"));
    EXPECT_EQ(networkCount(), 7);
}

TEST_P(NetworkEditorTest, ReservedNetworksAreRefusedBeforeTheQuestion)
{
    NetworkDialog dialog(boxes);
    for (const char* name : {"Unknown Network", "All Networks", "E-mail Carrier Network", "XML Carrier Network"}) {
        SCOPED_TRACE(name);
        removeNetwork(dialog, name);
        // The confirmation would be recorded as a box of its own, so a single box shows that the
        // question was not asked.
        EXPECT_EQ(onlyBox(), QStringLiteral("Reserved network|This network cannot be removed"));
    }
    EXPECT_EQ(networkCount(), 7);
    EXPECT_TRUE(control<QPushButton>(&dialog, "cmdRemove")->isEnabled()) << "a refused removal keeps Remove";
}

TEST_P(NetworkEditorTest, ANetworkInUseIsNotRemovedAndTheMessageSaysWhy)
{
    DataHandler data;
    // The third argument is the network's identifier: Five gets one prefix and Seven gets two.
    ASSERT_TRUE(data.WritePrefix("0", "6421", "5", "0"));
    ASSERT_TRUE(data.WritePrefix("0", "6427", "7", "0"));
    ASSERT_TRUE(data.WritePrefix("0", "6428", "7", "0"));
    QString costId = QStringLiteral("0");
    ASSERT_TRUE(data.WriteCost(costId, "Peak", "08:00:00", "17:00:00", "0.2", "9", "O", "1"));
    // The access list names the second prefix of Seven.
    const QString listed = scalar(QStringLiteral("SELECT PrefixID FROM Prefixes WHERE Prefix = '6428'")).toString();
    // The access list stores a prefix identifier, not a network. As only Seven's second prefix is
    // listed, a check that looked at the first one alone would miss it.
    ASSERT_TRUE(data.WriteConfItem("Pallor1_Inbound", "ACL_Network", listed, true));

    NetworkDialog dialog(boxes);
    // Seven is used by both an access list and the Prefixes table, and must report the access
    // list, so that check comes first. Five has only a prefix and Nine only a cost, so each
    // reaches its own message.
    const struct {
        const char* network;
        const char* box;
    } cases[] = {
        {"Seven", "Deletion Failed|This Network cannot be removed since it is currently used as a part of an ACL "
                  "Rule.\r\n\r\nEdit the ACL rule and remove the reference to this Network, then retry removal."},
        {"Five", "Referential integrity error|An existing record in the Prefixes table is currently using this "
                 "Network entry. \r\n\r\nRemove the appropriate Prefixes item first, then delete this Network."},
        {"Nine", "Referential integrity error|An existing record in the Costs table is currently using this Network "
                 "entry. \r\n\r\nRemove the appropriate Costs item first, then delete this Network."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.network);
        removeNetwork(dialog, c.network);
        // Unlike reserved networks, a network in use is refused after the question is answered.
        // The size is asserted before the boxes are indexed.
        ASSERT_EQ(boxes.shown.size(), 2);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Please confirm"));
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Are you sure you want to remove this network?"));
        // Dropping the question leaves the refusal as the one box that onlyBox expects. The icon
        // must be read before onlyBox, which empties the record.
        boxes.shown.removeFirst();
        EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Critical);
        EXPECT_EQ(onlyBox(), QString::fromLatin1(c.box));
        EXPECT_GE(rowOf(dialog, 0, QString::fromLatin1(c.network)), 0) << "still listed";
    }
    EXPECT_EQ(networkCount(), 7);
    // The refused removals must not have deleted dependent rows either: the three prefixes and the
    // one cost remain.
    EXPECT_EQ(rowCount(QStringLiteral("Prefixes")), 3);
    EXPECT_EQ(rowCount(QStringLiteral("Costs")), 1);
}

TEST_P(NetworkEditorTest, ADatabaseThatDoesNotAnswerIsReportedAndNothingIsRemoved)
{
    NetworkDialog dialog(boxes);
    // The connection is lost only after construction, since the dialog needs it to fill the list.
    loseDatabase();
    removeNetwork(dialog, "Nine");
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Please confirm"));
    EXPECT_EQ(boxes.shown[1].title, QStringLiteral("An error has occurred"));
    // Only the number at the front is compared; the wording after it is left open.
    EXPECT_TRUE(boxes.shown[1].text.startsWith(QStringLiteral("-2147467259. "))) << boxes.shown[1].text.toStdString();
    EXPECT_EQ(networkCount(), 7);
    EXPECT_GE(rowOf(dialog, 0, "Nine"), 0);
}

TEST_P(NetworkEditorTest, RemoveAsksAndRemovesTheClickedRow)
{
    // FIJI belongs to this network alone, so the country must leave the combo box once Eleven is
    // removed.
    exec(QStringLiteral("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (11, 'Eleven', 'FIJI')"));
    NetworkDialog dialog(boxes);
    // Answered No: nothing changes.
    boxes.answerYes = false;
    removeNetwork(dialog, "Eleven");
    EXPECT_EQ(onlyBox(), QStringLiteral("Please confirm|Are you sure you want to remove this network?"));
    EXPECT_EQ(networkCount(), 8);

    // After a double click on one row and a click on another, the clicked one goes.
    boxes.answerYes = true;
    dialog.list()->setCurrentItem(dialog.list()->topLevelItem(rowOf(dialog, 0, "Five")));
    // Loads Five into the fields before Eleven is clicked. If Remove went by the loaded
    // identifier, Five would vanish instead of Eleven.
    dialog.editSelected();
    removeNetwork(dialog, "Eleven");
    EXPECT_EQ(onlyBox(), QStringLiteral("Please confirm|Are you sure you want to remove this network?"));
    EXPECT_EQ(networkCount(), 7);
    EXPECT_EQ(rowOf(dialog, 0, "Eleven"), -1);
    EXPECT_GE(rowOf(dialog, 0, "Five"), 0);
    EXPECT_TRUE(control(&dialog, "txtNetworkName")->text().isEmpty()) << "cleared";
    EXPECT_FALSE(control<QPushButton>(&dialog, "cmdRemove")->isEnabled());
    EXPECT_EQ(control<QComboBox>(&dialog, "dtcCountries")->findText(QStringLiteral("FIJI")), -1);
}

TEST_P(NetworkEditorTest, KeysInTheList)
{
    exec(QStringLiteral("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (11, 'Eleven', 'FIJI')"));
    NetworkDialog dialog(boxes);
    dialog.show();
    QTreeWidget* list = dialog.list();
    list->setFocus();
    // Making the row current from code does not count as a click, so Remove stays disabled for the
    // first Delete.
    list->setCurrentItem(list->topLevelItem(rowOf(dialog, 0, "Eleven")));
    // Delete while Remove is disabled does nothing.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(boxes.shown.isEmpty());
    // Enter loads the row.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(control(&dialog, "txtNetworkName")->text(), QStringLiteral("Eleven"));
    EXPECT_EQ(dialog.addCaption(), QStringLiteral("&Update"));
    // Once a row was clicked, Delete removes it.
    dialog.clickRow(rowOf(dialog, 0, "Eleven"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(onlyBox(), QStringLiteral("Please confirm|Are you sure you want to remove this network?"));
    EXPECT_EQ(networkCount(), 7);
    // Enter in a text box presses no button.
    control(&dialog, "txtNetworkName")->setText(QStringLiteral("Twelve"));
    control(&dialog, "txtNetworkName")->setFocus();
    QTest::keyClick(control(&dialog, "txtNetworkName"), Qt::Key_Return);
    // A press of OK would close the dialog. A press of Add would either write Twelve or show a
    // box, since the country was not filled in, so the three checks together rule out both
    // buttons.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(networkCount(), 7);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

// TEST_P only defines the tests; this line creates the runs, one set for each database.
TESSEL_ON_BOTH_DATABASES(NetworkEditorTest);

} // namespace
} // namespace tessel::test
