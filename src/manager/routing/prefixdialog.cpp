/*
 * Joins the prefix list, its entry fields and the store. Loading a row fills the fields;
 * addOrUpdate() gathers them into a PrefixFields, has PrefixEditorModel check and then write them,
 * and reads the list again, while removeRow() asks, consults the sender access list and deletes.
 * The row handlers read texts by position, so they depend on the column order of
 * PrefixEditorModel::prefixes().
 */
#include "manager/routing/prefixdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTreeWidget>

namespace tessel::routing {

bool fillNetworkChooser(QComboBox* chooser, const QList<QStringList>& rows)
{
    // With no rows the chooser keeps the entries it had, and false tells the caller to leave its
    // selection alone too.
    if (rows.isEmpty())
        return false;
    chooser->clear();
    for (const QStringList& row : rows)
        chooser->addItem(row.value(0), row.value(1));
    return true;
}

PrefixDialog::PrefixDialog(ui::MessageBoxes& boxes, QWidget* parent)
    : ListEditorDialog(boxes,
                       {QStringLiteral("frmEditPrefixes"), QStringLiteral("Edit Prefixes"), QStringLiteral("fraRoutes"),
                        QStringLiteral("Prefix"), QStringLiteral("lstPrefixes"), QStringLiteral("txtPrefixID")},
                       parent)
{
    prefix_ = new QLineEdit;
    prefix_->setObjectName(QStringLiteral("txtNetworkPrefix"));
    prefix_->setToolTip(QStringLiteral("Mobile number prefix for the selected network"));
    network_ = new QComboBox;
    network_->setObjectName(QStringLiteral("dtcNetworks"));
    network_->setToolTip(QStringLiteral("Network this prefix belongs to"));
    local_ = new QCheckBox(QStringLiteral("Local &Network"));
    local_->setObjectName(QStringLiteral("chkLocalNetwork"));
    local_->setToolTip(QStringLiteral("Identify that this Prefix/Network is local"));
    form()->addRow(QStringLiteral("Network Prefix:"), prefix_);
    form()->addRow(QStringLiteral("Network:"), network_);
    form()->addRow(local_);

    // The local column is 650 twips; prefix and network share the rest.
    const int local = 43;
    // For a list 500 wide, (500 - 43) / 2 is 228 in whole numbers, and less 9 gives 219 for each
    // of the two. The identifier columns get width 0, yet loadRow() still reads them.
    const int half = (list()->minimumWidth() - local) / 2 - 9;
    quietly([&] {
        setColumns({QStringLiteral("Address Prefix"), QStringLiteral("Network"), QStringLiteral("Local"),
                    QStringLiteral("PrefixID"), QStringLiteral("NetworkID")},
                   {half, half, local, 0, 0});
    });
    refreshList();
    quietly([this] { refreshNetworks(); });
}

QWidget* PrefixDialog::firstField() const
{
    return prefix_;
}

void PrefixDialog::refreshList()
{
    refreshRows([this] { return model_.prefixes(); });
}

void PrefixDialog::refreshNetworks()
{
    // A QComboBox makes the first item added to it current, so the index goes back to -1 and the
    // user has to choose.
    if (fillNetworkChooser(network_, networkChoices()))
        network_->setCurrentIndex(-1);
}

void PrefixDialog::clearFields()
{
    prefix_->clear();
    network_->setCurrentIndex(-1);
    local_->setChecked(false);
}

void PrefixDialog::loadRow(const QTreeWidgetItem& row)
{
    prefix_->setText(row.text(0));
    idBox()->setText(row.text(3));
    // findData() gives -1 for a NetworkID the chooser lacks, which leaves no network chosen.
    network_->setCurrentIndex(network_->findData(row.text(4)));
    local_->setChecked(row.text(2) != QLatin1String("N"));
}

void PrefixDialog::addOrUpdate()
{
    PrefixFields fields{idBox()->text(), prefix_->text(),
                        network_->currentIndex() >= 0 ? network_->currentData().toString() : QString(),
                        local_->isChecked()};
    const Check refusal = model_.validate(fields);
    // Shown even after a refusal, because validate() may have changed the fields: "+4479" becomes
    // "4479", and an empty identifier becomes "0" once the earlier checks pass.
    prefix_->setText(fields.prefix);
    idBox()->setText(fields.prefixId);
    if (refusal) {
        refuse(*refusal, true);
        return;
    }
    if (!model_.save(fields)) {
        refuse(Refusal{QStringLiteral("Database error"), QStringLiteral("Unable to save record"), {}});
        return;
    }
    clear();
    refreshList();
}

void PrefixDialog::removeRow(const QTreeWidgetItem& row)
{
    if (!confirm(QStringLiteral("Are you sure you want to remove this network prefix?")))
        return;
    // Copied out first, so nothing after clear() and the refresh has to read the row.
    const QString id = row.text(3);
    if (const Check listed = model_.accessListRefusal(id)) {
        refuse(*listed);
        return;
    }
    clear();
    // A delete that fails leaves the row listed after the refresh.
    model_.remove(id);
    refreshList();
}

} // namespace tessel::routing
