// The wizard's pages over the batch run, offscreen, with a snapshot of each.
#include "foundry/wizardwindow.h"
#include "common/settings/reglib.h"
#include "foundry/installeddatabase.h"
#include "platform/home/installhome.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QCoreApplication>
#include <QDir>
#include <QAbstractButton>
#include <QFile>
#include <QTest>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tessel::test {
namespace {

using foundry::WizardWindow;

// Stands in for the wizard's dialogs so that no test waits for a user. A test sets the answers
// before the click that asks for them; until then both answers are empty optionals.
class FakePrompts : public foundry::WizardPrompts {
public:
    std::optional<QString> chooseBatchFile(QWidget*, const QString& current) override
    {
        asked.append(current);
        return chosenFile;
    }
    std::optional<QString> typeText(QWidget*, const QString&, const QString& prompt) override
    {
        asked.append(prompt);
        return typed;
    }
    void showErrors(QWidget*, const QString& errorText) override { errors.append(errorText); }

    std::optional<QString> chosenFile;
    std::optional<QString> typed;
    // Holds the current file of each file request and the prompt of each text request, in the
    // order they came.
    QStringList asked;
    QStringList errors;
};

// A missing widget records a failure and gives null without ending the test, so a caller that is
// to go on must check for null, as results() does.
template <typename T> T* child(WizardWindow& w, const char* name)
{
    T* found = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QStringList results(WizardWindow& w)
{
    QStringList lines;
    auto* list = child<QListWidget>(w, "lstResults");
    for (int i = 0; list && i < list->count(); ++i)
        lines.append(list->item(i)->text());
    return lines;
}

// The file is closed when f goes out of scope, so its contents are on hand for the wizard as soon
// as this returns.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class Wizard : public ::testing::Test {
protected:
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order of their declaration.
    GuiHome home;
    RecordingBoxes boxes;
    FakePrompts prompts;
    QString dbPath = home.path() + QStringLiteral("/gateway.db");
    QString scriptPath = home.path() + QStringLiteral("/create.sql");

    // Walks to page 3 and fills the SQLite file.
    void toConnection(WizardWindow& w, bool update = false)
    {
        w.nextButton()->click();
        if (update)
            child<QRadioButton>(w, "optUpdate")->setChecked(true);
        // With update set, this click raises the warning box, which is recorded in boxes.shown.
        // Tests that count boxes have to allow for it.
        w.nextButton()->click();
        ASSERT_EQ(w.page(), 3);
        // click() also emits clicked, which setChecked() does not.
        child<QRadioButton>(w, "optSQLite")->click();
        child<QLineEdit>(w, "txtDatabaseFile")->setText(dbPath);
    }
};

TEST_F(Wizard, CreatesASQLiteDatabaseThroughAllPages)
{
    // Two batches with Windows line ends, the last without a closing GO. Together they leave table
    // T with one row, which the end of the test counts.
    writeFile(scriptPath, "CREATE TABLE T (x INTEGER);\r\nGO\r\nINSERT INTO T VALUES (1);\r\n");
    WizardWindow w(boxes, prompts, home.path());
    w.show();
    saveSnapshot(&w, QStringLiteral("foundry_page1"));
    EXPECT_FALSE(w.backButton()->isEnabled());
    w.nextButton()->click();
    saveSnapshot(&w, QStringLiteral("foundry_page2"));
    EXPECT_TRUE(child<QRadioButton>(w, "optCreate")->isChecked());
    w.nextButton()->click();
    ASSERT_EQ(w.page(), 3);
    // The PostgreSQL user name is already filled in, before an engine is picked here.
    EXPECT_EQ(child<QLineEdit>(w, "txtUserName")->text(), QStringLiteral("postgres"));
    child<QRadioButton>(w, "optSQLite")->click();
    EXPECT_FALSE(child<QLineEdit>(w, "txtPassword")->isEnabled());
    child<QLineEdit>(w, "txtDatabaseFile")->setText(dbPath);
    saveSnapshot(&w, QStringLiteral("foundry_page3"));
    // The file does not exist yet, and the test of a database to be created still succeeds.
    child<QPushButton>(w, "cmdTest")->click();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Data Link Test"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Data connection to %1 succeeded").arg(dbPath));

    w.nextButton()->click();
    ASSERT_EQ(w.page(), 4);
    // The script offered follows the engine chosen on page 3.
    EXPECT_TRUE(child<QLineEdit>(w, "txtFileName")->text().endsWith(QLatin1String("db/sqlite/create.sql")));
    // Set before the click, because the button asks for the file while the click is being handled.
    prompts.chosenFile = scriptPath;
    child<QPushButton>(w, "cmdChange")->click();
    EXPECT_EQ(child<QLineEdit>(w, "txtFileName")->text(), scriptPath);
    saveSnapshot(&w, QStringLiteral("foundry_page4"));
    w.nextButton()->click();
    ASSERT_EQ(w.page(), 5);
    EXPECT_EQ(child<QLabel>(w, "lblInfo1")->text(), QStringLiteral("The batch file loaded succesfully."));
    saveSnapshot(&w, QStringLiteral("foundry_page5"));
    // Leaving page 5 runs the batches. The results are read straight after the click, so this test
    // relies on the run being over when click() returns.
    w.nextButton()->click();
    ASSERT_EQ(w.page(), 6);
    saveSnapshot(&w, QStringLiteral("foundry_page6"));
    const QStringList lines = results(w);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("Batch execution complete"));
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_EQ(w.nextButton()->text(), QStringLiteral("&Finish"));
    // Once the run is complete there is nothing left to cancel.
    EXPECT_FALSE(w.cancelButton()->isEnabled());
    EXPECT_TRUE(QFile::exists(dbPath));

    // Running again over the existing file asks for its name; a wrong name
    // keeps the database.
    w.backButton()->click();
    // Back from the results leads to the choice of script and passes over page 5, so the file is
    // loaded again before another run.
    ASSERT_EQ(w.page(), 4);
    w.nextButton()->click();
    // Differs from gateway.db, the name the prompt asks for, so the run has to stop before it
    // touches the database.
    prompts.typed = QStringLiteral("other.db");
    w.nextButton()->click();
    EXPECT_TRUE(prompts.asked.last().contains(QLatin1String("gateway.db")));
    EXPECT_EQ(results(w).last(), QStringLiteral("Operation has been cancelled"));
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains(QLatin1String("not confirmed")));
    {
        // The block destroys the query and the database handle before removeDatabase() below,
        // which Qt requires for a connection to be removed without still being in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wizard-check"));
        db.setDatabaseName(dbPath);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM T")) && q.next());
        // The row of the first run is still there: the refused run neither took T away nor added a
        // second row.
        EXPECT_EQ(q.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wizard-check"));
    EXPECT_TRUE(child<QPushButton>(w, "cmdShowErrors")->isVisible());
}

// With no scripts beside the installation (as the README installs it), the
// wizard offers the ones it carries and runs them; the SQLite file it makes
// is the owner's alone, whatever the session's umask lets others read.
TEST_F(Wizard, RunsItsOwnScriptsIntoAnOwnerOnlyFile)
{
    // Under 022 a file created with mode 0666 ends up as 0644, readable by everyone, so an
    // owner-only file cannot be owed to the umask. The umask belongs to the whole process, so the
    // old value is put back at the end.
    const mode_t umaskBefore = ::umask(022);
    // The create round goes on to the finished database; the update round stops once its script
    // has loaded.
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "create");
        // The file of the earlier round would otherwise count as an existing database, and
        // replacing one calls for a typed confirmation.
        QFile::remove(dbPath);
        if (update)
            writeFile(dbPath, QByteArray()); // an empty database to update
        WizardWindow w(boxes, prompts, home.path());
        w.show();
        toConnection(w, update);
        w.nextButton()->click();
        ASSERT_EQ(w.page(), 4);
        // Shows that no script lies on disk under the home, so what page 5 loads must come from
        // the wizard itself.
        EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/db")));
        w.nextButton()->click();
        ASSERT_EQ(w.page(), 5);
        EXPECT_EQ(child<QLabel>(w, "lblInfo1")->text(), QStringLiteral("The batch file loaded succesfully."))
            << child<QLabel>(w, "lblInfo2")->text().toStdString();
        if (update)
            break; // loading is what the default path decides
        w.nextButton()->click();
        ASSERT_EQ(w.page(), 6);
        EXPECT_EQ(results(w).last(), QStringLiteral("Batch execution complete")) << prompts.errors.join('\n').toStdString();
        // Masks the read and write bits of group and others. Mode 0600 leaves nothing and passes;
        // 0644 would leave ReadGroup and ReadOther and fail.
        const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                          | QFileDevice::WriteOther;
        EXPECT_EQ(QFile::permissions(dbPath) & others, QFile::Permissions()) << std::hex << int(QFile::permissions(dbPath));
    }
    ::umask(umaskBefore);
}

