/*
 * Fills the two-tab access list dialog with mobile numbers on tab 0 and network prefixes on tab 1.
 * Loading, saving and removing each go through a short-lived SmsAccessListSettings, while new
 * entries are stored by the dialogs that MakeEntryDialog creates. The notification box has three
 * states here, and its signal handlers are connected before Open loads the stored state, so they
 * must cope with changes made by code as well as by clicks.
 */
#include "pallor/1/window/smsaclwindow.h"

#include "common/data/datahandler.h"
#include "pallor/1/smsaclsettings.h"
#include "pallor/1/window/entrydialog.h"
#include "pallor/1/window/networkcolumns.h"
#include "pallor/1/window/networkpicker.h"
#include "pallor/window/dialogparts.h"
#include "ui/messageboxes.h"

#include <QCheckBox>
#include <QTreeWidget>

namespace tessel::pallor1 {

namespace {

// The array position is the tab number used throughout the methods below. Both column lists end
// with ConfID, and the rows built in ReadLists must keep the same column order.
const ListTabControls kSmsTabs[2] = {
    {"fraNumbers", QStringLiteral("Numbers"), "lblSelNumbers",
     QStringLiteral("Select which mobile numbers are accepted by this server:"), "optACLNumberFilter",
     QStringLiteral("Only the &list below"), QStringLiteral("Only accept messages from the mobile numbers listed below"),
     QStringLiteral("All e&xcept the list below"),
     QStringLiteral("Accept messages from all mobile numbers except those listed below"), "lstNumbers",
     QStringLiteral("Mobile numbers"), {QStringLiteral("Mobile Number"), QStringLiteral("ConfID")}, "cmdAddNumber",
     QStringLiteral("&Add..."), "cmdRemoveNumber", QStringLiteral("&Remove")},
    {"fraNetworks", QStringLiteral("Networks"), "lblSelNetworks",
     QStringLiteral("Select which mobile networks are accepted by this server:"), "optACLNetworkFilter",
     QStringLiteral("Only the list &below"),
     QStringLiteral("Only accept messages from mobile numbers that have originated from one of the networks listed "
                    "below"),
     QStringLiteral("All exce&pt the list below"),
     QStringLiteral("Accept messages from mobile numbers from all networks except those listed below"), "lstNetworks",
     QStringLiteral("Networks/Prefixes"), NetworkColumns(QStringLiteral("ConfID")), "cmdAddNetwork",
     QStringLiteral("A&dd..."), "cmdRemoveNetwork", QStringLiteral("Re&move")},
};

const EntryDialogControls kAddNumber{"frmAddNumber",
                                 QStringLiteral("Add Mobile Number"),
                                 "lblNumber",
                                 QStringLiteral("Mobile Number:"),
                                 "txtMobileNumber",
                                 QStringLiteral("An SMS users mobile number"),
                                 true};

} // namespace

SmsAccessListWindow::SmsAccessListWindow(ui::MessageBoxes& boxes, ui::UserPicker pickNumber, QWidget* parent)
    : AccessListWindow(boxes, "frmConfIn", QStringLiteral("SMS Access Control List Configuration"), kSmsTabs,
                       QStringLiteral("Notify unauthorised users via SMS of message rejections"), parent),
      pickNumber_(std::move(pickNumber))
{
    // Only the operator's tick says that charges apply, not the loading.
    connect(notifyBox(), &QCheckBox::clicked, this, [this] {
        // clicked() is emitted for the operator's action and not by setCheckState(), and the box
        // already has its new state by then. Ticking therefore shows the note, while clearing does
        // not.
        if (notifyBox()->checkState() == Qt::Checked && isVisible())
            boxes_.show(this, ui::BoxIcon::Information, QStringLiteral("Please note"),
                        QStringLiteral("Normal SMS charges will apply."));
    });
    // A greyed box is only ever loaded: a click makes it ticked or clear.
    connect(notifyBox(), &QCheckBox::stateChanged, this, [this](int state) {
        // In tristate mode a click moves from greyed to ticked. Turning the mode off at that point
        // makes the next click clear the box; left on, the clicks would come round to greyed
        // again.
        if (state != Qt::PartiallyChecked)
            notifyBox()->setTristate(false);
    });
    // The list already exists, because the base constructor has built both tabs.
    SizeNetworkColumns(tab(1).list);
    Open();
}

void SmsAccessListWindow::setNotifyState(int state)
{
    // The stored numbers differ from Qt's: 2 means greyed here, but Qt::Checked has the value 2
    // and Qt::PartiallyChecked the value 1. A plain cast would swap ticked and greyed, so the
    // state is converted.
    notifyBox()->setTristate(state == 2);
    notifyBox()->setCheckState(pallor::CheckStateFor(state));
}

void SmsAccessListWindow::LoadOptions()
{
    DataHandler handler;
    SmsAccessListSettings settings(handler);
    settings.LoadOptions();
    // With no stored mode the index keeps its initial 1, so the "all except" option is chosen.
    chooseOption(0, settings.numberFilterIndex);
    chooseOption(1, settings.networkFilterIndex);
    setNotifyState(settings.notifyState);
}

void SmsAccessListWindow::SaveOptions()
{
    DataHandler handler;
    SmsAccessListSettings settings(handler);
    settings.numberFilterIndex = chosenOption(0);
    settings.networkFilterIndex = chosenOption(1);
    // Converts back to the numbering of the settings, the reverse of setNotifyState.
    settings.notifyState = pallor::FormStateOf(notifyBox()->checkState());
    settings.SaveOptions();
}

QList<QList<QStringList>> SmsAccessListWindow::ReadLists()
{
    DataHandler handler;
    SmsAccessListSettings settings(handler);
    settings.LoadLists();
    QList<QStringList> numbers;
    for (const pallor::ConfRow& row : settings.numbers())
        numbers << QStringList{row.value, row.confID};
    QList<QStringList> networks;
    // The prefixID is left out because removal needs only the ConfID, which has to come last:
    // RemoveSelected takes it from the last column.
    for (const PrefixRow& row : settings.networks())
        networks << QStringList{row.networkName, row.country, row.prefix, row.confID};
    return {numbers, networks};
}

std::unique_ptr<QDialog> SmsAccessListWindow::MakeEntryDialog(int tab)
{
    // Networks are chosen from the known prefixes, not typed, so this tab gets the picker, which
    // does its own storing.
    if (tab == 1)
        return std::make_unique<NetworkPickerDialog>(boxes_, this);
    return std::make_unique<EntryDialog>(
        boxes_, kAddNumber,
        [](QString& number) {
            // AddNumber rewrites `number` in place and the entry dialog shows the result: "+123"
            // is stored and shown as "123".
            DataHandler handler;
            return SmsAccessListSettings(handler).AddNumber(number);
        },
        pickNumber_, this);
}

QString SmsAccessListWindow::RemovalTitle(int tab, const QTreeWidgetItem& row) const
{
    if (tab == 0)
        return SmsAccessListSettings::NumberRemovalTitle({row.text(1), row.text(0)});
    // The fields follow the order of PrefixRow: name, country, prefix, prefixID, confID. The list
    // row has no prefixID, so an empty string fills its place and column 3 lands in confID.
    return SmsAccessListSettings::NetworkRemovalTitle({row.text(0), row.text(1), row.text(2), QString(), row.text(3)});
}

void SmsAccessListWindow::RemoveEntry(const QString& confID)
{
    // The settings object reloads only its own lists; the widgets are refreshed by the LoadLists
    // call that follows in RemoveSelected.
    DataHandler handler;
    SmsAccessListSettings(handler).RemoveEntry(confID);
}

} // namespace tessel::pallor1
