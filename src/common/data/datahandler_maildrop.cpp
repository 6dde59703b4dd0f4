// POP3 mail drop procedures.
#include "common/data/datahandler.h"

namespace tessel {

namespace {

// Serves POP3 sessions from stored procedures, with small helpers that keep the session, address
// and item parameters declared alike. A mail drop is locked and listed by address and session
// together, while the bulk status change and the removal go by session alone. The caller must
// therefore use one SessionID throughout, and nothing here checks that the lock was taken first.
const QString kStatusFailed = QStringLiteral("Unable to set POP3 item status due to a database error");

SPParameter sessionParam(const QString& SessionID)
{
    return SPParameter{QStringLiteral("SessionID"), ado::Char, 32, SessionID};
}

SPParameter addressParam(const QString& EmailAddress)
{
    return SPParameter{QStringLiteral("EmailAddress"), ado::VarChar, 255, EmailAddress};
}

SPParameter itemParam(const QString& ItemID)
{
    // The item number goes out under the name GWQID, which the two item queries share.
    return SPParameter{QStringLiteral("GWQID"), ado::Integer, 4, ItemID};
}

} // namespace

RecordSetPtr DataHandler::GetP3UserDetails(const QString& LogonName)
{
    return Query(QStringLiteral("SMS_GetP3UserDetails"),
                 {Param(QStringLiteral("LogonName"), ado::VarChar, 255, LogonName)});
}

bool DataHandler::LockP3MailDrop(const QString& EmailAddress, const QString& SessionID)
{
    return RunWriter(QStringLiteral("SMS_LockP3MailDrop"), {addressParam(EmailAddress), sessionParam(SessionID)},
                     QStringLiteral("Unable to lock POP3 mail drop to a database connectivity error"));
}

RecordSetPtr DataHandler::GetP3MailDrop(const QString& EmailAddress, const QString& SessionID)
{
    return Query(QStringLiteral("SMS_GetP3MailDrop"), {addressParam(EmailAddress), sessionParam(SessionID)});
}

RecordSetPtr DataHandler::GetP3MailItem(const QString& ItemID)
{
    return Query(QStringLiteral("SMS_GetP3MailItem"), {itemParam(ItemID)});
}

RecordSetPtr DataHandler::GetP3ItemStats(const QString& ItemID)
{
    return Query(QStringLiteral("SMS_GetP3ItemStats"), {itemParam(ItemID)});
}

// Applies to the session as a whole; UpdateP3ItemStatus is the one for a single item.
bool DataHandler::SetP3ItemsStatus(const QString& SessionID, const QString& Status, const QString& ClearItems)
{
    return RunWriter(QStringLiteral("SMS_SetP3ItemsStatus"),
                     {sessionParam(SessionID), Param(QStringLiteral("Status"), ado::SmallInt, 2, Status),
                      Param(QStringLiteral("ClearItems"), ado::SmallInt, 2, ClearItems)},
                     kStatusFailed);
}

bool DataHandler::UpdateP3ItemStatus(const QString& ItemID, const QString& Status)
{
    // itemParam cannot be used here: this procedure is given the number as ItemID, not GWQID.
    return RunWriter(QStringLiteral("SMS_UpdateP3ItemStatus"),
                     {Param(QStringLiteral("ItemID"), ado::Integer, 4, ItemID),
                      Param(QStringLiteral("Status"), ado::SmallInt, 2, Status)},
                     kStatusFailed);
}

// Takes no item number, so a caller cannot use it to remove one chosen message.
bool DataHandler::RemoveP3Items(const QString& SessionID)
{
    return RunWriter(QStringLiteral("SMS_RemoveP3Items"), {sessionParam(SessionID)},
                     QStringLiteral("Unable to remove POP3 mail item due to a database error"));
}

} // namespace tessel