// Each Alt key of a page belongs to one button: one that two share (Alt+C
// for "Create a new database" and Cancel) only moves between them.
TEST_F(Wizard, EachAltKeyOfAPageBelongsToOneButton)
{
    WizardWindow w(boxes, prompts, home.path());
    w.show();
    // Covers the first three pages. The click at the end of each round moves on, and the assertion
    // at the top of the next confirms that it did.
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        ASSERT_EQ(w.page(), page);
        QCoreApplication::processEvents(); // a page's new buttons are shown from the event loop
        // Starts empty on each page, since two pages may use the same key.
        QHash<QChar, QString> owners;
        for (QAbstractButton* button : w.findChildren<QAbstractButton*>()) {
            const qsizetype amp = button->text().indexOf(QLatin1Char('&'));
            // The search also finds hidden buttons, which cannot clash with those on show. A text
            // without an ampersand has no key, and one that ends in it has no character after it
            // to read.
            if (!button->isVisible() || amp < 0 || amp + 1 >= button->text().size())
                continue;
            // For "&Finish" the ampersand is at 0 and the key is f. Lower case makes "&C" and "&c"
            // count as the same key, as they do on the keyboard.
            const QChar key = button->text().at(amp + 1).toLower();
            EXPECT_FALSE(owners.contains(key)) << "Alt+" << QString(key).toStdString() << ": "
                                               << owners.value(key).toStdString() << " and "
                                               << button->text().toStdString();
            owners.insert(key, button->text());
        }
        w.nextButton()->click();
    }
}

