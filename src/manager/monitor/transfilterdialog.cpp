/*
 * Lets the user narrow the transaction log by sender, recipient, network and status, and carries
 * the choices to and from a TransFilter that the caller owns. Ticking a box fires its toggled
 * handler, which loads the matching combo from a pick list; unticking empties and disables the
 * combo. Loading from state relies on this: the box is ticked first, then the saved value is
 * selected in the list just fetched. The sender has two combos, and the chosen radio button
 * decides which one is filled. updateEvents writes the controls back to the state.
 */
#include "manager/monitor/transfilterdialog.h"

#include "manager/monitor/logquery.h"
#include "platform/com/comerror.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/windowplacement.h"

#include <QComboBox>
#include <QGridLayout>
#include <QSignalBlocker>

namespace tessel::monitor {

namespace {

const QString kFromNames = QStringLiteral("SMS_GetTransFromNames");
const QString kFromAddresses = QStringLiteral("SMS_GetTransFromAddresses");

void clearCombo(QComboBox* combo)
{
    combo->clear();
    combo->setEnabled(false);
}

QString valueOf(const QComboBox* combo)
{
    return combo->currentIndex() >= 0 ? combo->currentData().toString() : QString();
}

// A value the list no longer holds leaves the selection as it was, which after fill is the first
// entry.
void selectValue(QComboBox* combo, const QString& value)
{
    const int at = combo->findData(value);
    if (at >= 0)
        combo->setCurrentIndex(at);
}

} // namespace

TransFilterDialog::TransFilterDialog(TransFilter& state, ui::MessageBoxes& boxes, QWidget* parent)
    : FilterDialog(boxes, QStringLiteral("SMS_GetTransLogRange"), parent), state_(state)
{
    setObjectName(QStringLiteral("frmTransFilter"));
    ui::keepWindowSize(this, ui::managerPlacementKey());
    setWindowTitle(QStringLiteral("Transaction Log Filter"));
    auto makeBox = [this](const char* name, const char* caption) {
        auto* b = new QCheckBox(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    auto makeCombo = [this](const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->setEnabled(false);
        return c;
    };
    filterBy_ = makeBox("chkFilterBy", "&Filter By:");
    senderOption_[0] = new QRadioButton(QStringLiteral("From &Name"), this);
    senderOption_[0]->setObjectName(QStringLiteral("optFilterBy0"));
    senderOption_[1] = new QRadioButton(QStringLiteral("From A&ddress"), this);
    senderOption_[1]->setObjectName(QStringLiteral("optFilterBy1"));
    senderOption_[0]->setChecked(true);
    sender_[0] = makeCombo("dtcFilterBy0");
    sender_[1] = makeCombo("dtcFilterBy1");
    byTo_ = makeBox("chkByToAddress", "&To Address:");
    to_ = makeCombo("dtcToAddress");
    byNetwork_ = makeBox("chkByNetwork", "Net&work:");
    network_ = makeCombo("dtcNetwork");
    byStatus_ = makeBox("chkByStatus", "&Status:");
    status_ = makeCombo("dtcStatus");
    criteria()->addWidget(filterBy_, 0, 0);
    criteria()->addWidget(senderOption_[0], 1, 0);
    criteria()->addWidget(sender_[0], 1, 1);
    criteria()->addWidget(senderOption_[1], 2, 0);
    criteria()->addWidget(sender_[1], 2, 1);
    criteria()->addWidget(byTo_, 3, 0);
    criteria()->addWidget(to_, 3, 1);
    criteria()->addWidget(byNetwork_, 4, 0);
    criteria()->addWidget(network_, 4, 1);
    criteria()->addWidget(byStatus_, 5, 0);
    criteria()->addWidget(status_, 5, 1);
    for (QRadioButton* option : senderOption_)
        option->setEnabled(false);

    connect(filterBy_, &QCheckBox::toggled, this, &TransFilterDialog::senderToggled);
    for (int index : {0, 1})
        connect(senderOption_[index], &QRadioButton::toggled, this, [this, index](bool on) {
            if (on)
                senderChosen(index);
        });
    connect(byTo_, &QCheckBox::toggled, this, [this] {
        criterionToggled(byTo_, to_, QStringLiteral("SMS_GetTransToAddresses"), QStringLiteral("To Address"));
    });
    connect(byNetwork_, &QCheckBox::toggled, this, [this] {
        criterionToggled(byNetwork_, network_, QStringLiteral("SMS_GetTransNetworks"), QStringLiteral("Netowrk"));
    });
    connect(byStatus_, &QCheckBox::toggled, this, [this] {
        criterionToggled(byStatus_, status_, QStringLiteral("SMS_GetTransStatuses"), QStringLiteral("Status"));
    });
    // Has to follow the connections, because ticking a box here is what loads its combo.
    loadFromState();
}

QCheckBox* TransFilterDialog::box(const QString& name) const
{
    return findChild<QCheckBox*>(name);
}

QComboBox* TransFilterDialog::combo(const QString& name) const
{
    return findChild<QComboBox*>(name);
}

void TransFilterDialog::showNothingToFilter(const QString& what)
{
    boxes().show(this, ui::BoxIcon::Information, QStringLiteral("Invalid filter setting"),
                 QStringLiteral("There are currently no '") + what + QStringLiteral("' fields to filter"));
}

// Returns false only for an empty list, so true does not promise a filled combo: a ComError also
// returns true.
bool TransFilterDialog::fill(QComboBox* combo, const QString& procedure, const QString& what)
{
    QList<std::pair<QString, QString>> values;
    try {
        MonitorStore store;
        values = store.pickList(procedure);
    } catch (const ComError& e) {
        boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("An error has occurred"), e.description());
        return true; // the box stays ticked after a failure
    }
    if (values.isEmpty()) {
        showNothingToFilter(what);
        return false;
    }
    combo->clear();
    for (const auto& [value, caption] : values)
        combo->addItem(caption, value);
    combo->setCurrentIndex(0);
    combo->setEnabled(true);
    return true;
}

void TransFilterDialog::criterionToggled(QCheckBox* box, QComboBox* combo, const QString& procedure,
                                         const QString& what)
{
    // Clearing comes first so that an unticked box, an empty list and a failed query all end with
    // an empty, disabled combo.
    clearCombo(combo);
    // Unticking fires toggled again; that second call finds the box unchecked, so it clears the
    // combo and stops.
    if (box->isChecked() && !fill(combo, procedure, what))
        box->setChecked(false);
}

void TransFilterDialog::senderChosen(int index)
{
    // The radio buttons can also be switched by code while the sender filter is off, as
    // setDefaults does, and then no list is needed.
    if (!filterBy_->isChecked())
        return;
    clearCombo(sender_[1 - index]);
    if (!fill(sender_[index], index == 0 ? kFromNames : kFromAddresses,
              index == 0 ? QStringLiteral("From Name") : QStringLiteral("From Address")))
        clearCombo(sender_[index]);
}

// Ticking tries the chosen kind of sender first. Suppose names are chosen and their list is empty:
// count() is 0, the choice moves to addresses, and if these load the method ends there with the
// box ticked. Success is judged by the combo's count, so a failed query moves on just like an
// empty list.
void TransFilterDialog::senderToggled(bool on)
{
    for (QRadioButton* option : senderOption_)
        option->setEnabled(on);
    clearCombo(sender_[0]);
    clearCombo(sender_[1]);
    if (!on)
        return;
    const int chosen = senderOption_[1]->isChecked() ? 1 : 0;
    senderChosen(chosen);
    if (sender_[chosen]->count() > 0)
        return;
    if (chosen == 0) {
        // No names: the addresses may still do.
        QSignalBlocker blocker(senderOption_[1]);
        // Without the blocker the toggled handler would call senderChosen(1) as well, and the
        // addresses would be loaded twice.
        senderOption_[1]->setChecked(true);
        senderChosen(1);
        if (sender_[1]->count() > 0)
            return;
        senderOption_[0]->setChecked(true);
    }
    filterBy_->setChecked(false);
}

void TransFilterDialog::loadFromState()
{
    {
        QSignalBlocker blocker(senderOption_[1]);
        // Addresses are chosen only when the state marks them alone; with both flags set, or
        // neither, names win.
        senderOption_[state_.byFromAddress && !state_.byFromName ? 1 : 0]->setChecked(true);
    }
    // Ticking runs senderToggled before setChecked returns, so the list is there for selectValue.
    // That call may have moved to the other kind of sender, which is why the radio button is read
    // again rather than the state.
    filterBy_->setChecked(state_.filterBy);
    if (state_.filterBy)
        selectValue(sender_[senderOption_[1]->isChecked() ? 1 : 0], state_.filterValue);
    byTo_->setChecked(state_.byToAddress);
    selectValue(to_, state_.toAddress);
    byNetwork_->setChecked(state_.byNetwork);
    selectValue(network_, state_.network);
    byStatus_->setChecked(state_.byStatus);
    selectValue(status_, state_.status);
    loadCommon(state_);
}

void TransFilterDialog::updateEvents()
{
    state_.filterBy = filterBy_->isChecked();
    const int chosen = senderOption_[1]->isChecked() ? 1 : 0;
    const QString sender = valueOf(sender_[chosen]);
    // An empty sender, as when the box is unticked, leaves the previous flags and value in the
    // state; only filterBy records that the sender is off.
    if (!sender.isEmpty()) {
        state_.byFromName = chosen == 0;
        state_.byFromAddress = chosen == 1;
        state_.filterValue = sender;
    }
    state_.byToAddress = byTo_->isChecked();
    // Unlike the sender, an unticked criterion loses its stored value.
    state_.toAddress = state_.byToAddress ? valueOf(to_) : QString();
    state_.byNetwork = byNetwork_->isChecked();
    state_.network = state_.byNetwork ? valueOf(network_) : QString();
    state_.byStatus = byStatus_->isChecked();
    state_.status = state_.byStatus ? valueOf(status_) : QString();
    applyCommon(state_);
}

void TransFilterDialog::setDefaults()
{
    FilterDialog::setDefaults();
    // Unticked before the radio button is reset, so that senderChosen returns early and no pick
    // list is fetched.
    filterBy_->setChecked(false);
    senderOption_[0]->setChecked(true);
    for (QCheckBox* b : {byTo_, byNetwork_, byStatus_})
        b->setChecked(false);
    countField()->setText(QStringLiteral("2500"));
}

} // namespace tessel::monitor
