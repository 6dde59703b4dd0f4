#pragma once

#include "accounts/ldap/ldapaccounts.h"
#include "accounts/odbc/odbcaccounts.h"
#include "common/addressbook/accountsource.h"
#include "common/addressbook/addressbook.h"

#include <memory>

namespace tessel {
class DataHandler;
}

// The choice of the address book's account source (Accounts\AcctSource)
// and the settings each source reads under the same key.
namespace tessel::accounts {

enum AcctSource : int { LocalDatabase = 0, Exchange55 = 1, Exchange2000 = 2, NotesDomino = 3 };

// The stored choice; a missing value, or one other than "0" to "3", is the
// local database.
int readAcctSource();

// The first directory source (E2K values): the server and the directory
// path, the containers of e-mail and SMS users, and the bind.
LdapSourceSettings readExchange2000Settings();
// The second directory source (E55 values): the server, searched through
// its naming contexts, anonymously or with the stored credentials.
LdapSourceSettings readExchange55Settings();
// The ODBC source (LN values): data sources and views.
OdbcSourceSettings readNotesSettings();

// The source numbered SOURCE, its settings read now. The local tables use
// DATA, which must outlive the source.
std::unique_ptr<AccountSource> makeAccountSource(int source, DataHandler& data);

// The address book as the windows read it (the pick lists, the query
// window): over the source that AcctSource names, read on first use.
std::unique_ptr<AddressBook> makeAddressBook(DataHandler& data);
// The same with a data handler of its own, for one reading.
std::unique_ptr<Contacto> openActiveAddressBook();

} // namespace tessel::accounts
