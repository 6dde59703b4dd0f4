// The keyword rule's windows over the configuration table, on SQLite and
// PostgreSQL: what the list shows, what the editor stores or refuses, and
// removal after a question.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "pallor/1/confrows.h"
#include "pallor/2/keywordsettings.h"
#include "pallor/2/window/keywordwindows.h"
#include "pallor/contract/rulelibrary.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using pallor2::KeywordEditorDialog;
using pallor2::KeywordListWindow;

// Windows under test get the fixture's RecordingBoxes, so what they ask or tell is read from
// boxes.shown and the answer to a question is set through boxes.answerYes. Most tests compare two
// views of the same data, storedRows() from the table and shownRows() from the tree, so that a
// change reaching just one of them fails.
class KeywordWindowsTest : public DatabaseTest {
protected:
    RecordingBoxes boxes;

    QStringList storedRows()
    {
        DataHandler dh;
        QStringList rows = pallor::ConfValues(
            *pallor::LoadConfRows(dh, pallor2::kOutboundCategory, pallor2::kKeywordName, QString()));
        // Sorted so that expectations do not depend on the order in which a database returns its
        // rows.
        rows.sort();
        return rows;
    }
    void storeRow(const QString& value)
    {
        DataHandler dh;
        // On failure ASSERT_TRUE leaves this helper, not the calling test, which goes on but is
        // marked as failed.
        ASSERT_TRUE(dh.WriteConfItem(pallor2::kOutboundCategory, pallor2::kKeywordName, value, true));
    }
    // Joins the two columns with a slash, so a row stored as "special offer|1" reads "special
    // offer/Yes" here. The order is the tree's own, unsorted, so comparisons check it too.
    static QStringList shownRows(const KeywordListWindow& window)
    {
        QStringList rows;
        for (int i = 0; i < window.list()->topLevelItemCount(); ++i)
            rows << window.list()->topLevelItem(i)->text(0) + QLatin1Char('/') + window.list()->topLevelItem(i)->text(1);
        return rows;
    }
    // An editor runner that types the keyword, sets the flag and presses OK;
    // a refused entry is then cancelled, as the operator would.
    KeywordListWindow::EditorRunner typing(const QString& keyword, bool report, QString* caption = nullptr)
    {
        // The keyword and flag are captured by value because the runner is called after typing()
        // has returned. caption is a bare pointer, so its string must outlive the runner.
        return [keyword, report, caption](KeywordEditorDialog& editor) {
            // Taken before anything is typed, so it records what the editor was opened with, such
            // as "Edit Content Exception|offer|0".
            if (caption)
                *caption = editor.windowTitle() + QLatin1Char('|') + editor.content()->text() + QLatin1Char('|') +
                           (editor.sendReport()->isChecked() ? "1" : "0");
            editor.content()->setText(keyword);
            editor.sendReport()->setChecked(report);
            editor.ClickOK();
            if (editor.result() != QDialog::Accepted)
                editor.reject();
            return editor.result();
        };
    }
};

TEST_P(KeywordWindowsTest, AddShowsTheKeywordAndEnablesRemove)
{
    KeywordListWindow window(boxes);
    EXPECT_FALSE(window.removeButton()->isEnabled()) << "an empty list";
    window.setEditorRunner(typing(QStringLiteral("special offer"), true));
    window.AddKeyword();
    EXPECT_EQ(storedRows(), QStringList{QStringLiteral("special offer|1")});
    EXPECT_EQ(shownRows(window), QStringList{QStringLiteral("special offer/Yes")});
    EXPECT_TRUE(window.removeButton()->isEnabled());
    // A successful add is silent; a box here would mean that the keyword was refused or
    // questioned.
    EXPECT_TRUE(boxes.shown.isEmpty());
    window.show();
    saveSnapshot(&window, QStringLiteral("pallor2_frmConfOut"));
}

TEST_P(KeywordWindowsTest, BadKeywordsAreRefusedAndNothingIsWritten)
{
    // This row is what "Offer" collides with below, and it must come through all three refusals
    // unchanged.
    storeRow(QStringLiteral("offer|0"));
    // The Pipe separates keyword and flag in a stored row, so "buy|now" would be stored as the
    // ambiguous "buy|now|0". "Offer" differs from the stored "offer" in case alone and still
    // counts as a duplicate.
    const struct {
        const char* typed;
        const char* title;
        const char* textStart;
    } cases[] = {
        {"", "Cannot save data", "Please enter a valid keyword"},
        {"buy|now", "Cannot save data", "The keyword or phrase cannot contain the Pipe character.\r\n\r\n"},
        {"Offer", "Keyword or phrase already exists", "Please enter a different keyword or phrase"},
    };
    KeywordListWindow window(boxes);
    for (const auto& c : cases) {
        // Emptied for each case, so that the count of one and shown[0] belong to the keyword just
        // typed.
        boxes.shown.clear();
        window.setEditorRunner(typing(QString::fromLatin1(c.typed), false));
        window.AddKeyword();
        ASSERT_EQ(boxes.shown.size(), 1) << c.typed;
        EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Exclamation);
        EXPECT_EQ(boxes.shown[0].title, QString::fromLatin1(c.title));
        EXPECT_TRUE(boxes.shown[0].text.startsWith(QString::fromLatin1(c.textStart))) << c.typed;
    }
    EXPECT_EQ(storedRows(), QStringList{QStringLiteral("offer|0")});
}

