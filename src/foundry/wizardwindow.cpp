/*
 * Leads an administrator through choosing a database engine, a connection and an SQL batch file,
 * then runs that batch. showPage() discards the current page and builds the next, so onNext() and
 * onBack() copy what must outlive a page into settings_ first. Page 5 loads the batch text into
 * settings_; page 6 is laid out by buildRun() and then driven by executeBatch(), which hands the
 * settings and a session to a BatchRun. The run gets a callback that processes window events, so
 * Cancel can arrive meanwhile; running_, finished_ and run_ tell the button handlers what is
 * allowed at that point.
 */
#include "foundry/wizardwindow.h"

#include "foundry/batchrun.h"
#include "foundry/session.h"
#include "foundry/wizardsteps.h"
#include "platform/home/installhome.h"
#include "ui/dialogkeys.h"
#include "ui/product.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSysInfo>
#include <QVBoxLayout>

namespace tessel::foundry {

namespace {

QLabel* wrapped(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The object name is what field() later finds the button by, and the id must equal the number of
// the enum value it stands for, because the builders check the current choice by that number.
QRadioButton* option(const QString& text, const char* name, QButtonGroup* group, int id, QWidget* parent)
{
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(QLatin1String(name));
    group->addButton(button, id);
    return button;
}

QLineEdit* box(const QString& text, const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    // With the cursor at the end, a path too long for the box shows its file name rather than its
    // first folders.
    edit->setCursorPosition(int(text.size()));
    return edit;
}

} // namespace

WizardWindow::WizardWindow(ui::MessageBoxes& boxes, WizardPrompts& prompts, QString installFolder,
                           WizardSettings initial, QWidget* parent)
    : QDialog(parent), boxes_(boxes), prompts_(prompts), installFolder_(std::move(installFolder)),
      settings_(std::move(initial))
{
    setWindowTitle(QStringLiteral("%1 SQL Database Wizard. Version: %2").arg(ui::productName(), ui::programVersion()));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    // Never smaller than the page in it: the connection page's fields keep
    // their height, and every page its text.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setContentsMargins(0, 0, 0, 8);
    auto* header = new QFrame(this);
    // Without this the frame would not paint its own background, and the white palette below would
    // have no effect.
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    header->setPalette(white);
    auto* headerLayout = new QVBoxLayout(header);
    title_ = new QLabel(QStringLiteral("Welcome"), header);
    title_->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    headerLine_ = new QLabel(header);
    headerLine_->setObjectName(QStringLiteral("lblHeaderLine"));
    headerLayout->addWidget(title_);
    headerLayout->addWidget(headerLine_);
    layout->addWidget(header);

    // Holds the one page widget. The header above and the buttons below stay for the window's
    // whole life, while showPage() swaps what is in here.
    contentHolder_ = new QVBoxLayout;
    contentHolder_->setContentsMargins(16, 8, 16, 8);
    layout->addLayout(contentHolder_, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 0);
    auto* brand = new QLabel(QStringLiteral("Quillon Installation Wizard."), this);
    brand->setObjectName(QStringLiteral("lblQuillon"));
    buttons->addWidget(brand);
    buttons->addStretch();
    back_ = new QPushButton(QStringLiteral("< &Back"), this);
    next_ = new QPushButton(QStringLiteral("&Next >"), this);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    next_->setDefault(true);
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    connect(back_, &QPushButton::clicked, this, [this] { onBack(); });
    connect(next_, &QPushButton::clicked, this, [this] { onNext(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { onCancel(); });
    // Comes after the labels, the buttons and contentHolder_ exist, since showPage() uses them
    // without testing for null.
    showPage(1);
    resize(640, 460);
}

QString WizardWindow::pageTitle() const { return title_->text(); }

// Looks a widget up by type and object name in the current page only. It gives null for a name
// that belongs to another page, and the callers use the result unchecked, so ask only for fields
// of the page now shown.
template <typename T> T* WizardWindow::field(const char* name) const
{
    return content_ ? content_->findChild<T*>(QLatin1String(name)) : nullptr;
}

void WizardWindow::showPage(int page)
{
    if (content_) {
        contentHolder_->removeWidget(content_);
        // Deletes the page's fields, button groups and their connections with it. Pointers from
        // field() are invalid from here on, and edits not yet copied to settings_ are gone.
        delete content_;
    }
    content_ = new QWidget(this);
    contentHolder_->addWidget(content_);
    page_ = page;
    title_->setText(page == 1 ? QStringLiteral("Welcome") : QStringLiteral("Step %1 of 6").arg(page));
    // The buttons get their usual state before the page is built, so that a builder can override
    // it: buildLoading() disables Next after a failed load, and buildRun() disables Back and Next.
    // Setting them after the switch would undo that. It also restores the Next text and the Cancel
    // button that a finished run changed.
    back_->setEnabled(page > 1);
    next_->setEnabled(true);
    next_->setText(QStringLiteral("&Next >"));
    cancel_->setEnabled(true);
    switch (page) {
    case 1: buildWelcome(); break;
    case 2: buildOptions(); break;
    case 3: buildConnection(); break;
    case 4: buildBatchFile(); break;
    case 5: buildLoading(); break;
    default: buildRun(); break;
    }
    // Typing goes into the page's first field, once the page shows; Enter there is Next.
    QMetaObject::invokeMethod(content_, [page = content_] {
        if (QWidget* first = ui::firstField(page))
            first->setFocus();
    }, Qt::QueuedConnection);
}

void WizardWindow::buildWelcome()
{
    headerLine_->setText(QStringLiteral("Please read and understand each screen before proceeding."));
    auto* layout = new QVBoxLayout(content_);
    layout->addWidget(wrapped(QStringLiteral(
        "The Tessel:Server SQL Database Wizard enables you to create and initialise a new SQLite or PostgreSQL "
        "database for use "
        "with the Tessel:Server SMS Gateway. It also provides you with the ability to load and execute update "
        "scripts."), content_));
    layout->addWidget(wrapped(QStringLiteral("NOTE: If you are updating an existing database then please make sure "
                                             "Tessel:Server is shutdown."), content_));
    layout->addWidget(wrapped(QStringLiteral("Click 'Next' to start the installation or 'Cancel' to exit."), content_));
    layout->addStretch();
}

void WizardWindow::buildOptions()
{
    headerLine_->setText(QStringLiteral("Wizard options."));
    auto* layout = new QVBoxLayout(content_);
    layout->addWidget(new QLabel(QStringLiteral("Please select from the following options:"), content_));
    auto* group = new QButtonGroup(content_);
    group->setObjectName(QStringLiteral("optOptions"));
    layout->addWidget(option(QStringLiteral("C&reate a new database"), "optCreate", group, 0, content_));
    layout->addWidget(option(QStringLiteral("&Update an existing database"), "optUpdate", group, 1, content_));
    // Mode values double as button ids: Create is 0 and Update is 1, so a wizard that comes back
    // here after choosing Update checks button 1.
    group->button(int(settings_.mode))->setChecked(true);
    layout->addStretch();
}

void WizardWindow::buildConnection()
{
    headerLine_->setText(QStringLiteral("Connect to SQLite or PostgreSQL."));
    auto* layout = new QVBoxLayout(content_);
    layout->addWidget(new QLabel(QStringLiteral("Please enter your database settings:"), content_));
    auto* group = new QButtonGroup(content_);
    group->setObjectName(QStringLiteral("optEngine"));
    auto* engines = new QHBoxLayout;
    engines->addWidget(option(QStringLiteral("S&QLite database file"), "optSQLite", group, 0, content_));
    engines->addWidget(option(QStringLiteral("&PostgreSQL server"), "optPostgreSQL", group, 1, content_));
    layout->addLayout(engines);
    group->button(int(settings_.engine))->setChecked(true);

    auto* form = new QFormLayout;
    // The fallbacks for file, server and user are only offered in the boxes. They enter settings_
    // when Next passes the connection test, not by showing the page.
    const QString file = settings_.sqlitePath.isEmpty() ? home::databasePath() : settings_.sqlitePath;
    form->addRow(QStringLiteral("Database file:"), box(file, "txtDatabaseFile", content_));
    const QString server = settings_.host.isEmpty() ? QSysInfo::machineHostName() : settings_.host;
    form->addRow(QStringLiteral("Server Name:"), box(server, "txtServerName", content_));
    auto* port = new QSpinBox(content_);
    port->setObjectName(QStringLiteral("txtPort"));
    // The range has to come before the value: a new spin box ends at 99, so setting 5432 first
    // would be cut down to 99.
    port->setRange(1, 65535);
    port->setValue(settings_.port);
    form->addRow(QStringLiteral("Port:"), port);
    form->addRow(QStringLiteral("Database:"), box(settings_.databaseName, "txtDatabaseName", content_));
    const QString user = settings_.userName.isEmpty() ? QStringLiteral("postgres") : settings_.userName;
    form->addRow(QStringLiteral("User Name:"), box(user, "txtUserName", content_));
    QLineEdit* password = box(settings_.password, "txtPassword", content_);
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), password);
    layout->addLayout(form);
    auto* test = new QPushButton(QStringLiteral("&Test"), content_);
    test->setObjectName(QStringLiteral("cmdTest"));
    layout->addWidget(test, 0, Qt::AlignRight);
    layout->addStretch();
    connect(test, &QPushButton::clicked, this, [this] { testConnection(false); });
    // idClicked comes from a user's click, not from the setChecked() above, so the boxes need the
    // direct call below for their first state.
    connect(group, &QButtonGroup::idClicked, this, [this] { enableConnectionBoxes(); });
    enableConnectionBoxes();
}

// Enables the boxes of the checked engine and disables the other's. Disabled boxes keep their
// text, so switching engines back and forth loses nothing typed.
void WizardWindow::enableConnectionBoxes()
{
    const bool sqlite = field<QRadioButton>("optSQLite")->isChecked();
    field<QLineEdit>("txtDatabaseFile")->setEnabled(sqlite);
    for (const char* name : {"txtServerName", "txtDatabaseName", "txtUserName", "txtPassword"})
        field<QLineEdit>(name)->setEnabled(!sqlite);
    field<QSpinBox>("txtPort")->setEnabled(!sqlite);
}

// Starts from settings_ so that the mode and batch file carry over, and reads disabled boxes too,
// which keeps the values of the engine not chosen. Being a copy, it lets the Test button try the
// values without storing them.
WizardSettings WizardWindow::connectionFromPage() const
{
    WizardSettings s = settings_;
    s.engine = field<QRadioButton>("optSQLite")->isChecked() ? Engine::SQLite : Engine::PostgreSQL;
    s.sqlitePath = field<QLineEdit>("txtDatabaseFile")->text();
    s.host = field<QLineEdit>("txtServerName")->text();
    s.port = field<QSpinBox>("txtPort")->value();
    s.databaseName = field<QLineEdit>("txtDatabaseName")->text();
    s.userName = field<QLineEdit>("txtUserName")->text();
    s.password = field<QLineEdit>("txtPassword")->text();
    return s;
}

// Silent mutes only the success message. A failure is shown in either case, so onNext() can simply
// stay on the page when this returns false.
bool WizardWindow::testConnection(bool silent)
{
    const LinkTestResult result = testDataLink(connectionFromPage());
    if (!result.ok)
        boxes_.show(this, ui::BoxIcon::Critical, result.title, result.text);
    else if (!silent)
        boxes_.show(this, ui::BoxIcon::Information, result.title, result.text);
    return result.ok;
}

void WizardWindow::buildBatchFile()
{
    headerLine_->setText(QStringLiteral("Batch file selection."));
    auto* layout = new QVBoxLayout(content_);
    layout->addWidget(new QLabel(QStringLiteral("The following batch file will be used  for execution:"), content_));
    auto* row = new QHBoxLayout;
    // A path accepted earlier wins over the default, so coming back to this page offers the file
    // used before. Otherwise the default follows the mode and engine chosen on pages 2 and 3.
    const QString path = settings_.batchFilePath.isEmpty()
                             ? defaultBatchFile(installFolder_, settings_.mode, settings_.engine)
                             : settings_.batchFilePath;
    QLineEdit* fileName = box(path, "txtFileName", content_);
    row->addWidget(fileName, 1);
    auto* change = new QPushButton(QStringLiteral("Ch&ange"), content_);
    change->setObjectName(QStringLiteral("cmdChange"));
    row->addWidget(change);
    layout->addLayout(row);
    layout->addStretch();
    connect(change, &QPushButton::clicked, this, [this, fileName] {
        // Cancelling the picker returns nothing and leaves the box as it was. A chosen path stays
        // in the box only; onNext() stores it.
        if (const auto chosen = prompts_.chooseBatchFile(this, fileName->text())) {
            fileName->setText(*chosen);
            fileName->setCursorPosition(int(chosen->size()));
        }
    });
}

void WizardWindow::buildLoading()
{
    headerLine_->setText(QStringLiteral("Batch file loading."));
    auto* layout = new QVBoxLayout(content_);
    auto* info1 = new QLabel(content_);
    info1->setObjectName(QStringLiteral("lblInfo1"));
    auto* info2 = wrapped(QString(), content_);
    info2->setObjectName(QStringLiteral("lblInfo2"));
    layout->addWidget(info1);
    layout->addWidget(info2);
    layout->addStretch();
    // Loading is part of building the page, so going Back and then Next reads the file afresh and
    // picks up changes made to it in between.
    const BatchFileLoad load = loadBatchFile(settings_.batchFilePath);
    if (load.ok) {
        settings_.batchText = load.text;
        info1->setText(QStringLiteral("The batch file loaded succesfully."));
        info2->setText(QStringLiteral("Click Next to begin script execution."));
    } else {
        info1->setText(QStringLiteral("Error attempting to load the batch file:"));
        info2->setText(load.error);
        info2->setStyleSheet(QStringLiteral("color: red"));
        // Keeps a run from starting without its batch text. Back stays enabled, so another file
        // can be chosen.
        next_->setEnabled(false);
    }
}

void WizardWindow::buildRun()
{
    headerLine_->setText(QStringLiteral("Batch file execution."));
    auto* layout = new QVBoxLayout(content_);
    layout->addWidget(new QLabel(QStringLiteral("Executing batch file: ") + QFileInfo(settings_.batchFilePath).fileName(),
                                 content_));
    auto* list = new QListWidget(content_);
    list->setObjectName(QStringLiteral("lstResults"));
    layout->addWidget(list, 1);
    auto* showErrors = new QPushButton(QStringLiteral("&Show Errors"), content_);
    showErrors->setObjectName(QStringLiteral("cmdShowErrors"));
    showErrors->hide();
    layout->addWidget(showErrors, 0, Qt::AlignRight);
    back_->setEnabled(false);
    next_->setEnabled(false);
    // Set here, before executeBatch() starts, so that Cancel already means stopping the run and
    // not leaving the wizard. Only executeBatch() clears it, so building this page must be
    // followed by that call, or Back and Next stay disabled.
    running_ = true;
    finished_ = false;
}

// Runs the loaded batch to its end before returning. It relies on buildRun() having made the list
// and on Back and Next being disabled: a page change during the run would delete the list that the
// progress callback writes to.
void WizardWindow::executeBatch()
{
    auto* list = field<QListWidget>("lstResults");
    const auto session = openSession(settings_);
    if (settings_.mode == WizardMode::Create) {
        bool present = false;
        // An empty result means the check itself worked. If it failed, no name is asked for here
        // and the run goes ahead without one.
        if (!session->exists(present) && present) {
            const auto typed = prompts_.typeText(
                this, QStringLiteral("Please Confirm"),
                QStringLiteral("The %1 exists already. Creating a new one drops it with everything it holds.\n"
                               "Type the name %2 to drop it:")
                    .arg(settings_.describe(), settings_.targetName()));
            // The run compares this with targetName(): for the SQLite file /data/sms.db the name
            // to type is sms.db, not the path. Cancelling the prompt stores an empty string and
            // does not by itself stop the run.
            settings_.confirmedName = typed.value_or(QString());
        }
    }
    // With append set, text extends the last row, otherwise it starts a new one: "A" followed by
    // an appended "B" leaves the single row "AB". An append to an empty list adds a row, as there
    // is none to extend. Selecting the last row keeps the newest progress in view.
    BatchRun run(settings_, *session, [list](const QString& text, bool append) {
        if (append && list->count() > 0)
            list->item(list->count() - 1)->setText(list->item(list->count() - 1)->text() + text);
        else
            list->addItem(text);
        list->setCurrentRow(list->count() - 1);
    }, [] { QCoreApplication::processEvents(); });
    // Points at a local object, so it is set only around execute() and must be null again before
    // this function returns. onCancel() reaches the run through it.
    run_ = &run;
    run.execute();
    run_ = nullptr;
    // Batch text and confirmation serve one run only. A further run passes page 5, which loads the
    // text again, and a drop has to be confirmed anew.
    settings_.batchText.clear();
    settings_.confirmedName.clear();
    running_ = false;
    finished_ = true;
    const QString errors = run.errorText();
    if (!errors.isEmpty()) {
        auto* showErrors = field<QPushButton>("cmdShowErrors");
        showErrors->show();
        // Captures the text by value, because the run that produced it ends with this function
        // while the button lives on with the page.
        connect(showErrors, &QPushButton::clicked, this, [this, errors] { prompts_.showErrors(this, errors); });
        prompts_.showErrors(this, errors);
    }
    // Also turns off Esc and the window's close button, since reject() tests this button. From
    // here the way out is Finish, or Back for another run.
    cancel_->setEnabled(false);
    back_->setEnabled(true);
    next_->setText(QStringLiteral("&Finish"));
    // Must precede setFocus(), because a disabled button cannot take the focus.
    next_->setEnabled(true);
    next_->setFocus();
}

void WizardWindow::onNext()
{
    switch (page_) {
    case 1:
        showPage(2);
        break;
    case 2:
        if (field<QRadioButton>("optUpdate")->isChecked()) {
            const auto answer = boxes_.show(
                this, ui::BoxIcon::Exclamation, QStringLiteral("Important"),
                QStringLiteral("Please make sure you have backed up the existing Tessel:Server database as \n"
                               "certain configuration data may be overwritten.\n\nDo you wish to continue?"),
                ui::BoxButtons::OkCancel);
            // Declining leaves the page and the stored mode untouched.
            if (answer != ui::BoxAnswer::Ok)
                return;
            settings_.mode = WizardMode::Update;
        } else {
            settings_.mode = WizardMode::Create;
        }
        showPage(3);
        break;
    case 3:
        // The values are stored only after the test passes, so settings_ never takes over a
        // connection from this page that could not be reached.
        if (!testConnection(true))
            return;
        settings_ = connectionFromPage();
        showPage(4);
        break;
    case 4: {
        QLineEdit* fileName = field<QLineEdit>("txtFileName");
        if (fileName->text().isEmpty()) {
            boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("Invalid entry"),
                        QStringLiteral("Please enter a valid path and file name"));
            fileName->setFocus();
            return;
        }
        settings_.batchFilePath = fileName->text();
        showPage(5);
        break;
    }
    case 5:
        // The page has to exist before the run starts, as executeBatch() looks up its list by
        // name.
        showPage(6);
        executeBatch();
        break;
    default:
        // Next is disabled during a run; this test also keeps any other call from closing the
        // window before the run is over.
        if (finished_)
            accept();
        break;
    }
}

void WizardWindow::onBack()
{
    switch (page_) {
    case 3:
        // Only the engine is kept when leaving backwards. The other boxes are read on Next, after
        // a passed test.
        settings_.engine = field<QRadioButton>("optSQLite")->isChecked() ? Engine::SQLite : Engine::PostgreSQL;
        showPage(2);
        break;
    case 6:
        if (finished_)
            showPage(4);
        break;
    default:
        if (page_ > 1)
            showPage(page_ - 1);
        break;
    }
}

// Means two things: during a run it asks whether to stop the batch, otherwise whether to leave the
// wizard. Stopping is only a request to the run; the window stays open and executeBatch() finishes
// in its usual way.
void WizardWindow::onCancel()
{
    if (running_) {
        if (boxes_.show(this, ui::BoxIcon::Question, QStringLiteral("Please Confirm"),
                        QStringLiteral("Are you sure you want to cancel this operation?"), ui::BoxButtons::YesNo)
                == ui::BoxAnswer::Yes
            && run_)
            run_->requestCancel();
        return;
    }
    if (page_ == 6)
        return;
    if (boxes_.show(this, ui::BoxIcon::Question, QStringLiteral("Please Confirm"),
                    QStringLiteral("Are you sure you want to exit this application?"), ui::BoxButtons::YesNo)
        == ui::BoxAnswer::Yes)
        QDialog::reject();
}

// QDialog sends Esc and the title bar's close button here. Both get the same questions as the
// Cancel button, and do nothing while that button is disabled.
void WizardWindow::reject()
{
    if (cancel_->isEnabled())
        onCancel();
}

} // namespace tessel::foundry
