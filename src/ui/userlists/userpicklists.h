#pragma once

// The user pick lists that windows open: hand one of these to a window that
// takes a tessel::ui::UserPicker.
//
//   LoggingDialog dialog(boxes, ui::smsUserPicker(), ui::emailUserPicker(), parent);
//
// Each call of a picker opens the list modally over the parent, reads the
// address book afresh (by default the installation's active account source)
// and returns the chosen number or address, the empty text on Cancel, or no
// value when the opener's value stays as it was.

#include "ui/userlists/userpicklist.h"
#include "ui/userpicker.h"

namespace tessel::ui {

// "Add Mobile Number" (frmSMSUsers): the mobile number of any user.
UserPicker smsUserPicker(AddressBookOpener open = {});
// "Add E-mail Address" (frmEmailUsers): the address of a user who has one.
UserPicker emailUserPicker(AddressBookOpener open = {});

} // namespace tessel::ui