TEST_F(Wizard, UpdateWarningCancelStaysOnTheOptionsPage)
{
    WizardWindow w(boxes, prompts, home.path());
    w.nextButton()->click();
    child<QRadioButton>(w, "optUpdate")->setChecked(true);
    // The box is answered during the click, so the answer has to be in place beforehand.
    boxes.answerYes = false;
    w.nextButton()->click();
    EXPECT_EQ(w.page(), 2);
    // The option is checked, but the mode follows only after the warning has been accepted.
    EXPECT_EQ(w.settings().mode, foundry::WizardMode::Create);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Important"));
    // The option is still checked from before, so accepting the warning is all that differs in
    // this second attempt.
    boxes.answerYes = true;
    w.nextButton()->click();
    EXPECT_EQ(w.page(), 3);
    EXPECT_EQ(w.settings().mode, foundry::WizardMode::Update);
}

// An update needs its database: Test and Next fail for a file that is not
// there, and pass once it is; creating one needs only its folder.
TEST_F(Wizard, TheTestOfAnUpdateFailsForADatabaseFileThatDoesNotExist)
{
    for (const bool update : {true, false}) {
        SCOPED_TRACE(update ? "update" : "create");
        // Both rounds start without the file, so the mode alone decides how the same test ends.
        QFile::remove(dbPath);
        boxes.shown.clear();
        WizardWindow w(boxes, prompts, home.path());
        toConnection(w, update);
        boxes.shown.clear(); // the update's warning
        child<QPushButton>(w, "cmdTest")->click();
        ASSERT_EQ(boxes.shown.size(), 1);
        // A database to be created may be missing, so this round ends with the success box.
        if (!update) {
            EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Data Link Test"));
            continue;
        }
        EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Critical);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Data Link Test Error"));
        EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("does not exist"))) << boxes.shown[0].text.toStdString();
        EXPECT_TRUE(boxes.shown[0].text.contains(QDir::toNativeSeparators(dbPath))) << boxes.shown[0].text.toStdString();
        // Next makes the same test by itself and reports the failure in a second box, without
        // leaving the page.
        w.nextButton()->click();
        ASSERT_EQ(w.page(), 3);
        EXPECT_EQ(boxes.shown.size(), 2);

        // An empty file is enough, because SQLite takes a file of zero length as an empty
        // database.
        writeFile(dbPath, QByteArray());
        child<QPushButton>(w, "cmdTest")->click();
        // The success box is the third, after the failures of Test and of Next.
        ASSERT_EQ(boxes.shown.size(), 3);
        EXPECT_EQ(boxes.shown[2].title, QStringLiteral("Data Link Test")) << boxes.shown[2].text.toStdString();
        w.nextButton()->click();
        EXPECT_EQ(w.page(), 4);
    }
}

