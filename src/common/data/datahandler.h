#pragma once

#include "platform/com/comerror.h"
#include "platform/data/adotypes.h"
#include "platform/data/dataaccess.h"
#include "platform/data/parameter.h"
#include "platform/data/recordset.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    // Every argument is text; an optional one left out is the empty text.
    // Writers return False after a reported failure; GetSMSItem gives an
    // unopened set after one; GetSMSSegments, GetSMSItems, GetSMSItemData and
    // GetSMSQStats trap nothing.
    bool WriteSMSItem(const QString& DTReceived, const QString& Source, const QString& MessageID,
                      const QVariant& Content, const QString& FromAddress, const QString& FromName,
                      const QString& ToAddress, const QString& Subject, const QString& Body,
                      const QString& Direction, const QString& RawData = QString(),
                      const QString& Connector = QString(), const QString& DataCoding = QString(),
                      const QString& SendDT = QString());
    // Writes the waiting queue item (Segment 1) and its cache row together.
    bool WriteSMSSegment(const QString& DTReceived, const QString& Source, const QString& MessageID,
                         const QString& DataCoding, const QString& Content, const QString& FromAddress,
                         const QString& ToAddress, const QString& SegmentHash, const QString& SegmentReference,
                         const QString& SegmentCount, const QString& SegmentNumber, const QString& Body,
                         const QString& RawData, const QString& Direction, const QString& Connector,
                         const QString& Status);
    bool UpdateSMSSegment(const QString& SMSQID, const QString& ToAddress, const QString& Body,
                          const QString& Segment, const QString& Status);
    // The keys not searched by are "0" or empty.
    RecordSetPtr GetSMSSegments(const QString& SegCacheID = QString(), const QString& SMSQID = QString(),
                                const QString& SegmentHash = QString());
    bool RemoveSMSSegments(const QString& SegCacheID = QString(), const QString& SMSQID = QString(),
                           const QString& SegmentHash = QString());
    RecordSetPtr GetSMSItem(const QString& ItemID);
    RecordSetPtr GetSMSItems(const QString& Direction);
    RecordSetPtr GetSMSItemData(const QString& SMSQID = QString(), const QString& SegCacheID = QString(),
                                const QString& SegmentHash = QString());
    bool RemoveSMSItem(const QString& ItemID);
    // As RemoveSMSItem, but an item no longer there fails: the rules host's
    // remove, whose item another rules host may have taken.
    bool RemoveArbiterSMSItem(const QString& ItemID);
    bool SetSMSItemStatus(const QString& SMSItem, const QString& ItemStatus, const QString& SendDT = QString(),
                          const QString& LastError = QString(), const QString& Subject = QString());
    // Queue scans: the rows go to the first argument (an unopened set after a
    // reported failure). An empty Direction becomes "O" (stale segments:
    // "I"), also in the caller's variable.
    bool QuerySMSQueue(RecordSetPtr& SMSItems, QString& Direction);
    // At most MaxItems of the due items after AfterID ("0": from the
    // start), oldest first: a poll takes a large queue in turns.
    bool ScanSMSQueue(RecordSetPtr& SMSItems, QString& Direction, const QString& AfterID, qint32 MaxItems);
    RecordSetPtr GetSMSQStats(const QString& Direction);
    bool ReviveSMSItems(const QString& Direction);
    // Marks a due outbound item in flight; True only when this call claimed
    // it. Not trapped: a pass claims its batch in one batch of its own.
    bool ClaimSMSItem(const QString& ItemID);
    // The batch form, in one call: marks the due items among ItemIDs in
    // flight and gives the ones this call claimed in `Claimed`. An
    // identifier that is no whole number fails the call (CommandError).
    // Not trapped either.
    void ClaimSMSItems(const QStringList& ItemIDs, QSet<QString>& Claimed);
    // Retry status with one attempt left at most, for an item whose last send
    // may have gone out.
    bool SetSMSItemLastTry(const QString& ItemID);
    // A claimed item handed to no connector goes back to `Status`.
    bool ReleaseSMSItem(const QString& ItemID, const QString& Status);
    // Items left in flight by a service that ended go back to waiting.
    bool ReleaseSMSItems(const QString& Direction);
    // The SMSQIDs of the items of a direction in flight. Throws ComError.
    QStringList ClaimedSMSItems(const QString& Direction);
    bool UpdateSMSToAddress(const QString& ItemID, const QString& ToAddress);
    bool GetDeadSMSItems(RecordSetPtr& DeadItems, QString& Direction, const QString& RetryTime = QString());
    bool GetStaleSMSSegments(RecordSetPtr& StaleItems, QString& Direction, const QString& ItemTimeOut = QString());

    // ===== Family: received SMS, stored once ===================================
    // (datahandler_inbound.cpp)
