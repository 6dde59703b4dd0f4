/*
 * Fills the two-tab access list dialog with e-mail addresses on tab 0 and domains on tab 1. Each
 * override creates its own DataHandler and EmailAccessListSettings, does one load, store or
 * removal, and lets both go, so values pass between calls only through the controls and the
 * storage. The base class decides when the overrides run and catches the ComError of list reads,
 * removals and saves. New entries take another path: the entry dialog calls the function given to
 * it when OK is clicked.
 */
#include "pallor/1/window/emailaclwindow.h"

#include "common/data/datahandler.h"
#include "pallor/1/emailaclsettings.h"
#include "pallor/1/window/entrydialog.h"

#include <QCheckBox>
#include <QTreeWidget>

namespace tessel::pallor1 {

namespace {

// The position in this array is the tab number that the methods below test or pass on, so swapping
// the two entries means changing those as well. The letters marked with & differ across both tabs
// and from the notification box's "u", which keeps each keyboard shortcut unambiguous.
const ListTabControls kTabs[2] = {
    {"fraUsers", QStringLiteral("Users"), "lblSelUsers",
     QStringLiteral("Select which Gateway users may send through this server:"), "optACLUserFilter",
     QStringLiteral("Only the &list below"),
     QStringLiteral("Only accept messages from Gateway users whoose e-mail address is listed below"),
     QStringLiteral("All e&xcept the list below"),
     QStringLiteral("Accept messages from all Gateway users except those whoose e-mail address is listed below"),
     "lstUsers", QString(), {QStringLiteral("E-mail Address"), QStringLiteral("ConfID")}, "cmdAddUser",
     QStringLiteral("&Add..."), "cmdRemoveUser", QStringLiteral("&Remove")},
    {"fraDomains", QStringLiteral("Domains"), "lblSelDomains",
     QStringLiteral("Select which E-mail Domains may send through this server:"), "optACLDomainFilter",
     QStringLiteral("Only the list &below"),
     QStringLiteral("Only accept messages from Gateway users originating from the domains listed below"),
     QStringLiteral("All exce&pt the list below"),
     QStringLiteral("Accept messages from all Gateway users except those that originated from the domains listed "
                    "below"),
     "lstDomains", QString(), {QStringLiteral("Domain Name"), QStringLiteral("ConfID")}, "cmdAddDomain",
     QStringLiteral("A&dd..."), "cmdRemoveDomain", QStringLiteral("Re&move")},
};

// The final true asks for the "..." button, which needs the picker that MakeEntryDialog passes
// along.
const EntryDialogControls kAddUser{"frmAddUser",
                               QStringLiteral("Add Email Address"),
                               "lblEmail",
                               QStringLiteral("User's E-mail Address:"),
                               "txtEmailAddress",
                               QStringLiteral("A Gateway users SMTP mail address"),
                               true};

const EntryDialogControls kAddDomain{"frmAddDomain",
                                 QStringLiteral("Add Email Domain"),
                                 "lblDomain",
                                 QStringLiteral("Domain Name:"),
                                 "txtDomainName",
                                 QStringLiteral("A domain name"),
                                 false};

} // namespace

EmailAccessListWindow::EmailAccessListWindow(ui::MessageBoxes& boxes, ui::UserPicker pickAddress, QWidget* parent)
    : AccessListWindow(boxes, "frmConfOut", QStringLiteral("E-mail Access Control List Configuration"), kTabs,
                       QStringLiteral("Notify unauthorised users via e-mail of message rejections"), parent),
      pickAddress_(std::move(pickAddress))
{
    // Runs only here, after the base and pickAddress_ are complete, because Open calls LoadOptions
    // and ReadLists of this class.
    Open();
}

void EmailAccessListWindow::LoadOptions()
{
    DataHandler handler;
    EmailAccessListSettings settings(handler);
    settings.LoadOptions();
    chooseOption(0, settings.userFilterIndex);
    chooseOption(1, settings.domainFilterIndex);
    notifyBox()->setChecked(settings.notify);
}

void EmailAccessListWindow::SaveOptions()
{
    DataHandler handler;
    EmailAccessListSettings settings(handler);
    // This settings object is new and holds nothing from LoadOptions, so all three values have to
    // be taken from the controls before saving.
    settings.userFilterIndex = chosenOption(0);
    settings.domainFilterIndex = chosenOption(1);
    settings.notify = notifyBox()->isChecked();
    settings.SaveOptions();
}

QList<QList<QStringList>> EmailAccessListWindow::ReadLists()
{
    DataHandler handler;
    EmailAccessListSettings settings(handler);
    settings.LoadLists();
    QList<QList<QStringList>> lists;
    // The order, users before domains, matches the tab numbers. The pointers refer to lists inside
    // `settings`, which therefore has to outlive the loop.
    for (const QList<pallor::ConfRow>* rows : {&settings.users(), &settings.domains()}) {
        QList<QStringList> shown;
        for (const pallor::ConfRow& row : *rows)
            shown << QStringList{row.value, row.confID};
        lists << shown;
    }
    return lists;
}

// The store functions capture nothing and open a DataHandler at the moment of OK, so none stays
// open while the operator types. The picker is passed as a copy, which leaves pickAddress_ usable
// the next time Add is clicked.
std::unique_ptr<QDialog> EmailAccessListWindow::MakeEntryDialog(int tab)
{
    if (tab == 0)
        return std::make_unique<EntryDialog>(
            boxes_, kAddUser,
            [](QString& address) {
                DataHandler handler;
                return EmailAccessListSettings(handler).AddUser(address);
            },
            pickAddress_, this);
    // An empty picker is enough here, as kAddDomain asks for no pick button.
    return std::make_unique<EntryDialog>(boxes_, kAddDomain, [](QString& domain) {
        DataHandler handler;
        return EmailAccessListSettings(handler).AddDomain(domain);
    }, ui::UserPicker(), this);
}

QString EmailAccessListWindow::RemovalTitle(int tab, const QTreeWidgetItem& row) const
{
    // ConfRow takes the ConfID first while the list shows it last, hence the crossed columns: a
    // row reading "example.org", "12" becomes {"12", "example.org"}.
    const pallor::ConfRow entry{row.text(1), row.text(0)};
    return tab == 0 ? EmailAccessListSettings::UserRemovalTitle(entry)
                    : EmailAccessListSettings::DomainRemovalTitle(entry);
}

// The ConfID alone names the entry, so users and domains need no separate handling. A ComError
// passes through to RemoveSelected, which reports it.
void EmailAccessListWindow::RemoveEntry(const QString& confID)
{
    DataHandler handler;
    EmailAccessListSettings(handler).RemoveEntry(confID);
}

} // namespace tessel::pallor1
