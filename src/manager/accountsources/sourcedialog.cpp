/*
 * Builds the three account-source dialogs, each a set of controls over a form object that loads,
 * checks, tests and saves the settings. Each constructor loads form_ first, creates the controls
 * and copies the form into them; readScreen copies the controls back before a test or a save. The
 * passwords take another path: signals write them into the form as the user types, so readScreen
 * leaves them out. SourceDialog adds the Test button and the password boxes common to all three,
 * and registerDialogs makes the dialogs available by name.
 */
#include "manager/accountsources/sourcedialog.h"

#include "ui/busypointer.h"
#include "ui/dialogregistry.h"
#include "ui/messageboxes.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tessel::accountsources {

SourceDialog::SourceDialog(const QString& id, const QString& caption, ui::MessageBoxes& boxes, QWidget* parent)
    : SettingsDialog(id, caption, boxes, parent)
{
    note()->hide();
    // The button box is found by its type, so the base constructor must have created it already.
    // ActionRole keeps a click on Test from accepting or rejecting the dialog.
    auto* buttons = findChild<QDialogButtonBox*>();
    test_ = buttons->addButton(QStringLiteral("&Test"), QDialogButtonBox::ActionRole);
    test_->setObjectName(QStringLiteral("cmdTest"));
    connect(test_, &QPushButton::clicked, this, &SourceDialog::clickTest);
}

void SourceDialog::clickTest()
{
    // Validation also copies the controls into the form, so the test that follows runs on the
    // values on screen, not the saved ones. Nothing is saved here.
    if (const Check refusal = validateScreen()) {
        refuse(*refusal);
        return;
    }
    std::optional<QString> failure;
    {
        // The busy pointer lasts for this block only, so it is gone before the result box opens.
        const ui::BusyPointer busy;
        failure = testScreen();
    }
    if (failure)
        boxes().show(this, ui::BoxIcon::Critical, kTestFailedTitle, failureText(*failure));
    else
        boxes().show(this, ui::BoxIcon::Information, QGuiApplication::applicationDisplayName(), kTestSucceededText);
}

void SourceDialog::passwordBoxes(QGridLayout* grid, int row, PasswordBoxes& passwords, QWidget* parent)
{
    password_ = textBox(grid, row, QStringLiteral("txtPassword"), QStringLiteral("Password:"),
                        QStringLiteral("Password"), parent);
    confirm_ = textBox(grid, row + 1, QStringLiteral("txtConfirmPassword"), QStringLiteral("Confirm Password:"),
                       QStringLiteral("Confirm password"), parent);
    for (QLineEdit* box : {password_, confirm_}) {
        box->setEchoMode(QLineEdit::Password);
        box->installEventFilter(this);
    }
    // The boxes are filled before the signals are connected, so loading the stored text does not
    // count as an edit.
    password_->setText(passwords.password);
    confirm_->setText(passwords.confirm);
    // PASSWORDS is captured by reference and written on every change of text, so it must stay
    // valid while the boxes can be edited; the dialogs pass the passwords member of their own
    // form_.
    connect(password_, &QLineEdit::textChanged, this, [&passwords](const QString& text) { passwords.edited(text); });
    connect(confirm_, &QLineEdit::textChanged, this, [&passwords](const QString& text) { passwords.confirm = text; });
}

bool SourceDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A password box selects its whole text when it gets the focus, after
    // the click that gave it has placed the caret.
    if (event->type() == QEvent::FocusIn && (watched == password_ || watched == confirm_))
        QTimer::singleShot(0, static_cast<QLineEdit*>(watched), &QLineEdit::selectAll);
    return SettingsDialog::eventFilter(watched, event);
}

