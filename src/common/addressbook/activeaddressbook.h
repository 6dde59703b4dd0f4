#pragma once

#include "common/addressbook/contacto.h"

#include <functional>
#include <memory>

namespace tessel {

// Opens an address book for one reading; the reader releases it soon after,
// and a test hands in a double instead.
using AddressBookOpener = std::function<std::unique_ptr<Contacto>()>;

// The address book of the installation's active account source
// (Accounts\AcctSource, "0" the local database when absent), with a data
// handler of its own. Throws ComError when that source has no reader here:
// an empty book would claim the directory has nobody in it.
std::unique_ptr<Contacto> OpenActiveAddressBook();

} // namespace tessel
