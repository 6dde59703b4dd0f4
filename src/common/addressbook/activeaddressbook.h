#pragma once

#include "common/addressbook/contacto.h"

#include <functional>
#include <memory>

namespace tessel {

// Opens an address book for one reading; the reader releases it soon after,
// and a test hands in a double instead. The installation's own is
// accounts::openActiveAddressBook().
using AddressBookOpener = std::function<std::unique_ptr<Contacto>()>;

} // namespace tessel