Exchange2000Dialog::Exchange2000Dialog(ui::MessageBoxes& boxes, QWidget* parent)
    : FormDialog(QStringLiteral("frmAcctEX2K"), QStringLiteral("LDAP Directory with Containers Connector Properties"), boxes,
                   parent)
{
    form_.load();
    QGridLayout* grid = nullptr;
    QGroupBox* ldap = frame(QStringLiteral("fraLDAP"), QStringLiteral("LDAP Settings"), grid);
    server_ = textBox(grid, 0, QStringLiteral("txtADServer"), QStringLiteral("LDAP Server:"),
                      QStringLiteral("Host name or IP address of the LDAP server"), ldap);
    path_ = textBox(grid, 1, QStringLiteral("txtADsPath"), QStringLiteral("ADs Path:"),
                    QStringLiteral("Valid LDAP path. I.e. ' DC=xxx, DC=xxx'"), ldap);
    body()->addWidget(ldap);

    QGroupBox* auth = frame(QStringLiteral("fraAuthentication"), QStringLiteral("Authentication"), grid);
    user_ = textBox(grid, 0, QStringLiteral("txtUserName"), QStringLiteral("User Name:"),
                    QStringLiteral("Format: Domain Name\\User Name or username@domainname"), auth);
    body()->addWidget(auth);

    // Builds one user group: it stores the two option buttons in the caller's array and returns
    // the container box, placed in row 1. It works on a grid of its own, so GRID still belongs to
    // the authentication group afterwards.
    const auto containerFrame = [&](const QString& name, const QString& caption, const QString& option,
                                    std::initializer_list<Choice> choices, QRadioButton** buttons,
                                    const QString& box, const QString& tip) {
        QGridLayout* inner = nullptr;
        QGroupBox* group = frame(name, caption, inner);
        optionButtons(inner, option, choices, buttons);
        QLineEdit* container = textBox(inner, 1, box, QStringLiteral("Container Name:"), tip, group);
        body()->addWidget(group);
        return container;
    };
    exContainer_ = containerFrame(
        QStringLiteral("fraExUsers"), QStringLiteral("E-mail Users:"), QStringLiteral("optExUserContType"),
        {{"&Entire Organisation", "Include e-mail users from the entire directory"},
         {"&Specified Container", "Use a specific container for e-mail users. This can be any valid CN or OU."}},
        exUsers_, QStringLiteral("txtContExUsers"), QStringLiteral("E-mail users container"));
    smsContainer_ = containerFrame(
        QStringLiteral("fraSMSUsers"), QStringLiteral("SMS Users"), QStringLiteral("optSMSUserContType"),
        {{"E&ntire Organisation", "Include SMS users (Contacts) from the entire directory"},
         {"S&pecified Container", "Use a specific container for SMS users (Contacts). This can be any valid OU."}},
        smsUsers_, QStringLiteral("txtContSMSUsers"), QStringLiteral("SMS users container"));

    server_->setText(form_.server);
    path_->setText(form_.adsPath);
    user_->setText(form_.userName);
    exContainer_->setText(form_.exUsersContainer);
    smsContainer_->setText(form_.smsUsersContainer);
    // The type doubles as the array index, so the form has to hold 0 (entire organisation) or 1
    // (specified container).
    exUsers_[form_.exUsersContType]->setChecked(true);
    smsUsers_[form_.smsUsersContType]->setChecked(true);
    // The buttons were checked before their signals were connected, so the starting state is set
    // by hand. With type 0 the box starts disabled; with type 1 it can be edited at once.
    exContainer_->setEnabled(form_.exUsersContType == 1);
    smsContainer_->setEnabled(form_.smsUsersContType == 1);
    connect(exUsers_[1], &QRadioButton::toggled, exContainer_, &QLineEdit::setEnabled);
    connect(smsUsers_[1], &QRadioButton::toggled, smsContainer_, &QLineEdit::setEnabled);
    passwordBoxes(static_cast<QGridLayout*>(auth->layout()), 1, form_.passwords, auth);
}

