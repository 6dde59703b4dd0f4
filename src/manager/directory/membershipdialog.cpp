/*
 * Lets the user pick memberships by moving rows between two lists, and stores the picked ones on
 * OK. The constructor builds both lists and fills the upper one from the model's candidates; after
 * that move() carries one row at a time across, so a row sits in one list or the other. The moves
 * touch the lists alone: clickOk() collects the keys from the lower list and hands them to the
 * model's write().
 */
#include "manager/directory/membershipdialog.h"

#include "manager/directory/editorparts.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/windowplacement.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::directory {

MembershipDialog::MembershipDialog(int editMode, const QString& owner, ui::MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent)
    , boxes_(boxes)
    , model_(editMode, owner)
{
    setObjectName(QStringLiteral("frmUsersGroups"));
    ui::keepWindowSize(this, ui::managerPlacementKey());
    setModal(true);
    const bool users = editMode == 1;
    setWindowTitle(users ? QStringLiteral("Add/Remove Users") : QStringLiteral("Add/Remove Groups"));
    // The columns follow the order of the rows from candidates(): name, key, description.
    // clickOk() reads the key back from column 1, so the order cannot change in one place alone.
    const QStringList headers = users
        ? QStringList{QStringLiteral("User Name"), QStringLiteral("User ID"), QStringLiteral("Display Name")}
        : QStringList{QStringLiteral("Group Name"), QStringLiteral("Group ID"), QStringLiteral("Description")};
    source_ = memberList("lstView1", users ? QStringLiteral("Source users") : QStringLiteral("Source groups"), headers);
    included_ =
        memberList("lstView2", users ? QStringLiteral("Included users") : QStringLiteral("Included groups"), headers);
    add_ = button("cmdAdd", QStringLiteral("&Add"), QString());
    remove_ = button("cmdRemove", QStringLiteral("&Remove"), QString());
    auto* moves = new QHBoxLayout;
    moves->addStretch();
    moves->addWidget(add_);
    moves->addWidget(remove_);
    // Each list says what it holds, and takes the focus by its label's key.
    const QString kind = users ? QStringLiteral("users") : QStringLiteral("groups");
    auto* sourceLabel = new QLabel(QStringLiteral("A&vailable %1:").arg(kind));
    sourceLabel->setObjectName(QStringLiteral("lblView1"));
    sourceLabel->setBuddy(source_);
    auto* includedLabel = new QLabel(QStringLiteral("&To be added:"));
    includedLabel->setObjectName(QStringLiteral("lblView2"));
    includedLabel->setBuddy(included_);
    add_->setToolTip(QStringLiteral("Move the selected entry to the list to be added"));
    remove_->setToolTip(QStringLiteral("Move the selected entry back to the available ones"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sourceLabel);
    layout->addWidget(source_);
    layout->addLayout(moves);
    layout->addWidget(includedLabel);
    layout->addWidget(included_);
    layout->addWidget(okCancel(this, [this] { clickOk(); }));
    connect(add_, &QPushButton::clicked, this, &MembershipDialog::addSelected);
    connect(remove_, &QPushButton::clicked, this, &MembershipDialog::removeSelected);
    connect(source_, &QTreeWidget::itemDoubleClicked, this, &MembershipDialog::addSelected);
    connect(included_, &QTreeWidget::itemDoubleClicked, this, &MembershipDialog::removeSelected);
    // The store readers can throw ComError, hence guarded(). The buttons are set after the fill,
    // because their state comes from the row counts.
    guarded(this, boxes_, [this] { fillList(source_, model_.candidates()); });
    updateButtons();
}

void MembershipDialog::move(QTreeWidget* from, QTreeWidget* to)
{
    QTreeWidgetItem* selected = from->currentItem();
    if (!selected)
        return;
    // takeTopLevelItem() takes the row out without deleting it, and the caller then owns it until
    // addTopLevelItem() passes it on to the other list.
    to->addTopLevelItem(from->takeTopLevelItem(from->indexOfTopLevelItem(selected)));
    // With a current row in the receiving list, the opposite button works at once, without a click
    // on a row first.
    if (!to->currentItem())
        to->setCurrentItem(to->topLevelItem(0));
    // A button that empties its list goes grey: the focus follows the entry
    // instead of falling on the button that moves it back.
    const bool buttonFocused = add_->hasFocus() || remove_->hasFocus();
    if (buttonFocused && from->topLevelItemCount() == 0)
        to->setFocus();
    // Comes last: disabling the button that has the focus makes Qt move the focus on, and the
    // hasFocus() test above would then miss it.
    updateButtons();
}

void MembershipDialog::addSelected()
{
    move(source_, included_);
}

void MembershipDialog::removeSelected()
{
    move(included_, source_);
}

void MembershipDialog::updateButtons()
{
    add_->setEnabled(source_->topLevelItemCount() > 0);
    remove_->setEnabled(included_->topLevelItemCount() > 0);
}

void MembershipDialog::clickOk()
{
    // With the rows (Sales, G1, ...) and (Support, G2, ...) in the lower list, keys becomes G1,
    // G2. An empty list gives no keys, and write() then returns true.
    QStringList keys;
    for (int i = 0; i < included_->topLevelItemCount(); ++i)
        keys.append(included_->topLevelItem(i)->text(1));
    // The save step captures keys by reference, so it must run before this method returns. There
    // is nothing to validate here, hence the check that refuses nothing and the empty second step.
    checkSaveClose(
        this, boxes_, [] { return installsettings::Check{}; }, [] {}, [this, &keys] { return model_.write(keys); },
        QStringLiteral("membership"));
}

} // namespace tessel::directory
