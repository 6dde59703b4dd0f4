/*
 * Reads the address book's people from two ODBC views and offers a test that runs the same two
 * statements without fetching rows. The e-mail view is read first and its connection closed before
 * the one for SMS users opens, even if both name the same data source. Columns are picked by
 * position, so the SELECT lists and the indexes in the row loops must change together. An
 * OdbcError becomes a ComError when reading and a returned text when testing.
 */
#include "accounts/odbc/odbcaccounts.h"

#include "accounts/odbc/odbcconnection.h"
#include "platform/com/comerror.h"

namespace tessel::accounts {

namespace {

QString emailUsersQuery(OdbcConnection& source, const QString& view)
{
    return QStringLiteral("SELECT FirstName, LastName, ShortName, Department FROM ") + source.QuoteIdentifier(view);
}

QString smsUsersQuery(OdbcConnection& source, const QString& view)
{
    return QStringLiteral("SELECT FirstName, LastName, MailAddress, CellPhoneNumber, Department FROM ")
           + source.QuoteIdentifier(view);
}

// The outer trim removes the joining blank when one part is missing: an empty first name and
// "Berg" give "Berg", not " Berg".
QString nameOf(const QString& first, const QString& last)
{
    return (first.trimmed() + QLatin1Char(' ') + last.trimmed()).trimmed();
}

} // namespace

AccountRows OdbcAccounts::ReadAccounts()
{
    try {
        AccountRows rows;
        {
            OdbcConnection source(settings_.emailDataSource);
            for (const QStringList& row : source.Query(emailUsersQuery(source, settings_.emailView))) {
                AccountRow account;
                account.name = nameOf(row.value(0), row.value(1));
                // This view has no address column, so emails stays empty and the row carries only
                // the alias.
                account.alias = row.value(2);
                account.department = row.value(3);
                rows.emailUsers.append(account);
            }
        }
        OdbcConnection source(settings_.smsDataSource);
        for (const QStringList& row : source.Query(smsUsersQuery(source, settings_.smsView))) {
            AccountRow account;
            account.name = nameOf(row.value(0), row.value(1));
            account.emails = row.value(2);
            account.mobile = row.value(3);
            account.department = row.value(4);
            rows.smsUsers.append(account);
            // Adds a second row, for e-mail, after those of the first view. Nothing is compared,
            // so a person in both views appears twice among the e-mail users.
            if (!account.emails.trimmed().isEmpty())
                rows.emailUsers.append({account.name, account.emails, QString(), QString(), account.department});
        }
        return rows;
    } catch (const OdbcError& failure) {
        throw ComError(error::GenericFailure, QStringLiteral("Address Book"),
                       QStringLiteral("The accounts could not be read from ODBC: %1").arg(failure.text()));
    }
}

std::optional<QString> testDataSources(const OdbcSourceSettings& settings)
{
    try {
        {
            OdbcConnection source(settings.emailDataSource);
            // Passing false runs the statement but reads no rows, so a wrong view or column name
            // shows up while an empty view passes.
            source.Query(emailUsersQuery(source, settings.emailView), false);
        }
        OdbcConnection source(settings.smsDataSource);
        source.Query(smsUsersQuery(source, settings.smsView), false);
        return std::nullopt;
    } catch (const OdbcError& failure) {
        return failure.text();
    }
}

} // namespace tessel::accounts
