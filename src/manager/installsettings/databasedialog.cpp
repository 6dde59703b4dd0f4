/*
 * Shows the database connection settings, lets the operator edit and test them, and stores them.
 * DatabaseSettings is the model between the store and the controls: showValues spreads it over the
 * controls and values() gathers it again, so checking, testing and saving all work on a snapshot
 * of what is on screen. The three method buttons decide which group of fields is enabled. The Test
 * button works on unsaved values, while checkAndSave writes them only after validation and, for a
 * missing database folder, the operator's consent.
 */
#include "manager/installsettings/databasedialog.h"

#include "manager/installsettings/eventfilterreset.h"
#include "ui/busypointer.h"
#include "ui/messageboxes.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tessel::installsettings {

// The remote flag changes the title, hides the encryption option and the restart note, and is
// passed to load, which then leaves a missing file or server name empty.
DatabaseDialog::DatabaseDialog(bool remote, ui::MessageBoxes& boxes, QWidget* parent)
    : SettingsDialog(QStringLiteral("frmConfDB"),
                     QStringLiteral("Database Configuration") + (remote ? QStringLiteral(" (Remote)") : QString()),
                     boxes, parent)
{
    QGridLayout* grid = nullptr;
    auto* top = new QHBoxLayout;
    QGroupBox* methods = frame(QStringLiteral("fraConMethod"), QStringLiteral("Connectivity Method"), grid);
    // The buttons' order must match DatabaseSettings::Method, because a button's index in method_
    // is the stored method number: 0 SQLite, 1 PostgreSQL, 2 ODBC.
    optionButtons(grid, QStringLiteral("optConMethod"),
                  {{"&SQLite", "Choose the SQLite connectivity method. (A database file on this machine)"},
                   {"&PostgreSQL", "Choose the PostgreSQL connectivity method. (A database server)"},
                   {"&ODBC", "ODBC data sources cannot hold the installation's database on this system"}},
                  method_);
    // The slot reads and enables fields that are created further down, so no button may change
    // state before showValues at the end of the constructor. A switch emits toggled from the
    // button going off as well as from the one going on; the repeated run does no harm, as the
    // slot works out everything from the current state.
    for (QRadioButton* button : method_)
        connect(button, &QRadioButton::toggled, this, &DatabaseDialog::enableMethodFields);
    // No program of the system can reach its database through ODBC: a
    // stored choice is shown, but it cannot be chosen again.
    method_[DatabaseSettings::ODBC]->setEnabled(false);
    top->addWidget(methods, 1);
    QGroupBox* options = frame(QStringLiteral("fraOptions"), QStringLiteral("Options"), grid);
    encrypt_ = checkBox(QStringLiteral("chkEncryptTrans"), QStringLiteral("&Encrypt Transaction Log"),
                        QStringLiteral("Encrypt Transaction log user data"));
    grid->addWidget(encrypt_, 0, 0);
    top->addWidget(options);
    body()->addLayout(top);

    QGroupBox* sqlite = frame(QStringLiteral("fraODBJET"), QStringLiteral("SQLite"), grid);
    file_ = textBox(grid, 0, QStringLiteral("txtODBJETFile"), QStringLiteral("Database File:"),
                    QStringLiteral("File location and name of the SQLite database. Eg. /var/lib/tesselserver/TesselServer.db"),
                    sqlite);
    browse_ = new QPushButton(QStringLiteral("&Browse..."), sqlite);
    browse_->setObjectName(QStringLiteral("cmdBrowse"));
    grid->addWidget(browse_, 0, 2);
    connect(browse_, &QPushButton::clicked, this, &DatabaseDialog::browse);
    body()->addWidget(sqlite);

    QGroupBox* pg = frame(QStringLiteral("fraODBSQL"), QStringLiteral("PostgreSQL"), grid);
    server_ = textBox(grid, 0, QStringLiteral("txtODBSQLServer"), QStringLiteral("Server:"),
                      QStringLiteral("Host name or IP address of the PostgreSQL server"), pg);
    port_ = textBox(grid, 1, QStringLiteral("txtODBSQLPort"), QStringLiteral("Port:"),
                    QStringLiteral("Port number of the PostgreSQL server (Default = 5432)"), pg);
    database_ = textBox(grid, 2, QStringLiteral("txtODBSQLDB"), QStringLiteral("Database:"),
                        QStringLiteral("Database name"), pg);
    user_ = textBox(grid, 3, QStringLiteral("txtODBSQLUser"), QStringLiteral("User:"),
                    QStringLiteral("User name for SQL authentication"), pg);
    password_ = textBox(grid, 4, QStringLiteral("txtODBSQLPwd"), QStringLiteral("Password:"),
                        QStringLiteral("Password for SQL authentication"), pg);
    password_->setEchoMode(QLineEdit::Password);
    body()->addWidget(pg);

    QGroupBox* odbc = frame(QStringLiteral("fraODBC"), QStringLiteral("ODBC"), grid);
    dsn_ = textBox(grid, 0, QStringLiteral("txtODBCDSN"), QStringLiteral("DSN:"), QStringLiteral("ODBC Data source name"), odbc);
    odbcUser_ = textBox(grid, 1, QStringLiteral("txtODBCUser"), QStringLiteral("User:"),
                        QStringLiteral("User name for SQL authentication"), odbc);
    odbcPassword_ = textBox(grid, 2, QStringLiteral("txtODBCPwd"), QStringLiteral("Password:"),
                            QStringLiteral("Password for SQL authentication"), odbc);
    odbcPassword_->setEchoMode(QLineEdit::Password);
    body()->addWidget(odbc);

    auto* test = new QPushButton(QStringLiteral("&Test"), this);
    test->setObjectName(QStringLiteral("cmdTest"));
    connect(test, &QPushButton::clicked, this, &DatabaseDialog::clickTest);
    auto* testRow = new QHBoxLayout;
    testRow->addStretch();
    testRow->addWidget(test);
    body()->addLayout(testRow);

    // Hiding the options frame does not lose its value: the check box is still filled by
    // showValues and read by values(), so a remote save writes back the encryption flag that was
    // loaded.
    if (remote) {
        options->hide();
        note()->hide();
    } else {
        note()->setText(restartRouterNote());
    }
    // Comes last because showValues touches nearly every control built above.
    DatabaseSettings s;
    s.load(remote);
    showValues(s);
}

