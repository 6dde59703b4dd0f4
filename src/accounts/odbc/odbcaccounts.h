#pragma once

#include "common/addressbook/accountsource.h"

#include <QString>

#include <optional>

namespace tessel::accounts {

// The data sources and views of another application's address book: one
// view for gateway users, one for SMS users.
struct OdbcSourceSettings {
    QString emailDataSource = QStringLiteral("NotesUsers");
    QString emailView = QStringLiteral("Person");
    QString smsDataSource = QStringLiteral("NotesUsers");
    QString smsView = QStringLiteral("Person");
};

// The address book's accounts from two ODBC views:
// - e-mail users: FirstName, LastName, ShortName (their alias at the
//   gateway's mail domain), Department;
// - SMS users: FirstName, LastName, MailAddress, CellPhoneNumber, Department;
//   one with a mail address is also an e-mail user at that address, as a
//   directory's person with mail is.
// A data source that cannot be reached or queried is a ComError (source
// "Address Book") in the driver's words.
class OdbcAccounts : public AccountSource {
public:
    explicit OdbcAccounts(OdbcSourceSettings settings) : settings_(std::move(settings)) {}
    AccountRows ReadAccounts() override;

private:
    OdbcSourceSettings settings_;
};

// The settings dialog's test: both queries, the e-mail users' first (a
// failure there skips the second). Nothing on success, else the reason.
std::optional<QString> testDataSources(const OdbcSourceSettings& settings);

} // namespace tessel::accounts
