/*
 * Offers the prefixes that are not listed yet and stores the ones the operator selects. The
 * constructor builds the controls and fills the list once; nothing is written until ClickOK
 * gathers the PrefixIDs from column 3 and passes them on in a single call. Reading and storing use
 * separate DataHandler objects, so none is held open while the dialog waits.
 */
#include "pallor/1/window/networkpicker.h"

#include "common/data/datahandler.h"
#include "pallor/1/smsaclsettings.h"
#include "pallor/1/window/networkcolumns.h"
#include "pallor/window/dialogparts.h"
#include "platform/com/comerror.h"
#include "ui/windowplacement.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::pallor1 {

using pallor::makeButton;

NetworkPickerDialog::NetworkPickerDialog(ui::MessageBoxes& boxes, QWidget* parent) : QDialog(parent), boxes_(boxes)
{
    setObjectName(QStringLiteral("frmAddNetwork"));
    setWindowTitle(QStringLiteral("Add Network"));
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("SSTab1"));
    auto* page = new QWidget;
    tabs->addTab(page, QStringLiteral("Networks"));
    // The 3 is the position of PrefixID in NetworkColumns, the same column that ClickOK reads
    // back.
    lstNetworks_ = pallor::makeReportList(
        "lstNetworks", QStringLiteral("List of Networks. Note: Use the CTRL key + Mouse to select multiple entries"),
        NetworkColumns(QStringLiteral("PrefixID")), 3, page);
    lstNetworks_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SizeNetworkColumns(lstNetworks_);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(lstNetworks_);

    cmdSelectAll_ = makeButton(QStringLiteral("Select &All"), "cmdSelectAll", this);
    cmdDeselectAll_ = makeButton(QStringLiteral("&Deselect All"), "cmdDeselectAll", this);
    cmdSelectAll_->setEnabled(false);
    cmdDeselectAll_->setEnabled(false);
    connect(cmdSelectAll_, &QPushButton::clicked, this, &NetworkPickerDialog::SelectAll);
    connect(cmdDeselectAll_, &QPushButton::clicked, this, &NetworkPickerDialog::DeselectAll);
    auto* side = new QVBoxLayout;
    QDialogButtonBox* okCancel = pallor::makeOkCancel(this, [this] { ClickOK(); });
    okCancel->setOrientation(Qt::Vertical);
    side->addWidget(okCancel);
    side->addWidget(cmdSelectAll_);
    side->addWidget(cmdDeselectAll_);
    side->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(tabs, 1);
    layout->addLayout(side);
    resize(ui::toPixels(8400), ui::toPixels(4400));

    FillNetworkList();
    // Starts with nothing selected, so an immediate OK adds no prefix.
    DeselectAll();
}

void NetworkPickerDialog::FillNetworkList()
{
    const QIcon picture = style()->standardIcon(QStyle::SP_DriveNetIcon);
    try {
        DataHandler handler;
        SmsAccessListSettings settings(handler);
        for (const PrefixRow& row : settings.UnlistedPrefixes()) {
            auto* item = new QTreeWidgetItem(lstNetworks_, {row.networkName, row.country, row.prefix, row.prefixID});
            item->setIcon(0, picture);
        }
    } catch (const ComError& failure) {
        pallor::showLoadError(boxes_, this, failure); // the rows added so far stay
    }
    // Evaluated after the catch as well, so the two buttons match the list even when loading
    // failed: with no rows both are disabled.
    const bool any = lstNetworks_->topLevelItemCount() > 0;
    cmdSelectAll_->setEnabled(any);
    cmdDeselectAll_->setEnabled(any);
}

void NetworkPickerDialog::SelectAll()
{
    lstNetworks_->selectAll();
    // Moves the focus from the button to the list, so that the keyboard acts on the selection just
    // made.
    lstNetworks_->setFocus();
}

void NetworkPickerDialog::DeselectAll()
{
    lstNetworks_->clearSelection();
}

void NetworkPickerDialog::ClickOK()
{
    QStringList chosen;
    // Walking the rows from top to bottom gives the PrefixIDs in displayed order, which is the
    // order AddPrefixes stores them in. With rows 0 and 2 selected, the PrefixID of row 0 comes
    // first.
    for (int i = 0; i < lstNetworks_->topLevelItemCount(); ++i) {
        if (lstNetworks_->topLevelItem(i)->isSelected())
            chosen << lstNetworks_->topLevelItem(i)->text(3);
    }
    try {
        // An empty selection counts as a normal OK: the dialog is accepted without opening a
        // DataHandler.
        if (!chosen.isEmpty()) {
            DataHandler handler;
            SmsAccessListSettings(handler).AddPrefixes(chosen);
        }
        accept();
    } catch (const ComError& failure) {
        // The dialog closes after a failure too. The window that opened it reloads its lists
        // afterwards and so shows whatever was stored.
        pallor::showNonFatalError(boxes_, this, failure);
        reject();
    }
}

} // namespace tessel::pallor1
