/*
 * Fills AccountRows from the local tables through the DataHandler: ReadAccounts runs the queries
 * for SMS users, e-mail users and groups one after another, then one more query for the members of
 * each group it keeps. Every field passes through fieldText as text, and every query result
 * through requireRows, so a query without an open result ends the whole reading with a ComError
 * instead of a shorter list.
 */
#include "common/addressbook/localaccounts.h"

#include "common/data/datahandler.h"
#include "platform/com/comerror.h"

namespace tessel {

namespace {

// Null and invalid values become empty text, which toInt() in the callers reads as 0.
QString fieldText(const RecordSet& rows, const char* name)
{
    const QVariant value = rows.Field(QString::fromLatin1(name));
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

RecordSetPtr requireRows(const RecordSetPtr& rows, const char* what)
{
    if (!rows || !rows->IsOpen())
        throw ComError(error::GenericFailure, QStringLiteral("Address Book"),
                       QStringLiteral("The %1 could not be read.").arg(QString::fromLatin1(what)));
    return rows;
}

AccountRow accountOf(const RecordSet& row)
{
    AccountRow account;
    account.name = fieldText(row, "DisplayName");
    if (account.name.isEmpty())
        account.name = fieldText(row, "UserName");
    account.emails = fieldText(row, "Email");
    account.mobile = fieldText(row, "Mobile");
    account.alias = fieldText(row, "Alias");
    account.department = fieldText(row, "Department");
    return account;
}

} // namespace

AccountRows LocalAccounts::ReadAccounts()
{
    AccountRows rows;
    RecordSetPtr sms = requireRows(data_.GetUsers(QStringLiteral("1")), "SMS users");
    for (; !sms->Eof(); sms->MoveNext())
        rows.smsUsers.append(accountOf(*sms));
    RecordSetPtr mail = requireRows(data_.GetUsers(QStringLiteral("0")), "e-mail users");
    for (; !mail->Eof(); mail->MoveNext())
        rows.emailUsers.append(accountOf(*mail));

    RecordSetPtr groups = requireRows(data_.GetAllGroups(), "groups");
    for (; !groups->Eof(); groups->MoveNext()) {
        const QString alias = fieldText(*groups, "Alias").trimmed();
        // An empty AllowBroadcast therefore leaves the group out.
        if (alias.isEmpty() || fieldText(*groups, "AllowBroadcast").toInt() == 0)
            continue;
        BroadcastGroupRow group;
        group.alias = alias;
        group.name = fieldText(*groups, "GroupName");
        RecordSetPtr members = requireRows(data_.GetGroupUsersByAlias(alias), "group members");
        for (; !members->Eof(); members->MoveNext()) {
            // An empty AcctDisabled keeps the member, while an empty UserType drops it.
            if (fieldText(*members, "AcctDisabled").toInt() != 0 || fieldText(*members, "UserType").toInt() != 1)
                continue;
            group.mobiles.append(fieldText(*members, "Mobile"));
        }
        // A group whose members were all skipped is still added, with no numbers.
        rows.groups.append(group);
    }
    return rows;
}

std::optional<QString> LocalAccounts::ChangeStamp()
{
    // The count of the changes that the tables' triggers keep.
    return DataHandler::ChangeCountOf(requireRows(data_.GetChangeCounts(), "counts of changes"), QStringLiteral("Accounts"));
}

} // namespace tessel
