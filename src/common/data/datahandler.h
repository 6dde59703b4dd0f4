#pragma once

#include "platform/com/comerror.h"
#include "platform/data/adotypes.h"
#include "platform/data/dataaccess.h"
#include "platform/data/parameter.h"
#include "platform/data/recordset.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace tessel {

class RegLib;

// The one way into the database at run time: each public method stands for
// one stored procedure ("SMS_" + the method's name), packs its arguments
// into a parameter list and runs it through the data-access layer. Failures
// of trapped methods are reported through EventLog (source "Data Handler")
// and turn into the method's failure result; untrapped methods let the
// ComError reach the caller.
//
// The frame lives in datahandler.cpp. Each procedure family adds its
// methods in its own file, datahandler_<family>.cpp, and its declarations in
// the marked section of this header (each section opens with public:, so a
// family may add a private: block of its own cached settings). The protected helpers below give the
// writer, reader and queue-scan shapes so that a family method is usually
// one call.
class DataHandler : public QObject {
    Q_OBJECT

public:
    using DataAccessFactory = std::function<std::unique_ptr<DataAccess>()>;

    // Creates the data-access object (Qt SQL) and the settings object. A
    // data-access object that cannot be created fails with the "Cannot
    // instantiate" ComError; any other creation failure is thrown unchanged.
    explicit DataHandler(QObject* parent = nullptr);
    // The same with a data-access object of the caller's making (tests use a
    // recording double).
    explicit DataHandler(const DataAccessFactory& factory, QObject* parent = nullptr);
    ~DataHandler() override;

    DataHandler(const DataHandler&) = delete;
    DataHandler& operator=(const DataHandler&) = delete;

    // Handed unchanged to every call of the data-access layer; empty asks for
    // the installation's configured database.
    QString ConnectionString() const;
    void SetConnectionString(const QString& value);

    // Runs "SELECT * FROM Configuration" on `Connection` (not on
    // ConnectionString). Traps nothing: a database that cannot be reached
    // throws its ComError.
    void TestConnection(const QString& Connection);

    // Runs one SQL text and returns its rows. Traps nothing.
    RecordSetPtr EvaluateSQL(const QString& SQLString);

    // Release, Version and Revision of the first Version row joined as one
    // number (125 for 1, 2, 5); 0 without a row or when the text is not a
    // number. Traps nothing.
    qint16 GetDatabaseVersion(const QString& ConnectionString = QString());

    // ===== Family: SMS queue and segment cache =================================
    // (datahandler_smsqueue.cpp)
public:

    // ===== Family: gateway (e-mail) queue =======================================
    // (datahandler_gwqueue.cpp)
public:

    // ===== Family: message numbering ============================================
    // (datahandler_numbering.cpp)
public:

    // ===== Family: event log and transaction log ================================
    // (datahandler_logs.cpp)
public:

    // ===== Family: configuration items ==========================================
    // (datahandler_config.cpp)
public:

    // ===== Family: users, groups and memberships ================================
    // (datahandler_directory.cpp)
public:

    // ===== Family: POP3 mail drops ==============================================
    // (datahandler_maildrop.cpp)
public:

    // ===== Family: networks, prefixes and costs =================================
    // (datahandler_networks.cpp)
public:

    // ===== End of the family sections ===========================================

signals:
    // The system's shared log event; raised here only by RaiseDataError.
    void EventLog(QString DateTime, int MessageType, QString Source, QString Message);

protected:
    // ---- Parameter lists ------------------------------------------------------

    // One quadruple (name, ADO type code, size, value).
    static SPParameter Param(const QString& name, qint32 type, qint32 size, const QVariant& value);
    // The empty-date rule: a non-empty date goes as adDate of size 8, an
    // empty one as adVarChar holding the empty text, of size 1 (50 for the
    // transaction-log writers, which pass emptySize).
    static SPParameter DateParam(const QString& name, const QString& value, qint32 emptySize = 1);
    // The body rule: adLongVarWChar declared with the number of characters + 1.
    static SPParameter BodyParam(const QString& name, const QString& body);

    // ---- Calls of the data-access layer, on ConnectionString, untrapped ---------

    // Runs a procedure for its effect.
    void Execute(const QString& procedure, SPParameters params);
    // Runs a procedure and returns its record set (or none, when the layer
    // gives none).
    RecordSetPtr Query(const QString& procedure, SPParameters params);

    // ---- Method shapes ----------------------------------------------------------

    // Runs `body` with failures trapped: a ComError (or any other exception)
    // is reported through RaiseDataError with `failureMessage` and the result
    // is false. For methods that do more than one call.
    bool Trap(const QString& failureMessage, const std::function<void()>& body);

    // Writer: True when the procedure ran, False after a reported failure.
    bool RunWriter(const QString& procedure, SPParameters params, const QString& failureMessage);
    // The five writers with a variant result: True, or an empty variant after
    // a reported failure.
    QVariant RunVariantWriter(const QString& procedure, SPParameters params, const QString& failureMessage);
    // Trapped reader: after a reported failure, a new unopened record set.
    RecordSetPtr RunReader(const QString& procedure, SPParameters params, const QString& failureMessage);
    // Trapped reader that gives no record set at all after a failure.
    RecordSetPtr RunReaderOrNothing(const QString& procedure, SPParameters params, const QString& failureMessage);
    // Queue scan: the record set goes to `records`; after a reported failure
    // `records` is a new unopened record set and the result is false.
    bool RunQueueScan(RecordSetPtr& records, const QString& procedure, SPParameters params,
                      const QString& failureMessage);

    // ---- Frame operations -------------------------------------------------------

    // The failure report: "Message: [source: number. description]" (no ": "
    // for an empty message) as an EventLog event of type 7 for the generic
    // failure 0x80004005 and 4 for any other.
    void RaiseDataError(const QString& Message, const ComError& failure);

    // True when the registry value TLOff under ...\Database is exactly "1".
    // Read once per object, again only while it reads as empty.
    bool IsTransLogOff();

    // The settings object of this DataHandler.
    const RegLib& Registry() const { return *oRegistry; }

    // The gateway content settings, cached by the gateway queue family.
    QString sContentType;
    QString sContTransEncoding;

private:
    std::unique_ptr<DataAccess> oDataAccess;
    std::unique_ptr<RegLib> oRegistry;
    QString sConnectionString;
    QString sTLOff;
};

} // namespace tessel