public:
    // As WriteSMSItem and WriteSMSSegment, for received messages: an item of
    // the same direction that already carries a non-empty MessageID counts
    // as stored, and nothing is added. True when the message is in the queue.
    // True when a received message with this id is stored already (in the
    // queue, the log, or the ids of the last 14 days); throws on a database
    // failure.
    bool IsReceivedSMS(const QString& MessageID);
    bool StoreInboundSMSItem(const QString& DTReceived, const QString& Source, const QString& MessageID,
                             const QString& Content, const QString& FromAddress, const QString& FromName,
                             const QString& ToAddress, const QString& Subject, const QString& Body,
                             const QString& Connector, const QString& DataCoding);
    bool StoreInboundSMSSegment(const QString& DTReceived, const QString& Source, const QString& MessageID,
                                const QString& DataCoding, const QString& Content, const QString& FromAddress,
                                const QString& ToAddress, const QString& SegmentHash,
                                const QString& SegmentReference, const QString& SegmentCount,
                                const QString& SegmentNumber, const QString& Body, const QString& Connector,
                                const QString& Status);
    // Inside an open DataBatch: holds the set of parts of SegmentHash for the
    // rest of the batch. Traps nothing.
    void LockSMSSegments(const QString& SegmentHash);

    // ===== Family: gateway (e-mail) queue =======================================
    // (datahandler_gwqueue.cpp)
public:
    // Does nothing and returns False for an empty ToAddress. Cuts MessageID
    // and Subject to 255 characters; an outbound item's Content becomes its
    // MIME content-type header and its Body is encoded to match, by the
    // Portway settings ContentType and ContTransEncoding. The caller's
    // variables receive the changes.
    bool WriteGWItem(const QString& DTReceived, const QString& Source, QString& MessageID, QString& Content,
                     const QString& FromAddress, const QString& FromName, const QString& ToAddress,
                     QString& Subject, QString& Body, const QString& Direction, const QString& RawData = QString(),
                     const QString& Transport = QString());
    // A received mail as an inbound item, once: a mail with the same
    // Message-ID, sender and recipients stored in the last 14 days is the
    // same mail sent again, counts as stored and adds nothing. A mail without
    // a Message-ID gets an id of its own and is always stored.
    bool StoreReceivedMail(const QString& DTReceived, const QString& Source, const QString& MessageID,
                           const QString& Content, const QString& FromAddress, const QString& FromName,
                           const QString& ToAddress, const QString& Subject, const QString& Body);
    RecordSetPtr GetGWItem(const QString& ItemID);
    RecordSetPtr GetGWItems(const QString& Direction);
    bool RemoveGWItem(const QString& ItemID);
    // As RemoveArbiterSMSItem, for a gateway item.
    bool RemoveArbiterGWItem(const QString& ItemID);
    bool SetGWItemStatus(const QString& GWItem, const QString& ItemStatus);
    bool PurgeDeadGWItems(const QString& Direction);
    // An empty Direction becomes "O", also in the caller's variable.
    bool QueryGWQueue(RecordSetPtr& GWItems, QString& Direction);
    RecordSetPtr GetGWQStats(const QString& Direction);
    bool ReviveGWItems(const QString& Direction);
    // True, or an empty variant after a reported failure.
    QVariant UpdateGWToAddress(const QString& ItemID, const QString& ToAddress);
    bool GetDeadGWItems(RecordSetPtr& DeadItems, QString& Direction, const QString& RetryTime = QString());

private:
    void PrepareOutboundMail(QString& Content, QString& Body);

    // ===== Family: message numbering ============================================
    // (datahandler_numbering.cpp)
public:
    // The next reply number of the address as at least three digits ("007");
    // the empty text on any failure, which is not reported.
    QString GetNMQCounter(const QString& ToAddress);
    // The next reply numbers of the addresses, one for each in order (an
    // address listed twice gets two), taken in one commit. All are empty
    // when that commit fails, since none of them was kept.
    QStringList GetNMQCounters(const QStringList& ToAddresses);
    // The message sent to the address under that number; the empty text when
    // there is none or on any failure, which is not reported.
    QString GetNMQMsgID(const QString& ToAddress, const QString& Counter);
    // Counter is the three-digit text; it goes as a plain number. True, or an
    // empty variant after a reported failure.
    QVariant WriteNMQMsgID(const QString& ToAddress, const QString& Counter, const QString& MessageID);
    QVariant UpdateNMQMsgID(const QString& ToAddress, const QString& Counter, const QString& MessageID);

    // ===== Family: event log and transaction log ================================
    // (datahandler_logs.cpp)
