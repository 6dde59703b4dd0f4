// The settings models of the content rules over the configuration table, on
// SQLite and PostgreSQL: hand-off settings, the criterion editor's checks
// and the keyword editor's checks.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/text/qstringprint.h"
#include "pallor/2/contentsettings.h"
#include "pallor/2/keywordsettings.h"

#include <gtest/gtest.h>

namespace tessel::pallor2 {
namespace {

using test::DatabaseTest;

// Fixture over the configuration table. The helpers open a DataHandler of their own, so what they
// write and read passes through the table and not through the memory of the model under test.
class ContentSettings : public DatabaseTest {
protected:
    void addCriterion(const QString& row)
    {
        DataHandler dh;
        // The last argument, true, adds a row beside others of the same name, which lets several
        // criteria share one name. Written without it, as the SMS_ECL options are, a name keeps
        // one value that the next write replaces.
        ASSERT_TRUE(dh.WriteConfItem(kInboundCategory, kCriteriaName, row, true));
    }
    QStringList criteriaRows()
    {
        DataHandler dh;
        QStringList rows = pallor::ConfValues(*pallor::LoadConfRows(dh, kInboundCategory, kCriteriaName, QString()));
        // Sorted as text so the expected lists do not depend on the order the database returns:
        // "07|Ham" comes before "7|SPAM" because '0' sorts below '7'.
        rows.sort();
        return rows;
    }
};

TEST_P(ContentSettings, HandOffOptionsLoadControlAndSave)
{
    DataHandler dh;
    dh.WriteConfItem(kInboundCategory, "SMS_ECL_HandOff", "1");
    dh.WriteConfItem(kInboundCategory, "SMS_ECL_ForwardToEmail", "1");
    dh.WriteConfItem(kInboundCategory, "SMS_ECL_ForwardingAddress", "desk@example.com");

    ContentExceptionSettings settings(dh);
    settings.LoadSettings();
    // LoadCriteria gives back a problem or nothing; with no criterion rows stored it has nothing
    // to report and leaves an empty list.
    ASSERT_FALSE(settings.LoadCriteria());
    EXPECT_EQ(settings.handOffIndex, 1);
    EXPECT_TRUE(settings.forwardToEmail);
    // Controls works from the model's state at the time of the call, so it has to be asked again
    // after each change, as after ChooseHandOff below.
    HandOffControls controls = settings.Controls();
    EXPECT_FALSE(controls.criteriaEnabled);
    EXPECT_TRUE(controls.forwardBoxEnabled);
    EXPECT_TRUE(controls.addressEnabled);

    settings.ChooseHandOff(2);
    controls = settings.Controls();
    EXPECT_FALSE(settings.forwardToEmail) << "by criteria clears the forward box";
    EXPECT_FALSE(controls.forwardBoxEnabled);
    EXPECT_FALSE(controls.addressEnabled);
    EXPECT_TRUE(controls.criteriaEnabled);
    // No criterion is loaded, so there is no line that Remove could act on.
    EXPECT_FALSE(controls.removeEnabled);

    // Accept returns the refusal to show, or nothing once the settings are stored. Mode 2 needs at
    // least one criterion, and the check comes before any write: the table still holds the "1"
    // written at the start.
    const auto noCriteria = settings.Accept();
    ASSERT_TRUE(noCriteria);
    EXPECT_EQ(noCriteria->title, "No Criteria Defined");
    EXPECT_EQ(dh.ReadConfItem(kInboundCategory, "SMS_ECL_HandOff", ""), "1") << "nothing stored on a refusal";

    // Back in mode 1 forwarding may be switched on again, which brings the address check into
    // play.
    settings.ChooseHandOff(1);
    settings.forwardToEmail = true;
    settings.forwardAddress = "not an address";
    const auto badAddress = settings.Accept();
    ASSERT_TRUE(badAddress);
    EXPECT_EQ(badAddress->title, "Invalid E-mail Address");
    EXPECT_TRUE(badAddress->critical);

    // The same text that was just refused now passes, because the address is checked only while
    // the flag is set. A stored address is therefore not proof of a valid one; the flag must be
    // read with it.
    settings.forwardToEmail = false;
    EXPECT_FALSE(settings.Accept()) << "with the box clear any address text is stored";
    EXPECT_EQ(dh.ReadConfItem(kInboundCategory, "SMS_ECL_ForwardToEmail", ""), "0");
    EXPECT_EQ(dh.ReadConfItem(kInboundCategory, "SMS_ECL_ForwardingAddress", ""), "not an address");

    // A forward flag stored beside another hand-off is stale: the window
    // shows it clear and OK stores it clear.
    for (const char* mode : {"0", "2"}) {
        SCOPED_TRACE(mode);
        dh.WriteConfItem(kInboundCategory, "SMS_ECL_HandOff", mode);
        dh.WriteConfItem(kInboundCategory, "SMS_ECL_ForwardToEmail", "1");
        // A fresh model, so that the flag can only come from the table.
        ContentExceptionSettings stale(dh);
        stale.LoadSettings();
        EXPECT_FALSE(stale.forwardToEmail);
        EXPECT_FALSE(stale.Controls().addressEnabled);
        // Save stores without the checks of Accept. Mode "2" has no criteria here, and Accept
        // would refuse it before the flag was written.
        stale.Save();
        EXPECT_EQ(dh.ReadConfItem(kInboundCategory, "SMS_ECL_ForwardToEmail", ""), "0");
    }

    dh.WriteConfItem(kInboundCategory, "SMS_ECL_HandOff", "7");
    ContentExceptionSettings unknown(dh);
    unknown.LoadSettings();
    EXPECT_EQ(unknown.handOffIndex, 0) << "an unknown stored mode opens on None";
}

TEST_P(ContentSettings, CriteriaListShowsRowsInTextOrder)
{
    // A row reads ID, name, condition, value, enabled, forward, address. "10|Alpha|3|COM3|0|0|"
    // gives condition 3, shown as "By Device", and enabled 0, shown as "No"; its closing bar
    // supplies an empty seventh field.
    addCriterion("2|Beta|0|stop|1|1|a@b.com");
    addCriterion("10|Alpha|3|COM3|0|0|");
    addCriterion("3|Short|1|x");
    DataHandler dh;
    ContentExceptionSettings settings(dh);
    ASSERT_FALSE(settings.LoadCriteria());
    ASSERT_EQ(settings.criteria().size(), 2) << "a row of fewer than five fields is left out";
    const CriterionLine& first = settings.criteria()[0];
    // Compared as text, "10" comes before "2", so the row stored second is listed first.
    EXPECT_EQ(first.id, "10");
    EXPECT_EQ(first.condition, "By Device");
    EXPECT_EQ(first.enabled, "No");
    EXPECT_EQ(settings.criteria()[1].forward, "Yes");
    EXPECT_EQ(settings.criteria()[1].forwardAddress, "a@b.com");
    EXPECT_EQ(ContentExceptionSettings::RemovalTitle(first), "Please confirm - Criteria Name: Alpha");

    // Removal goes by the row's key in the table, and the model's own list follows without another
    // load. The line called first is not read after this, since the list it came from has changed.
    settings.RemoveCriterion(first.confID);
    ASSERT_EQ(settings.criteria().size(), 1);

    // In text order the rows are now 2, 3 and 4: the first is loaded, the second is skipped for
    // its four fields, and this one stops the loading. One line is left.
    addCriterion("4|Six|1|x|1|0");
    EXPECT_TRUE(settings.LoadCriteria()) << "a sixth field without a seventh ends the loading";
    EXPECT_EQ(settings.criteria().size(), 1) << "the lines before it stay";
}

TEST_P(ContentSettings, CriterionEditorChecksInOrderAndStores)
{
    // The row that the duplicate cases below run into, by its ID 7 and by its name in other letter
    // case.
    addCriterion("7|SPAM|1|win|1|0|");
    DataHandler dh;
    struct Case {
        const char* id;
        const char* name;
        const char* condition;
        const char* value;
        bool forward;
        const char* address;
        const char* refusal; // empty: accepted
    };
    // Listed in the order of the checks, first failure wins. The case with ID 7 and name "Spam"
    // breaks two rules at once and must be refused for the ID. The accepted case stands last, so
    // its row cannot disturb the others.
    const Case cases[] = {
        {"0", "n", "Contains", "v", false, "", "Please enter a valid ID number"},
        {"", "n", "Contains", "v", false, "", "Please enter a valid ID number"},
        {"12a", "n", "Contains", "v", false, "", "Please enter a valid number in the ID field"},
        {"1", "", "Contains", "v", false, "", "Please enter a valid Criterion Name"},
        {"1", "n", "Unknown", "v", false, "", "Please select a valid Condition"},
        {"1", "n", "", "v", false, "", "Please select a valid Condition"},
        {"1", "n", "Contains", "", false, "", "Please enter a valid Value"},
        {"1", "n", "From Number", "021-555", false, "", "Please enter a valid number in the Value field"},
        {"1", "a|b", "Contains", "v", false, "", "The Criterion Name cannot contain the Pipe character.\r\n\r\n"
                                                  "Please edit this field and remove this character"},
        {"1", "n", "Contains", "v|w", false, "", "The value field cannot contain the Pipe character.\r\n\r\n"
                                                 "Please edit the field and remove this character"},
        {"7", "Spam", "Contains", "v", false, "", "Please enter another ID value"},
        {"8", "Spam", "Contains", "v", false, "", "Please enter a different Criterion name"},
        {"8", "n", "Contains", "v", true, "", "Please enter a valid e-mail address for forwarding"},
        {"07", "Ham", "From Number", "021555", true, "desk@example.com", ""},
    };
    for (const Case& c : cases) {
        CriterionEditor editor(dh);
        editor.id = QString::fromUtf8(c.id);
        editor.name = QString::fromUtf8(c.name);
        // The condition must be set before the value: changing it empties the value or, for "By
        // Device", fills in a port, so a value assigned earlier would be lost.
        editor.SetCondition(QString::fromUtf8(c.condition));
        editor.value = QString::fromUtf8(c.value);
        editor.enabled = true;
        editor.forward = c.forward;
        editor.forwardAddress = QString::fromUtf8(c.address);
        const auto refusal = editor.Accept();
        // An accepted case yields a null QString, which compares equal to the empty refusal text
        // in the table.
        EXPECT_EQ(refusal ? refusal->text : QString(), QString::fromUtf8(c.refusal)) << c.id << " " << c.name;
    }
    // Of all the cases only the last has stored a row. "07" was let in beside "7", so IDs are
    // compared as text and kept as typed; "From Number" is stored as 2 and the flags as 1.
    EXPECT_EQ(criteriaRows(), (QStringList{"07|Ham|2|021555|1|1|desk@example.com", "7|SPAM|1|win|1|0|"}));

    ContentExceptionSettings list(dh);
    ASSERT_FALSE(list.LoadCriteria());
    const CriterionLine spam = list.criteria()[1];
    ASSERT_EQ(spam.name, "SPAM");
    // Given a row's key the editor changes that row; without one, as in the loop above, it adds a
    // new row.
    CriterionEditor edit(dh, spam.confID);
    edit.Fill(spam);
    EXPECT_EQ(edit.Caption(), "Edit Exception Criterion");
    edit.SetCondition("By Device");
    EXPECT_EQ(edit.value, "COM1") << "By Device fills the value with the port shown";
    edit.SetPort("COM3");
    EXPECT_FALSE(edit.Accept()) << "keeping its own ID and name is no duplicate";
    // Still two rows, so the edit replaced the old one. "By Device" is stored as 3, and the port
    // set last has become the value.
    EXPECT_EQ(criteriaRows(), (QStringList{"07|Ham|2|021555|1|1|desk@example.com", "7|SPAM|3|COM3|1|0|"}));

    CriterionEditor add(dh);
    EXPECT_EQ(add.Caption(), "Add Exception Criterion");
    add.id = "7";
    add.name = "Other";
    add.value = "x";
    ASSERT_TRUE(add.Accept()) << "the edited row's ID still counts for a new criterion";
    add.SetCondition("Contains");
    EXPECT_TRUE(add.value.isEmpty()) << "changing the condition empties the value";
}

TEST_P(ContentSettings, KeywordListAndEditor)
{
    DataHandler dh;
    KeywordSettings list(dh);
    list.Load();
    // Nothing is stored yet, so there is nothing to remove.
    EXPECT_FALSE(list.canRemove());

    KeywordEditor add(dh);
    EXPECT_EQ(add.Caption(), "Add Content Exception");
    add.keyword = "offer";
    EXPECT_FALSE(add.Accept());
    // The editor still counts as adding after a successful Accept, so the "offer" it has just
    // stored stands in its way. Letter case makes no difference to the comparison.
    add.keyword = "Offer";
    ASSERT_TRUE(add.Accept());
    EXPECT_EQ(add.Accept()->title, "Keyword or phrase already exists");
    add.keyword = "";
    EXPECT_EQ(add.Accept()->text, "Please enter a valid keyword");
    // The bar separates the fields of a stored row, so a keyword that held one would be split when
    // read back.
    add.keyword = "a|b";
    EXPECT_EQ(add.Accept()->text, "The keyword or phrase cannot contain the Pipe character.\r\n\r\n"
                                  "Please edit this field and remove this character");
    add.keyword = " free ";
    add.sendReport = true;
    EXPECT_FALSE(add.Accept());

    list.Load();
    // Four attempts were refused and stored nothing; only "offer" and " free " are there.
    ASSERT_EQ(list.lines().size(), 2);
    EXPECT_EQ(list.lines()[0].keyword, " free ") << "blanks kept, text order";
    EXPECT_EQ(list.lines()[0].sendReport, "Yes");
    EXPECT_EQ(list.lines()[1].sendReport, "No");
    EXPECT_TRUE(list.canRemove());

    KeywordEditor edit(dh, list.lines()[1].confID);
    EXPECT_EQ(edit.Caption(), "Edit Content Exception");
    edit.keyword = "OFFER";
    EXPECT_FALSE(edit.Accept()) << "the edited row itself does not count";
    // The editor writes to the table and knows nothing of the list, so the list has to load again
    // to show the change.
    list.Load();
    EXPECT_EQ(list.lines()[1].keyword, "OFFER");
    EXPECT_EQ(KeywordSettings::RemovalTitle(list.lines()[1]), "Please confirm - Keyword: OFFER");

    // A blank sorts before 'A' and 'A' before 'O', so this row falls between " free " and
    // "OFFER|…" and cuts off the latter.
    dh.WriteConfItem(kOutboundCategory, kKeywordName, "A-nopipe", true);
    list.Load();
    ASSERT_EQ(list.lines().size(), 1) << "a row without a separator hides itself and the rows after it";
    EXPECT_EQ(list.lines()[0].keyword, " free ");
}

// The TEST_P bodies above run only through this line, once for each database.
TESSEL_ON_BOTH_DATABASES(ContentSettings);

} // namespace
} // namespace tessel::pallor2