void Exchange2000Dialog::readScreen()
{
    form_.server = server_->text();
    form_.adsPath = path_->text();
    form_.exUsersContType = exUsers_[1]->isChecked() ? 1 : 0;
    // The container name is read even when its box is disabled, so it stays with the form if the
    // user switches to the entire organisation and later back.
    form_.exUsersContainer = exContainer_->text();
    form_.smsUsersContType = smsUsers_[1]->isChecked() ? 1 : 0;
    form_.smsUsersContainer = smsContainer_->text();
    form_.userName = user_->text();
}

Exchange55Dialog::Exchange55Dialog(ui::MessageBoxes& boxes, QWidget* parent)
    : FormDialog(QStringLiteral("frmAcctEX55"), QStringLiteral("LDAP Directory Connector Properties"), boxes, parent)
{
    form_.load();
    QGridLayout* grid = nullptr;
    QGroupBox* settings = frame(QStringLiteral("fraSettings"), QStringLiteral("Settings"), grid);
    server_ = textBox(grid, 0, QStringLiteral("txtServerName"), QStringLiteral("LDAP Server:"),
                      QStringLiteral("Host name or IP address of the LDAP server"), settings);
    body()->addWidget(settings);

    QGroupBox* credentials = frame(QStringLiteral("fraCredentials"), QStringLiteral("Credentials"), grid);
    optionButtons(grid, QStringLiteral("optAuthOption"),
                  {{"&Anonymous", "Choose the Anonymous access method"},
                   {"A&uthenticated", "Choose the Athenticated access method"}},
                  access_);
    user_ = textBox(grid, 1, QStringLiteral("txtUserName"), QStringLiteral("User Name:"), QStringLiteral("User Name"),
                    credentials);
    // These boxes have to exist before enableCredentials runs below, because it reaches them
    // through password() and confirmation(), which are null until then.
    passwordBoxes(grid, 2, form_.passwords, credentials);
    body()->addWidget(credentials);

    server_->setText(form_.server);
    user_->setText(form_.userName);
    // False picks index 0, Anonymous, and true index 1, Authenticated. The direct call below sets
    // the boxes to match, since the signal is connected only afterwards.
    access_[form_.authenticated ? 1 : 0]->setChecked(true);
    enableCredentials();
    connect(access_[1], &QRadioButton::toggled, this, &Exchange55Dialog::enableCredentials);
}

void Exchange55Dialog::enableCredentials()
{
    // Anonymous access disables the three boxes but does not clear them, so their text is still
    // there when Authenticated is chosen again, and readScreen stores the user name either way.
    const bool on = access_[1]->isChecked();
    for (QLineEdit* box : {user_, password(), confirmation()})
        box->setEnabled(on);
}

void Exchange55Dialog::readScreen()
{
    form_.server = server_->text();
    form_.authenticated = access_[1]->isChecked();
    form_.userName = user_->text();
}

