/*
 * Carries a POP3 session's store calls to a DataHandler that the object owns; apart from
 * ItemCreated, the calls pass arguments and results through unchanged. ItemCreated looks the item
 * up and picks one column out of it. Failures the handler reports come back as this object's own
 * EventLog signal, wired up in the constructor.
 */
#include "drawbox/pop3/maildropstore.h"

#include "common/data/datahandler.h"

namespace tessel {

DataHandlerMailDropStore::DataHandlerMailDropStore(QObject* parent)
    : MailDropStore(parent), data_(std::make_unique<DataHandler>())
{
    // Of the four values in the handler's signal, the type and the message go on; the two other
    // texts have no place in this class's signal.
    connect(data_.get(), &DataHandler::EventLog, this,
            [this](QString, int MessageType, QString, QString Message) { emit EventLog(MessageType, Message); });
}

// Defined here because the header merely declares DataHandler, and a unique_ptr cannot delete an
// incomplete type.
DataHandlerMailDropStore::~DataHandlerMailDropStore() = default;

std::unique_ptr<MailDropStore> DataHandlerMailDropStore::Create()
{
    return std::make_unique<DataHandlerMailDropStore>();
}

RecordSetPtr DataHandlerMailDropStore::GetP3UserDetails(const QString& LogonName)
{
    return data_->GetP3UserDetails(LogonName);
}

bool DataHandlerMailDropStore::LockP3MailDrop(const QString& EmailAddress, const QString& SessionID)
{
    return data_->LockP3MailDrop(EmailAddress, SessionID);
}

RecordSetPtr DataHandlerMailDropStore::GetP3MailDrop(const QString& EmailAddress, const QString& SessionID)
{
    return data_->GetP3MailDrop(EmailAddress, SessionID);
}

RecordSetPtr DataHandlerMailDropStore::GetP3MailItem(const QString& ItemID)
{
    return data_->GetP3MailItem(ItemID);
}

RecordSetPtr DataHandlerMailDropStore::GetP3ItemStats(const QString& ItemID)
{
    return data_->GetP3ItemStats(ItemID);
}

bool DataHandlerMailDropStore::UpdateP3ItemStatus(const QString& ItemID, const QString& Status)
{
    return data_->UpdateP3ItemStatus(ItemID, Status);
}

bool DataHandlerMailDropStore::SetP3ItemsStatus(const QString& SessionID, const QString& Status,
                                                const QString& ClearItems)
{
    return data_->SetP3ItemsStatus(SessionID, Status, ClearItems);
}

bool DataHandlerMailDropStore::RemoveP3Items(const QString& SessionID)
{
    return data_->RemoveP3Items(SessionID);
}

QVariant DataHandlerMailDropStore::ItemCreated(const QString& ItemID)
{
    // A trapped reader: a failure is reported and gives an unopened set.
    const RecordSetPtr item = data_->GetGWItem(ItemID);
    // A missing, unopened or empty set gives an invalid variant, which the dialogue treats as "no
    // stored date".
    if (!item || !item->IsOpen() || item->RecordCount() == 0)
        return QVariant();
    return item->Field(QStringLiteral("Created"));
}

} // namespace tessel
