/*
 * Shows one group for editing and hands the operator's input to a GroupEditorModel. After
 * construction refreshForm fills the window from a stored record or a blank model; on OK the
 * controls are copied into model_.fields, which validation and saving read. The texts wait for OK,
 * while member changes go to the store at once and are read back into the list. For a stored group
 * the name appears as a label and its box stays hidden and empty, which the alias proposal and the
 * checks build on.
 */
#include "manager/directory/groupdialog.h"

#include "manager/directory/editorparts.h"
#include "platform/com/comerror.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/windowplacement.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::directory {

GroupDialog::GroupDialog(ui::MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent)
    , boxes_(boxes)
{
    setObjectName(QStringLiteral("frmGroups"));
    ui::keepWindowSize(this, ui::managerPlacementKey());
    setWindowTitle(QStringLiteral("Group Properties"));
    setModal(true);
    auto* form = new QFormLayout;
    nameLabel_ = new QLabel(QStringLiteral("Group Name:"));
    nameLabel_->setObjectName(QStringLiteral("lblGroupName"));
    groupName_ = lineEdit("txtGroupName", QStringLiteral("A unique name for this group"));
    form->addRow(nameLabel_, groupName_);
    alias_ = lineEdit("txtAlias",
                      QStringLiteral("A unique alias associated with this group. Can be used as a broadcast unit"));
    form->addRow(QStringLiteral("Alias:"), alias_);
    description_ = lineEdit("txtDescription", QStringLiteral("A general description for this group"));
    form->addRow(QStringLiteral("Description"), description_);
    broadcast_ = new QCheckBox(QStringLiteral("Allow this group to be used as a &broadcast unit"));
    broadcast_->setObjectName(QStringLiteral("chkAllowBroadcast"));
    broadcast_->setToolTip(QStringLiteral("Checking this option will enable users to send messages to the assigned alias"));
    form->addRow(broadcast_);
    // The headers follow the order of the texts from GroupEditorModel::members. The second,
    // UserID, is the hidden key that removeMember needs.
    users_ = memberList("lstUsers", QStringLiteral("Users who are members of this group"),
                        {QStringLiteral("User Name"), QStringLiteral("UserID"), QStringLiteral("Display Name")});
    form->addRow(new QLabel(QStringLiteral("Members:")));
    form->addRow(users_);
    add_ = button("cmdAdd", QStringLiteral("&Add..."), QStringLiteral("Add users"));
    remove_ = button("cmdRemove", QStringLiteral("&Remove"), QStringLiteral("Remove selected user"));
    auto* memberButtons = new QHBoxLayout;
    memberButtons->addStretch();
    memberButtons->addWidget(add_);
    memberButtons->addWidget(remove_);
    form->addRow(memberButtons);
    // Adding form to this layout makes its controls children of the dialog, so that a refusal can
    // find its box by name.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(okCancel(this, [this] { clickOk(); }));
    connect(add_, &QPushButton::clicked, this, &GroupDialog::addMembers);
    connect(remove_, &QPushButton::clicked, this, &GroupDialog::removeMember);
    // Comes last, when the boxes that eventFilter reads exist.
    alias_->installEventFilter(this);
}

// Expects a newly built dialog, since neither branch undoes what the other does to the name box
// and the Add button. The focus choice at the end asks isHidden, which is true only after an
// explicit hide and so also works before the window is shown, when isVisible would be false for
// either box.
void GroupDialog::refreshForm(qint64 recId)
{
    guarded(this, boxes_, [&] {
        if (recId != 0) {
            // The throw ends the step before any field is filled and names the record number that
            // was asked for.
            if (!model_.load(recId))
                throw ComError(-1, QStringLiteral("Groups"),
                               QStringLiteral("No group has the record number %1.").arg(recId));
            // load leaves fields.groupName empty, so showFields empties this hidden box and the
            // name is seen through the label alone.
            groupName_->hide();
            nameLabel_->setText(model_.storedName());
            showFields();
            loadGroupUsers();
            setWindowTitle(QStringLiteral("Group Properties"));
        } else {
            model_.prepareNew();
            showFields();
            // A group not yet stored can have no members.
            add_->setEnabled(false);
            remove_->setEnabled(false);
            setWindowTitle(QStringLiteral("New Group"));
        }
    });
    // The first field takes the keys, so that typing and Enter work at once.
    (groupName_->isHidden() ? description_ : groupName_)->setFocus();
}

// Also run by checkSaveClose after validate, to show the texts as cut to 255 characters.
void GroupDialog::showFields()
{
    const GroupFields& f = model_.fields;
    groupName_->setText(f.groupName);
    alias_->setText(f.alias);
    description_->setText(f.description);
    broadcast_->setChecked(f.allowBroadcast);
}

// Remove is enabled only while there is a row to remove, and comes back once a member has been
// added.
void GroupDialog::loadGroupUsers()
{
    remove_->setEnabled(fillList(users_, model_.members()));
}

// Everything is copied before checkSaveClose starts, since validate and save see only the model.
// For a stored group the copied name is empty, which validate accepts because it asks for a name
// only when the group is new.
void GroupDialog::clickOk()
{
    GroupFields& f = model_.fields;
    f.groupName = groupName_->text();
    f.alias = alias_->text();
    f.description = description_->text();
    f.allowBroadcast = broadcast_->isChecked();
    checkSaveClose(
        this, boxes_, [this] { return model_.validate(); }, [this] { showFields(); }, [this] { return model_.save(); },
        QStringLiteral("group"));
}

// Only the member list is reloaded afterwards, so texts typed but not yet saved stay in their
// boxes.
void GroupDialog::addMembers()
{
    openMembershipEditor(this, boxes_, {{QStringLiteral("EditMode"), 1}, {QStringLiteral("GroupID"), model_.groupId()}},
                         [this] { loadGroupUsers(); });
}

void GroupDialog::removeMember()
{
    const QString userId = confirmedKey(this, boxes_, users_, QStringLiteral("Are you sure you want to remove this user?"));
    if (userId.isEmpty())
        return;
    // The list is read again instead of just losing the row, so it shows the members as stored,
    // and Remove is disabled when none is left.
    guarded(this, boxes_, [&] {
        model_.removeMember(userId);
        loadGroupUsers();
    });
}

// Proposes an alias when the operator enters the empty alias box after typing a name: Sales gives
// sales. An alias already there is not replaced. The hidden name box of a stored group is empty,
// so no proposal is made for one.
bool GroupDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == alias_ && event->type() == QEvent::FocusIn && alias_->text().isEmpty()
        && !groupName_->text().isEmpty()) {
        // proposedAlias reads the name from the model, which otherwise gets it only on OK.
        model_.fields.groupName = groupName_->text();
        alias_->setText(model_.proposedAlias());
    }
    // The event is passed on, so the box still takes the focus in the usual way.
    return QDialog::eventFilter(watched, event);
}

} // namespace tessel::directory