// Fills the controls from the model. The method must be 0 to 2, as it indexes method_ directly.
void DatabaseDialog::showValues(const DatabaseSettings& s)
{
    method_[s.method]->setChecked(true);
    encrypt_->setChecked(s.encryptTrans);
    file_->setText(s.sqliteFile);
    server_->setText(s.pgServer);
    port_->setText(s.pgPort);
    // The timeout has no control; it waits in this member until values() hands it back, so that
    // saving does not replace a stored timeout with the default of 10.
    timeout_ = s.pgTimeout;
    database_->setText(s.pgDatabase);
    user_->setText(s.pgUser);
    password_->setText(s.pgPassword);
    dsn_->setText(s.odbcDsn);
    odbcUser_->setText(s.odbcUser);
    odbcPassword_->setText(s.odbcPassword);
    // Called directly because setChecked emits toggled only when a button's state changes; the
    // fields must match the method in either case.
    enableMethodFields();
}

DatabaseSettings DatabaseDialog::values() const
{
    DatabaseSettings s;
    // If no button is checked, the method stays at the model's default, SQLite.
    for (int i = 0; i < 3; ++i)
        if (method_[i]->isChecked())
            s.method = i;
    s.encryptTrans = encrypt_->isChecked();
    s.sqliteFile = file_->text();
    s.pgServer = server_->text();
    s.pgPort = port_->text();
    s.pgTimeout = timeout_;
    s.pgDatabase = database_->text();
    s.pgUser = user_->text();
    s.pgPassword = password_->text();
    s.odbcDsn = dsn_->text();
    s.odbcUser = odbcUser_->text();
    s.odbcPassword = odbcPassword_->text();
    return s;
}

// Enables the chosen method's fields and disables the others. With PostgreSQL chosen, the five
// server boxes are open while the file, Browse and ODBC fields are closed. Disabled boxes keep
// their text, and values() still reads it, so switching methods loses no entries.
void DatabaseDialog::enableMethodFields()
{
    const DatabaseSettings s = values();
    for (QWidget* w : {static_cast<QWidget*>(file_), static_cast<QWidget*>(browse_)})
        w->setEnabled(s.method == DatabaseSettings::SQLite);
    for (QLineEdit* box : {server_, port_, database_, user_, password_})
        box->setEnabled(s.method == DatabaseSettings::PostgreSQL);
    for (QLineEdit* box : {dsn_, odbcUser_, odbcPassword_})
        box->setEnabled(s.method == DatabaseSettings::ODBC);
}

// Returns nullopt once the values are stored and a Refusal when they are not. Validation comes
// first, so the folder question is asked only about entries that passed it, and nothing is written
// before both steps are done.
Check DatabaseDialog::checkAndSave()
{
    const DatabaseSettings s = values();
    if (Check refusal = s.validate())
        return refusal;
    // Every program connects with what is stored here: a file that cannot
    // be there stops them all, so it is stored only when the operator says so.
    if (const QString folder = s.missingFolder(); !folder.isEmpty()
        && boxes().show(this, ui::BoxIcon::Exclamation, QStringLiteral("The database folder does not exist"),
                        QStringLiteral("The folder %1 does not exist, so no program can open or create the "
                                       "database file %2 there: the Router and its services stop until the "
                                       "database can be reached.\r\n\r\nStore this database file all the same?")
                            .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(s.sqliteFile)),
                        ui::BoxButtons::YesNoDefaultNo)
               != ui::BoxAnswer::Yes) {
        // The empty Refusal below names no field, so the focus is set here, with the file name
        // selected for retyping. Every answer but Yes ends up here.
        file_->setFocus();
        file_->selectAll();
        return Refusal{}; // nothing more to say
    }
    s.save();
    // Runs after each successful save, even when the connection values are the same as before.
    resetEventLogFilter();
    return std::nullopt;
}

// Tests what is on screen without storing it. The fields go through the same validation as on
// saving, so a bad port, for example, is refused before a connection is tried.
void DatabaseDialog::clickTest()
{
    const DatabaseSettings s = values();
    if (const Check refusal = s.validate()) {
        refuse(*refusal);
        return;
    }
    // Declared outside the block so that the result outlives the busy pointer, which is gone
    // before the message box opens and waits for the operator.
    DatabaseSettings::TestResult result;
    {
        const ui::BusyPointer busy;
        result = s.testConnection();
    }
    boxes().show(this, result.succeeded ? ui::BoxIcon::Information : ui::BoxIcon::Critical, result.title, result.text);
}

// Starts in the folder of the file now entered, so /var/lib/tesselserver/TesselServer.db opens
// /var/lib/tesselserver. The dialog picks existing files only; the name of a new database has to
// be typed into the box. Cancelling gives an empty string and leaves the box as it was.
void DatabaseDialog::browse()
{
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Select an SQLite database file..."), QFileInfo(file_->text()).absolutePath(),
        QStringLiteral("Database files (*.db);;All files (*)"));
    if (!chosen.isEmpty())
        file_->setText(chosen);
}

} // namespace tessel::installsettings