NotesDialog::NotesDialog(ui::MessageBoxes& boxes, QWidget* parent)
    : FormDialog(QStringLiteral("frmAcctNotes"), QStringLiteral("ODBC Data Source Connector Properties"), boxes,
                   parent)
{
    form_.load();
    QGridLayout* grid = nullptr;
    QGroupBox* version = frame(QStringLiteral("fraVersion"), QStringLiteral("Domino Version"), grid);
    // Both buttons have the group box as parent, which makes Qt treat them as exclusive;
    // readScreen therefore asks only r4_.
    r5_ = new QRadioButton(QStringLiteral("R&5/R6"), version);
    r5_->setObjectName(QStringLiteral("optVerR5"));
    r5_->setToolTip(QStringLiteral("Choose Domino Release 5.x/6.x"));
    r4_ = new QRadioButton(QStringLiteral("R&4"), version);
    r4_->setObjectName(QStringLiteral("optVerR4"));
    r4_->setToolTip(QStringLiteral("Choose Domino Release 4.x"));
    grid->addWidget(r5_, 0, 0);
    grid->addWidget(r4_, 0, 1);
    body()->addWidget(version);

    QGroupBox* book = frame(QStringLiteral("fraPublicAddressBook"), QStringLiteral("Public Address Book"), grid);
    emailSource_ = textBox(grid, 0, QStringLiteral("txtLNEmailODBC"), QStringLiteral("ODBC DSN:"),
                           QStringLiteral("ODBC data source name for Gateway users"), book);
    emailView_ = textBox(grid, 1, QStringLiteral("txtLNEmailView"), QStringLiteral("View:"),
                         QStringLiteral("View to query. Default = 'Person'"), book);
    location_ = textBox(grid, 2, QStringLiteral("txtLocationFilter"), QStringLiteral("Location Filter:"),
                        QStringLiteral("Keyword filter to apply to the 'Location' field"), book);
    // The location filter is hidden here and the SMS group further down, yet both are filled from
    // the form and read back by readScreen, so their values pass through the dialog instead of
    // being lost.
    location_->setVisible(false);
    // textBox returns only the edit box, so its label is fetched from column 0 of the same row;
    // left visible, it would stand beside an empty space.
    if (QLayoutItem* label = grid->itemAtPosition(2, 0); label && label->widget())
        label->widget()->setVisible(false);
    body()->addWidget(book);

    QGroupBox* sms = frame(QStringLiteral("fraSMSAddressBook"), QStringLiteral("SMS Address Book"), grid);
    smsSource_ = textBox(grid, 0, QStringLiteral("txtLNSMSODBC"), QStringLiteral("ODBC DSN:"),
                         QStringLiteral("ODBC data source name for SMS users"), sms);
    smsView_ = textBox(grid, 1, QStringLiteral("txtLNSMSView"), QStringLiteral("View:"),
                       QStringLiteral("View to query. Default = 'Person'"), sms);
    sms->setVisible(false);
    body()->addWidget(sms);

    (form_.releaseR4 ? r4_ : r5_)->setChecked(true);
    emailSource_->setText(form_.emailDataSource);
    emailView_->setText(form_.emailView);
    smsSource_->setText(form_.smsDataSource);
    smsView_->setText(form_.smsView);
    location_->setText(form_.locationFilter);
}

void NotesDialog::readScreen()
{
    form_.releaseR4 = r4_->isChecked();
    form_.emailDataSource = emailSource_->text();
    form_.emailView = emailView_->text();
    form_.smsDataSource = smsSource_->text();
    form_.smsView = smsView_->text();
    form_.locationFilter = location_->text();
}

void NotesDialog::showSaved()
{
    // checkAndSave calls this after the form has saved, when the form's SMS source and view may
    // differ from the boxes. Without the refresh, the next test or save would read the old text
    // back over the new values.
    smsSource_->setText(form_.smsDataSource);
    smsView_->setText(form_.smsView);
}

namespace {

ui::MessageBoxes& realBoxes()
{
    // Created on first use and kept until the program ends, so the reference given to a dialog
    // stays valid for as long as it is open.
    static ui::QtMessageBoxes boxes;
    return boxes;
}

// One function is made per dialog class. The dialog lives on the stack while exec blocks, so each
// opening constructs it anew and loads the settings again; the argument map is ignored.
template <typename Dialog>
void openModal(QWidget* parent, const QVariantMap&)
{
    // The list opens them with no owner.
    Q_UNUSED(parent);
    Dialog dialog(realBoxes());
    dialog.exec();
}

} // namespace

void registerDialogs()
{
    ui::DialogRegistry& registry = ui::DialogRegistry::instance();
    // The names match the ids that the constructors pass to their base class. Only functions are
    // handed over, so no dialog is built at this point.
    registry.registerDialog(QStringLiteral("frmAcctEX2K"), openModal<Exchange2000Dialog>);
    registry.registerDialog(QStringLiteral("frmAcctEX55"), openModal<Exchange55Dialog>);
    registry.registerDialog(QStringLiteral("frmAcctNotes"), openModal<NotesDialog>);
}

} // namespace tessel::accountsources