public:
    bool WriteEventLog(const QString& EventDT, const QString& EventType, const QString& Source,
                       const QString& EventData);
    bool ClearEventLog();
    // Traps nothing.
    RecordSetPtr GetTransLogs();
    // The entry of the message in that direction, its subject and body
    // decrypted, in TransItem; False when there is none. With the log off:
    // True and TransItem untouched. Traps nothing.
    bool GetTransItem(const QString& MessageID, const QString& Direction, RecordSetPtr& TransItem);
    // With the log off: True, nothing written. An empty or non-numeric Cost
    // becomes "0", also in the caller's variable; money goes with "." as the
    // point whatever the locale. Subject and body are encrypted under the
    // MessageID when the registry value EncryptTrans (default "1") is 1.
    bool WriteTransLog(const QString& TransDT, const QString& MessageID, const QString& Content,
                       const QString& FromAddress, const QString& FromName, const QVariant& ToAddress,
                       const QString& ToName, QString Subject, QString Body, const QString& Direction,
                       const QString& Network, QString& Cost, const QString& TransType, const QString& Status,
                       const QString& Department = QString(), const QString& ParentID = QString(),
                       const QString& MessageType = QString());
    bool RemoveTransItem(const QString& ItemID);
    // An empty Cost becomes "0.00", also in the caller's variable.
    bool SetTLItemStatus(const QString& TransDT, const QString& Direction, const QString& ItemStatus,
                         const QString& MessageID, const QString& ToAddress, QString& Cost);
    bool SetTLItemStatus(const QString& TransDT, const QString& Direction, const QString& ItemStatus,
                         const QString& MessageID, const QString& ToAddress);
    // ExtItem names an extension column ("ExtData2"); a name that is no
    // column of TransLogExt fails. Traps nothing.
    bool SetTLExtItem(const QString& MessageID, QString ExtItem, const QString& ItemData);
    // Removes the event-log entries older than the configured age. Traps
    // nothing.
    bool PurgeELI();

private:
    // EncryptTrans as read at the first WriteTransLog of this object.
    QString sEncryptTrans;

    // ===== Family: configuration items ==========================================
    // (datahandler_config.cpp)
public:
    // Never fails: the ConfValue of the first row, or DefaultValue when there
    // is no row, the value is empty or Null, or the read fails. Nothing is
    // reported.
    QString ReadConfItem(const QString& ConfCat, const QString& ConfName, const QString& DefaultValue);
    // NoUpdate False: the one item of the category and name takes the value,
    // and is added when missing. NoUpdate True: one more item (a list entry).
    bool WriteConfItem(const QString& ConfCat, const QString& ConfName, const QString& ConfValue,
                       bool NoUpdate = false);
    // Traps nothing.
    bool UpdateConfItem(const QString& ConfID, const QString& ConfValue);
    // True, or an empty variant after a reported failure.
    QVariant DeleteConfItem(const QString& ConfCat, const QString& ConfName);
    QVariant RemoveConfItem(const QString& ConfID);
    // Every item of the category and name (runs SMS_ReadConfItem); no record
    // set at all after a reported failure.
    RecordSetPtr GetConfItems(const QString& ConfCat, const QString& ConfName);
    // The passwords kept in configuration items that were written under the
    // built-in storage key are encrypted again under the installation's own,
    // once: an item records in the same transaction which key they are under.
    // True when they are under the installation's key (also when nothing was
    // left to do); false after a reported failure, when none may be read or
    // written.
    bool ReencryptDatabaseSecrets();
    // True for an item that holds a password encrypted under the storage key.
    static bool IsSecretConfItem(const QString& ConfCat, const QString& ConfName);

    // ===== Family: users, groups and memberships ================================
    // (datahandler_directory.cpp)
