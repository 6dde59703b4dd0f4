#pragma once

#include "platform/data/recordset.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace tessel {

class DataHandler;

// The store calls of a POP3 session: the mail-drop procedures of the
// DataHandler, and the stored time of an item. Readers throw ComError on a
// store failure; writers report it through EventLog and return false.
class MailDropStore : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual RecordSetPtr GetP3UserDetails(const QString& LogonName) = 0;
    virtual bool LockP3MailDrop(const QString& EmailAddress, const QString& SessionID) = 0;
    virtual RecordSetPtr GetP3MailDrop(const QString& EmailAddress, const QString& SessionID) = 0;
    virtual RecordSetPtr GetP3MailItem(const QString& ItemID) = 0;
    virtual RecordSetPtr GetP3ItemStats(const QString& ItemID) = 0;
    virtual bool UpdateP3ItemStatus(const QString& ItemID, const QString& Status) = 0;
    virtual bool SetP3ItemsStatus(const QString& SessionID, const QString& Status, const QString& ClearItems) = 0;
    virtual bool RemoveP3Items(const QString& SessionID) = 0;
    // When the item was stored (its Created column), as a local date and
    // time; an invalid variant when it cannot be read.
    virtual QVariant ItemCreated(const QString& ItemID) = 0;

signals:
    // A store failure, as the DataHandler reports it.
    void EventLog(qint32 MessageType, const QString& Message);
};

using MailDropStoreFactory = std::function<std::unique_ptr<MailDropStore>()>;

// The store over a DataHandler of its own, on the installation's database.
class DataHandlerMailDropStore : public MailDropStore {
    Q_OBJECT

public:
    explicit DataHandlerMailDropStore(QObject* parent = nullptr);
    ~DataHandlerMailDropStore() override;

    RecordSetPtr GetP3UserDetails(const QString& LogonName) override;
    bool LockP3MailDrop(const QString& EmailAddress, const QString& SessionID) override;
    RecordSetPtr GetP3MailDrop(const QString& EmailAddress, const QString& SessionID) override;
    RecordSetPtr GetP3MailItem(const QString& ItemID) override;
    RecordSetPtr GetP3ItemStats(const QString& ItemID) override;
    bool UpdateP3ItemStatus(const QString& ItemID, const QString& Status) override;
    bool SetP3ItemsStatus(const QString& SessionID, const QString& Status, const QString& ClearItems) override;
    bool RemoveP3Items(const QString& SessionID) override;
    QVariant ItemCreated(const QString& ItemID) override;

    static std::unique_ptr<MailDropStore> Create();

private:
    std::unique_ptr<DataHandler> data_;
};

} // namespace tessel