// Every text a page shows, labels and the window's title.
QString shownTexts(WizardWindow& w)
{
    // isVisibleTo() asks whether a widget would show if the window did, so the result does not
    // depend on the window being on screen, and widgets hidden with their page are left out.
    QStringList texts{w.windowTitle()};
    for (const QLabel* label : w.findChildren<QLabel*>())
        if (label->isVisibleTo(&w))
            texts.append(label->text());
    for (const QRadioButton* option : w.findChildren<QRadioButton*>())
        if (option->isVisibleTo(&w))
            texts.append(option->text());
    return texts.join(u'\n');
}

TEST_F(Wizard, PagesNameTheEnginesItWorksWith)
{
    WizardWindow w(boxes, prompts, home.path());
    w.show();
    // Taken before toConnection() turns the page, since shownTexts() sees just the current one.
    const QString welcome = shownTexts(w);
    toConnection(w);
    const QString connection = shownTexts(w);
    for (const QString& page : {welcome, connection}) {
        EXPECT_TRUE(page.contains(QLatin1String("SQLite")) && page.contains(QLatin1String("PostgreSQL")))
            << page.toStdString();
        EXPECT_FALSE(page.contains(QLatin1String("SQL Server")) || page.contains(QLatin1String("MS SQL")))
            << page.toStdString();
    }
    saveSnapshot(&w, QStringLiteral("foundry_page3"));
}

TEST_F(Wizard, BadInputStaysOnItsPageWithAClearMessage)
{
    WizardWindow w(boxes, prompts, home.path());
    toConnection(w);
    // A folder that does not exist fails the silent test on Next.
    child<QLineEdit>(w, "txtDatabaseFile")->setText(home.path() + QStringLiteral("/missing/gateway.db"));
    w.nextButton()->click();
    EXPECT_EQ(w.page(), 3);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Data Link Test Error"));
    // The message is about the folder: when creating, a missing file alone would have passed.
    EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String("does not exist")));

    child<QLineEdit>(w, "txtDatabaseFile")->setText(dbPath);
    w.nextButton()->click();
    ASSERT_EQ(w.page(), 4);
    // An empty name is caught on page 4 itself, with a box.
    child<QLineEdit>(w, "txtFileName")->clear();
    w.nextButton()->click();
    EXPECT_EQ(w.page(), 4);
    EXPECT_EQ(boxes.shown.last().text, QStringLiteral("Please enter a valid path and file name"));

    // A name that is filled in but leads nowhere passes page 4. The failure shows on page 5, where
    // the file is loaded.
    child<QLineEdit>(w, "txtFileName")->setText(home.path() + QStringLiteral("/nothing.sql"));
    w.nextButton()->click();
    ASSERT_EQ(w.page(), 5);
    EXPECT_EQ(child<QLabel>(w, "lblInfo1")->text(), QStringLiteral("Error attempting to load the batch file:"));
    // The error names the file that failed to load.
    EXPECT_TRUE(child<QLabel>(w, "lblInfo2")->text().contains(QDir::toNativeSeparators(home.path() + QStringLiteral("/nothing.sql"))))
        << child<QLabel>(w, "lblInfo2")->text().toStdString();
    // With Next disabled, a script that failed to load cannot go on to the run; Back leads to page
    // 4 to choose another.
    EXPECT_FALSE(w.nextButton()->isEnabled());
    saveSnapshot(&w, QStringLiteral("foundry_page5_error"));
    w.backButton()->click();
    EXPECT_EQ(w.page(), 4);

    // Saying no to the exit question must leave the wizard on the page where it was.
    boxes.answerYes = false;
    w.cancelButton()->click();
    EXPECT_EQ(boxes.shown.last().text, QStringLiteral("Are you sure you want to exit this application?"));
    EXPECT_EQ(w.result(), 0);
    EXPECT_EQ(w.page(), 4);
}

