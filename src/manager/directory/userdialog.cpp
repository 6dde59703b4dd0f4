/*
 * Shows one user in a window of three tabs and passes the edits to the model. refreshForm() has
 * the model load a user or prepare a new one, copies its fields into the controls with
 * showFields() and then hides or disables what does not suit the user type. On OK the path runs
 * back: readControls() fills the model, which validates and saves. Group memberships go another
 * way, straight to the store as they are added or removed, after which the list is read again.
 */
#include "manager/directory/userdialog.h"

#include "manager/directory/editorparts.h"
#include "platform/com/comerror.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/windowplacement.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::directory {

namespace {

QCheckBox* checkBox(const char* name, const QString& caption, const QString& tip)
{
    auto* box = new QCheckBox(caption);
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(tip);
    return box;
}

} // namespace

UserDialog::UserDialog(ui::MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent)
    , boxes_(boxes)
{
    setObjectName(QStringLiteral("frmUsers"));
    ui::keepWindowSize(this, ui::managerPlacementKey());
    setWindowTitle(QStringLiteral("User Properties"));
    setModal(true);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSTab1"));

    auto* details = new QWidget;
    // Has to exist before the first addRow() call, which appends to it.
    form_ = new QFormLayout(details);
    // Kept as a member, unlike the other labels, because refreshForm() puts a stored user's name
    // in its place.
    nameLabel_ = new QLabel(QStringLiteral("User Name:"));
    nameLabel_->setObjectName(QStringLiteral("lblUserName"));
    userName_ = lineEdit("txtUserName", QStringLiteral("A unique name for this user"));
    form_->addRow(nameLabel_, userName_);
    displayName_ = addRow("txtDisplayName", QStringLiteral("Display Name:"),
                          QStringLiteral("The display or friendly name for this user"));
    alias_ = addRow("txtAlias", QStringLiteral("Alias:"), QStringLiteral("A unique alias for this user"));
    description_ = addRow("txtDescription", QStringLiteral("Description:"),
                          QStringLiteral("A general description for this user"));
    email_ = addRow("txtEmail", QStringLiteral("E-mail Address:"),
                    QStringLiteral("The user's e-mail address. Note: Must be unique within a domain"));
    mobile_ = addRow("txtMobile", QStringLiteral("Mobile Number:"),
                     QStringLiteral("The user's mobile number. Note: Must be unique"));
    department_ = addRow("txtDepartment", QStringLiteral("Department:"),
                         QStringLiteral("Optional: Department this user belongs to"));
    logonName_ = addRow("txtLogonName", QStringLiteral("Logon Name:"), QStringLiteral("A unique logon name for this user"));
    password1_ = addRow("txtPassword1", QStringLiteral("Password:"), QStringLiteral("User password"));
    password2_ = addRow("txtPassword2", QStringLiteral("Confirm Password:"), QStringLiteral("Confirm  user password"));
    for (QLineEdit* box : {password1_, password2_})
        box->setEchoMode(QLineEdit::Password);
    disabled_ = checkBox("chkAcctDisabled", QStringLiteral("Account &Disabled"),
                         QStringLiteral("Enables/Disables this user's account"));
    form_->addRow(disabled_);
    tabs_->addTab(details, QStringLiteral("Details"));

    auto* memberOf = new QWidget;
    auto* memberLayout = new QVBoxLayout(memberOf);
    groups_ = memberList("lstGroups", QStringLiteral("Groups this user belongs to"),
                         {QStringLiteral("Group Name"), QStringLiteral("Group ID"), QStringLiteral("Description")});
    memberLayout->addWidget(groups_);
    auto* memberButtons = new QHBoxLayout;
    add_ = button("cmdAdd", QStringLiteral("&Add..."), QStringLiteral("Add a group"));
    remove_ = button("cmdRemove", QStringLiteral("&Remove"), QStringLiteral("Remove selected group"));
    memberButtons->addStretch();
    memberButtons->addWidget(add_);
    memberButtons->addWidget(remove_);
    memberLayout->addLayout(memberButtons);
    // The order of the addTab() calls fixes the indexes that arrangeForUserType() works with:
    // Details 0, Member Of 1, Profile 2.
    tabs_->addTab(memberOf, QStringLiteral("Member Of"));

    auto* profile = new QWidget;
    auto* profileLayout = new QVBoxLayout(profile);
    auto* frame = new QGroupBox(QStringLiteral("User Profile"));
    frame->setObjectName(QStringLiteral("fraProfile"));
    auto* frameLayout = new QVBoxLayout(frame);
    admin_ = checkBox("chkAdminUser", QStringLiteral("Ad&ministrative User"),
                      QStringLiteral("Enables/Disables user as an Administrator"));
    pop3_ = checkBox("chkPOP3User", QStringLiteral("&POP3 User"), QStringLiteral("Enables/Disables POP3 access"));
    http_ = checkBox("chkHTTPUser", QStringLiteral("&HTTP User"), QStringLiteral("Enables/Disables HTTP access"));
    for (QCheckBox* box : {admin_, pop3_, http_})
        frameLayout->addWidget(box);
    profileLayout->addWidget(frame);
    profileLayout->addStretch();
    tabs_->addTab(profile, QStringLiteral("Profile"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(okCancel(this, [this] { clickOk(); }));

    connect(add_, &QPushButton::clicked, this, &UserDialog::addGroups);
    connect(remove_, &QPushButton::clicked, this, &UserDialog::removeGroup);
    // The address and the number are checked on OK only: a check on leaving
    // the field would stop Cancel and Escape too.
    for (QLineEdit* box : {displayName_, password1_, password2_})
        box->installEventFilter(this);
}

// Rows appear in the order of the calls. The form layout makes the label itself and ties it to the
// box, so setRowVisible() on the box hides both.
QLineEdit* UserDialog::addRow(const char* name, const QString& label, const QString& tip)
{
    QLineEdit* box = lineEdit(name, tip);
    form_->addRow(label, box);
    return box;
}

// A record number of 0 means a new user, and only then does userType count; for a stored user the
// type comes from the record. In both branches showFields() must run before arrangeForUserType(),
// which may clear the POP3 box that showFields() has just set.
void UserDialog::refreshForm(qint64 recId, int userType)
{
    tabs_->setCurrentIndex(0);
    guarded(this, boxes_, [&] {
        if (recId != 0) {
            // Throwing sends a missing record down the same path through guarded() as a store
            // reader that fails, and skips the rest of the set-up.
            if (!model_.load(recId))
                throw ComError(-1, QStringLiteral("Users"), QStringLiteral("No user has the record number %1.").arg(recId));
            // The stored name stays in view as the row's caption: whose record this is.
            userName_->hide();
            nameLabel_->setText(model_.storedName());
            showFields();
            arrangeForUserType();
            if (model_.userType() == 0) {
                setWindowTitle(QStringLiteral("Gateway User Properties"));
            } else {
                // Gateway users (type 0) skip this, as their Member Of tab is disabled.
                loadUserGroups();
                setWindowTitle(QStringLiteral("SMS User Properties"));
            }
        } else {
            model_.prepareNew(userType);
            showFields();
            setWindowTitle(userType == 0 ? QStringLiteral("New Gateway user") : QStringLiteral("New SMS user"));
            // A user not yet stored can have no memberships.
            add_->setEnabled(false);
            remove_->setEnabled(false);
            arrangeForUserType();
        }
    });
    // The first field takes the keys, so that typing and Enter work at once.
    (userName_->isHidden() ? displayName_ : userName_)->setFocus();
}

// The counterpart of readControls(). A new member of UserFields needs a line in both, or its value
// is lost between the model and the window. For a stored user the name box stays empty and hidden,
// because load() puts the name in storedName() and not in the fields.
void UserDialog::showFields()
{
    const UserFields& f = model_.fields;
    userName_->setText(f.userName);
    displayName_->setText(f.displayName);
    alias_->setText(f.alias);
    description_->setText(f.description);
    email_->setText(f.email);
    mobile_->setText(f.mobile);
    department_->setText(f.department);
    logonName_->setText(f.logonName);
    password1_->setText(f.password1);
    password2_->setText(f.password2);
    pop3_->setChecked(f.pop3User);
    http_->setChecked(f.httpUser);
    admin_->setChecked(f.administrator);
    disabled_->setChecked(f.acctDisabled);
}

void UserDialog::readControls()
{
    UserFields& f = model_.fields;
    f.userName = userName_->text();
    f.displayName = displayName_->text();
    f.alias = alias_->text();
    f.description = description_->text();
    f.email = email_->text();
    f.mobile = mobile_->text();
    f.department = department_->text();
    f.logonName = logonName_->text();
    f.password1 = password1_->text();
    f.password2 = password2_->text();
    f.pop3User = pop3_->isChecked();
    f.httpUser = http_->isChecked();
    f.administrator = admin_->isChecked();
    f.acctDisabled = disabled_->isChecked();
}

// Type 0 gets the alias, logon name and password rows and the Profile tab; any other type gets the
// mobile number row and the Member Of tab instead. It reads the type from the model, so load() or
// prepareNew() must have run.
void UserDialog::arrangeForUserType()
{
    const bool gateway = model_.userType() == 0;
    form_->setRowVisible(mobile_, !gateway);
    for (QLineEdit* box : {alias_, logonName_, password1_, password2_})
        form_->setRowVisible(box, gateway);
    tabs_->setTabEnabled(1, !gateway);
    tabs_->setTabEnabled(2, gateway);
    // Needed although the Profile tab is disabled: readControls() reads the box on OK all the same
    // and would copy a set tick back into the model.
    if (!gateway)
        pop3_->setChecked(false);
}

// Refills the list and sets Remove by what fillList() returns. The model's groups() can throw, so
// refreshForm() and removeGroup() call this inside guarded().
void UserDialog::loadUserGroups()
{
    remove_->setEnabled(fillList(groups_, model_.groups()));
}

void UserDialog::clickOk()
{
    // The model validates its own fields, so they must first take over what is on screen.
    // validate() may also change them, by cutting long texts or restoring the password
    // placeholder; showFields() is handed along to bring the boxes back in line.
    readControls();
    checkSaveClose(
        this, boxes_, [this] { return model_.validate(); }, [this] { showFields(); }, [this] { return model_.save(); },
        QStringLiteral("user"));
}

void UserDialog::addGroups()
{
    // The tab is disabled for a gateway user, but this method is public and can be called without
    // it.
    if (model_.userType() == 0)
        return;
    // EditMode 0 makes the membership editor offer groups, with this user as the owner. The reload
    // is passed as a callback so that the list can show the groups added there.
    openMembershipEditor(this, boxes_, {{QStringLiteral("EditMode"), 0}, {QStringLiteral("UserID"), model_.userId()}},
                         [this] { loadUserGroups(); });
}

void UserDialog::removeGroup()
{
    const QString groupId =
        confirmedKey(this, boxes_, groups_, QStringLiteral("Are you sure you want to remove this group?"));
    if (groupId.isEmpty())
        return;
    guarded(this, boxes_, [&] {
        // The list is read from the store again rather than having its row deleted, so it shows
        // what the store holds after the call.
        model_.removeGroup(groupId);
        loadUserGroups();
    });
}

// Sees the events of the three boxes on which the constructor installed it. It prepares the box on
// focus-in and then returns the base class's result, so the box still handles the event itself.
bool UserDialog::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && event->type() == QEvent::FocusIn) {
        if (box == displayName_ && model_.isNew() && displayName_->text().isEmpty()) {
            // The model has the controls' text only after readControls(), so the typed name is
            // copied now. The display name is cleared because the model may still hold one from an
            // earlier OK, and proposedDisplayName() proposes nothing when it finds one.
            model_.fields.userName = userName_->text();
            model_.fields.displayName.clear();
            displayName_->setText(model_.proposedDisplayName());
            displayName_->end(false);
        } else if (box == password1_ || box == password2_) {
            // Typing then replaces the placeholder as a whole. A placeholder with a character
            // added would differ from kUnchangedPassword and be taken for a new password.
            box->selectAll();
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tessel::directory
