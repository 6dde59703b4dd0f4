/*
 * Builds the pickers that windows call to let the operator choose a user's number or address. Both
 * kinds share makePicker(), which differs only in the list kind passed on.
 */
#include "ui/userlists/userpicklists.h"

#include "accounts/accountsources.h"
#include "common/addressbook/activeaddressbook.h"
#include "ui/userlists/userpickdialog.h"

namespace tessel::ui {

namespace {

UserPicker makePicker(UserListKind kind, AddressBookOpener open)
{
    if (!open)
        open = [] { return ::tessel::accounts::openActiveAddressBook(); };
    // The opener is kept inside the picker, so the picker can be stored and called repeatedly,
    // each time with a new dialog.
    return [kind, open = std::move(open)](QWidget* parent) {
        UserPickDialog dialog(kind, parent);
        dialog.fill(open);
        dialog.exec();
        return dialog.result();
    };
}

} // namespace

UserPicker smsUserPicker(AddressBookOpener open)
{
    return makePicker(UserListKind::Mobile, std::move(open));
}

UserPicker emailUserPicker(AddressBookOpener open)
{
    return makePicker(UserListKind::Email, std::move(open));
}

} // namespace tessel::ui