// The connection page at its full height: no field squashed, the window
// within a 1280 by 800 screen, each page headed by its step.
TEST_F(Wizard, TheConnectionPageShowsEveryFieldWhole)
{
    WizardWindow w(boxes, prompts, home.path());
    w.show();
    EXPECT_EQ(w.pageTitle(), QStringLiteral("Welcome"));
    w.nextButton()->click();
    EXPECT_EQ(w.pageTitle(), QStringLiteral("Step 2 of 6"));
    w.nextButton()->click();
    ASSERT_EQ(w.page(), 3);
    EXPECT_EQ(w.pageTitle(), QStringLiteral("Step 3 of 6"));
    // Layout changes are applied from the event loop, so the heights below would be out of date
    // without this.
    QCoreApplication::processEvents();
    for (const char* name : {"txtDatabaseFile", "txtServerName", "txtDatabaseName", "txtUserName", "txtPassword"}) {
        auto* box = child<QLineEdit>(w, name);
        ASSERT_NE(box, nullptr);
        // The size hint is the height that a line edit needs to show its text whole; anything less
        // means that the layout has squashed it. Fields of both engines are measured, whichever is
        // chosen.
        EXPECT_GE(box->height(), box->sizeHint().height()) << name;
    }
    EXPECT_LE(w.width(), 1280);
    EXPECT_LE(w.height(), 800);
    saveSnapshot(&w, QStringLiteral("foundry_page3_whole"));
}

// The SQLite file offered is the installation's database, or the one the
// installation is set up to use.
TEST_F(Wizard, OffersTheInstallationsDatabase)
{
    {
        // Runs before any setting is written, so the path offered is the default one. The pages
        // are clicked through by hand because toConnection() would overwrite the path that is
        // being checked.
        WizardWindow w(boxes, prompts, home.path(), foundry::installedDatabase());
        w.nextButton()->click();
        w.nextButton()->click();
        ASSERT_EQ(w.page(), 3);
        EXPECT_TRUE(child<QRadioButton>(w, "optSQLite")->isChecked());
        EXPECT_EQ(child<QLineEdit>(w, "txtDatabaseFile")->text(), home::databasePath());
    }
    const QString key = QStringLiteral("Software\\Quillon\\TesselServer\\Database");
    // Writes one string value under the machine-wide key that installedDatabase() reads. Each call
    // adds to what the earlier ones left, so the order of the calls and checks matters.
    auto set = [&](const char* name, const QString& value) {
        RegLib().WriteRegValue(RegHive::LocalMachine, key, QLatin1String(name), RegValueType::String, value);
    };
    set("ODBJETFile", dbPath);
    // With the file value alone the settings still describe SQLite, now with the configured path.
    EXPECT_EQ(foundry::installedDatabase().sqlitePath, dbPath);
    set("ConMethod", QStringLiteral("1"));
    set("ODBSQLServer", QStringLiteral("db.example.org:5433"));
    set("ODBSQLDB", QStringLiteral("Gateway"));
    set("ODBSQLUser", QStringLiteral("gw"));
    // The values written since then switch the result to PostgreSQL, and the server text is split
    // at its colon: "db.example.org:5433" gives the host db.example.org and the port 5433.
    const foundry::WizardSettings postgres = foundry::installedDatabase();
    EXPECT_EQ(postgres.engine, foundry::Engine::PostgreSQL);
    EXPECT_EQ(postgres.host, QStringLiteral("db.example.org"));
    EXPECT_EQ(postgres.port, 5433);
    EXPECT_EQ(postgres.databaseName, QStringLiteral("Gateway"));
    EXPECT_EQ(postgres.userName, QStringLiteral("gw"));
    // No password was written, and the settings come back without one.
    EXPECT_EQ(postgres.password, QString());
    // The settings read above prefill this second window, whose server field shows the host
    // without the port.
    WizardWindow w(boxes, prompts, home.path(), postgres);
    w.nextButton()->click();
    w.nextButton()->click();
    EXPECT_TRUE(child<QRadioButton>(w, "optPostgreSQL")->isChecked());
    EXPECT_EQ(child<QLineEdit>(w, "txtServerName")->text(), QStringLiteral("db.example.org"));
    EXPECT_EQ(child<QLineEdit>(w, "txtDatabaseName")->text(), QStringLiteral("Gateway"));
}

} // namespace
} // namespace tessel::test