public:
    // Writers: an empty RecID adds the record, a number changes that record;
    // False after a reported failure (also for a RecID that is no number).
    // Readers trap nothing. Flags go as "1" or "0".
    bool WriteUser(const QString& RecID, const QString& UserID, const QString& UserName, const QVariant& DisplayName,
                   const QString& Alias, const QString& Description, const QString& Email, const QString& Mobile,
                   const QString& Department, const QString& LogonName, const QString& UserPassword,
                   const QString& POP3User, const QString& HTTPUser, const QString& Administrator,
                   const QString& AcctDisabled, const QString& UserType);
    bool DeleteUser(const QString& RecID);
    RecordSetPtr GetUser(const QString& RecID);
    RecordSetPtr GetAllUsers(const QString& UserType);
    // The enabled users of the type.
    RecordSetPtr GetUsers(const QString& UserType);
    // Users of the type holding one of the values (case ignored, mobile
    // numbers exact; empty values match nothing).
    RecordSetPtr CheckDupUsers(const QString& UserName, const QString& Alias, const QString& Email,
                               const QString& Mobile, const QString& LogonName, const QString& UserType);
    // Groups whose alias is the text.
    RecordSetPtr CheckDupUserAlias(const QString& Alias);
    RecordSetPtr GetHTTPUserDetails(const QString& LogonName);
    bool WriteGroup(const QString& RecID, const QString& GroupID, const QString& GroupName, const QString& Alias,
                    const QString& Description, const QString& AllowBroadcast, const QString& GroupType);
    bool DeleteGroup(const QString& RecID);
    RecordSetPtr GetGroup(const QString& RecID);
    RecordSetPtr GetAllGroups();
    // Groups holding the name or the alias, name clashes first.
    RecordSetPtr CheckDupGroups(const QString& GroupName, const QString& Alias, const QString& GroupType);
    // Users of the type whose e-mail address has the alias as its name part.
    RecordSetPtr CheckDupGroupAlias(const QString& Alias, const QString& UserType);
    RecordSetPtr GetUserGroups(const QString& UserID);
    RecordSetPtr GetGroupUsers(const QString& GroupID);
    RecordSetPtr GetGroupUsersByAlias(const QString& Alias);
    // How many changes the tables of each subject have had (Subject, and
    // Changes as text; a subject not counted has no row): "Accounts" for
    // users, groups and memberships, "Lookups" for networks, prefixes and
    // costs. Untrapped.
    RecordSetPtr GetChangeCounts();
    // The count of SUBJECT in rows of GetChangeCounts; none when not counted.
    static std::optional<QString> ChangeCountOf(const RecordSetPtr& counts, const QString& subject);
    bool WriteUsersGroups(const QString& UserID, const QString& GroupID);
    bool DeleteUsersGroups(const QString& UserID, const QString& GroupID);
    // RecID of the user, or of the group.
    bool DeleteAllUserGroups(const QString& RecID);
    bool DeleteAllGroupUsers(const QString& RecID);

    // ===== Family: POP3 mail drops ==============================================
    // (datahandler_maildrop.cpp)
public:
    // Readers trap nothing; writers return False after a reported failure.
    // The logon row of a POP3 user (with UserPassword).
    RecordSetPtr GetP3UserDetails(const QString& LogonName);
    // Gives the session the items of the address that no live session holds.
    bool LockP3MailDrop(const QString& EmailAddress, const QString& SessionID);
    RecordSetPtr GetP3MailDrop(const QString& EmailAddress, const QString& SessionID);
    // The held, unmarked item with its Body; no row once it is marked.
    RecordSetPtr GetP3MailItem(const QString& ItemID);
    // The same item's header fields with BodyLength instead of the body.
    RecordSetPtr GetP3ItemStats(const QString& ItemID);
    // ClearItems "-1" also ends the session's hold, "0" keeps it.
    bool SetP3ItemsStatus(const QString& SessionID, const QString& Status, const QString& ClearItems);
    bool UpdateP3ItemStatus(const QString& ItemID, const QString& Status);
    // Deletes the session's items marked 5 or 6.
    bool RemoveP3Items(const QString& SessionID);

    // ===== Family: networks, prefixes and costs =================================
    // (datahandler_networks.cpp)