TEST_P(KeywordWindowsTest, EditKeepsItsRowAndAddStillSeesIt)
{
    // Stored before the window is built, since the row is expected in the list straight after
    // construction.
    storeRow(QStringLiteral("offer|0"));
    KeywordListWindow window(boxes);
    ASSERT_EQ(window.list()->topLevelItemCount(), 1);

    // Enter on the row opens the editor filled in; changing the case of the
    // row itself is no duplicate.
    QString opened;
    window.setEditorRunner(typing(QStringLiteral("OFFER"), true, &opened));
    window.list()->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the editor has run and opened is filled by
    // the next line. It does not take ownership, which is why the event can live on the stack.
    QCoreApplication::sendEvent(window.list(), &enter);
    EXPECT_EQ(opened, QStringLiteral("Edit Content Exception|offer|0"));
    EXPECT_TRUE(boxes.shown.isEmpty());
    // One row, not two: the edit replaced "offer|0" instead of adding beside it.
    EXPECT_EQ(storedRows(), QStringList{QStringLiteral("OFFER|1")});

    // The row now reads "OFFER|1", so adding "offer" must fail, which shows that the duplicate
    // check knows the edited text.
    window.setEditorRunner(typing(QStringLiteral("offer"), false, &opened));
    window.AddKeyword();
    EXPECT_TRUE(opened.startsWith(QStringLiteral("Add Content Exception|")));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Keyword or phrase already exists"));
    EXPECT_EQ(storedRows(), QStringList{QStringLiteral("OFFER|1")});
}

TEST_P(KeywordWindowsTest, RemoveAsksFirst)
{
    storeRow(QStringLiteral("offer|1"));
    storeRow(QStringLiteral("lottery|0"));
    KeywordListWindow window(boxes);
    // "offer" was stored first but is expected second, so the list does not simply follow the
    // order of insertion.
    EXPECT_EQ(shownRows(window), (QStringList{QStringLiteral("lottery/No"), QStringLiteral("offer/Yes")}));
    // Item 1 is "offer" by the order checked just above; the title of the question confirms it.
    window.list()->setCurrentItem(window.list()->topLevelItem(1));

    boxes.answerYes = false;
    window.RemoveSelected();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Please confirm - Keyword: offer"));
    EXPECT_EQ(storedRows().size(), 2);

    boxes.answerYes = true;
    // Nothing is selected anew here, so the declined removal must have left the selection on
    // "offer".
    window.RemoveSelected();
    EXPECT_EQ(storedRows(), QStringList{QStringLiteral("lottery|0")});
    EXPECT_EQ(shownRows(window), QStringList{QStringLiteral("lottery/No")});
}

TEST_P(KeywordWindowsTest, EditorSnapshot)
{
    KeywordEditorDialog editor(boxes);
    editor.content()->setText(QStringLiteral("special offer"));
    editor.show();
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Add Content Exception"));
    saveSnapshot(&editor, QStringLiteral("pallor2_frmContent"));
}

// Configure of the plug-in's e-mail class shows the stored list.
TEST_P(KeywordWindowsTest, ConfigureOfThePluginShowsTheList)
{
    storeRow(QStringLiteral("lottery|1"));
    // Has to come before Create(), which looks for the plug-in; the path is relative to the
    // directory of the test binaries.
    RuleLibrary::SetPluginDir(binDir() + QStringLiteral("/../lib"));
    QString problem;
    std::shared_ptr<BusinessRule> rule = RuleLibrary::Create(QStringLiteral("SMS_Pallor_2.Outbound"), &problem);
    ASSERT_TRUE(rule) << problem.toStdString();
    const QString caption = rule->Configure();
    EXPECT_EQ(caption, QStringLiteral("E-mail Exception Control List Configuration"));
    // Configure() returns just a caption, so the window is searched for among the visible
    // top-level widgets by that title. This relies on the window still being open once Configure()
    // has returned.
    QWidget* shown = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == caption)
            shown = window;
    ASSERT_NE(shown, nullptr);
    auto* list = shown->findChild<QTreeWidget*>(QStringLiteral("lstContent"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("lottery"));
    rule.reset(); // its window goes with it
}

// The tests above are parameterised, and gtest runs such tests only for a suite that is
// instantiated.
TESSEL_ON_BOTH_DATABASES(KeywordWindowsTest);

} // namespace
} // namespace tessel::test