public:
    // Readers and DeleteNetwork trap nothing; the other writers return False
    // after a reported failure. Identifiers "0" add a record.
    RecordSetPtr GetPrefixes();
    // "E" or nothing: every item; "I" or "O": the enabled items pricing that
    // direction, a network's own before those of all networks.
    RecordSetPtr GetCosts(const QString& Direction = QString());
    RecordSetPtr GetNetworkList();
    RecordSetPtr GetNetworks();
    RecordSetPtr GetCountries();
    // Upper-cases Country, also in the caller's variable.
    bool WriteNetwork(const QString& NetworkID, const QString& NetworkName, QString& Country);
    // A network still used by prefixes or costs fails with the integrity
    // failure naming "Prefixes" or "Costs".
    bool DeleteNetwork(const QString& NetworkID);
    bool WritePrefix(const QString& PrefixID, const QString& Prefix, const QString& NetworkID,
                     const QString& LocalNetwork);
    bool DeletePrefix(const QString& PrefixID);
    RecordSetPtr GetPrefix(const QString& Prefix);
    // A CostID that is no number becomes "0", also in the caller's variable.
    // An empty CostValue or a lone "." (how the editor writes 0) goes as "0".
    bool WriteCost(QString& CostID, const QString& CostName, const QString& StartTime, const QString& EndTime,
                   const QString& CostValue, const QString& NetworkID, const QString& Direction,
                   const QString& Enabled);
    bool DeleteCost(const QString& CostID);
    RecordSetPtr GetACLNetworks();
    RecordSetPtr GetACLNetworkList(const QString& ConfCat, const QString& ConfName);

    // ===== Writes run together =====================================================

    // A write made ready to run with others: its call, and the text that
    // reports its failure as its single method does.
    struct PlannedWrite {
        PlannedWrite(ProcedureCall write, QString message)
            : call(std::move(write)), failureMessage(std::move(message))
        {
        }

        ProcedureCall call;
        QString failureMessage;
        // Set when the write could not be made ready (a value it needed
        // failed): it fails with this, without reaching the database.
        std::optional<ComError> unready;
    };
    // As WriteSMSItem.
    PlannedWrite PlanWriteSMSItem(const QString& DTReceived, const QString& Source, const QString& MessageID,
                                  const QVariant& Content, const QString& FromAddress, const QString& FromName,
                                  const QString& ToAddress, const QString& Subject, const QString& Body,
                                  const QString& Direction, const QString& RawData = QString(),
                                  const QString& Connector = QString(), const QString& DataCoding = QString(),
                                  const QString& SendDT = QString());
    // As WriteTransLog (Cost likewise); none when the transaction log is off.
    std::optional<PlannedWrite> PlanWriteTransLog(const QString& TransDT, const QString& MessageID,
                                                  const QString& Content, const QString& FromAddress,
                                                  const QString& FromName, const QVariant& ToAddress,
                                                  const QString& ToName, QString Subject, QString Body,
                                                  const QString& Direction, const QString& Network, QString& Cost,
                                                  const QString& TransType, const QString& Status,
                                                  const QString& Department = QString(),
                                                  const QString& ParentID = QString(),
                                                  const QString& MessageType = QString());
    // As SetTLItemStatus (Cost likewise); none when the transaction log is
    // off, which leaves nothing to write.
    std::optional<PlannedWrite> PlanSetTLItemStatus(const QString& TransDT, const QString& Direction,
                                                    const QString& ItemStatus, const QString& MessageID,
                                                    const QString& ToAddress, QString& Cost);
    PlannedWrite PlanRemoveSMSItem(const QString& ItemID);
    PlannedWrite PlanRemoveGWItem(const QString& ItemID);
    PlannedWrite PlanWriteNMQMsgID(const QString& ToAddress, const QString& Counter, const QString& MessageID);
    // Runs the writes in order, each as its single method would: one that
    // fails (or was not ready) is undone alone and reported, and the others
    // still run (with stopAtFailure, the ones after it do not). On
    // PostgreSQL inside a DataBatch they leave in one exchange while none
    // fails. Gives each write's success.
    std::vector<bool> RunWrites(std::vector<PlannedWrite>& writes, bool stopAtFailure = false);
    // Runs groups of writes in order, each exactly as RunWrites with
    // stopAtFailure would run it alone, until a group has a write that did
    // not succeed; the groups after it do not run and keep their writes.
    // Gives how many groups ran, and in `done` each run group's writes'
    // success. On PostgreSQL inside a DataBatch many groups leave in one
    // exchange.
    size_t RunWriteGroups(std::vector<std::vector<PlannedWrite>>& groups, std::vector<std::vector<bool>>& done);

private:
    // RunWrites for writes[first, end), all ready; true when all succeeded.
    bool RunReadyWrites(std::vector<PlannedWrite>& writes, size_t first, size_t end, bool stopAtFailure,
                        std::vector<bool>& done);
    // A planned write run alone, as its single method: True when it ran,
    // False after a reported failure (one that left it unready too).
    bool RunPlannedWrite(PlannedWrite& write);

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
    // The one-character queue direction, "I" or "O".
    static SPParameter DirectionParam(const QString& Direction);
    // A gateway item's fields from DTReceived to Body, as its writers pass them.
    static SPParameters GatewayItemParams(const QString& DTReceived, const QString& Source, const QString& MessageID,
                                          const QString& Content, const QString& FromAddress, const QString& FromName,
                                          const QString& ToAddress, const QString& Subject, const QString& Body);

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
    // Queue scan by direction: an empty Direction becomes `fallback` first
    // (the caller's variable too); `more` follow the Direction parameter.
    bool RunDirectionScan(RecordSetPtr& records, const QString& procedure, QString& Direction,
                          const QString& fallback, const QString& failureMessage, SPParameters more = {});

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
