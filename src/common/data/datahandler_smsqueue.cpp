// SMS queue and segment cache procedures.
#include "common/data/datahandler.h"
#include "common/data/datahandler_parts.h"
#include "platform/data/dataerrors.h"

namespace tessel {

namespace {

using datahandler_parts::kDefaultScanDirection;
using datahandler_parts::kSource;

// Used by GetStaleSMSSegments alone; the other scans in these procedures fall back to "O". Sharing
// one default would turn a stale scan without a direction to the other side of the queue.
const QString kDefaultStaleDirection = QStringLiteral("I");

} // namespace

// Puts together the procedure name, its parameters and the failure text, and leaves the running to
// RunPlannedWrite. The list does not follow the order of the arguments: DataCoding stands fourth
// in it but is the last argument but one, so check the names when adding a parameter.
DataHandler::PlannedWrite DataHandler::PlanWriteSMSItem(const QString& DTReceived, const QString& Source,
                                                       const QString& MessageID, const QVariant& Content,
                                                       const QString& FromAddress, const QString& FromName,
                                                       const QString& ToAddress, const QString& Subject,
                                                       const QString& Body, const QString& Direction,
                                                       const QString& RawData, const QString& Connector,
                                                       const QString& DataCoding, const QString& SendDT)
{
    // Identifiers, dates and the connector number arrive as text; the type given with each
    // parameter, not the argument's C++ type, says what the procedure is sent.
    return {{QStringLiteral("SMS_WriteSMSItem"),
             {DateParam(QStringLiteral("DTReceived"), DTReceived),
              Param(QStringLiteral("Source"), ado::VarChar, 255, Source),
              Param(QStringLiteral("MessageID"), ado::VarChar, 255, MessageID),
              Param(QStringLiteral("DataCoding"), ado::VarChar, 255, DataCoding),
              Param(QStringLiteral("Content"), ado::VarChar, 255, Content),
              Param(QStringLiteral("FromAddress"), ado::VarChar, 255, FromAddress),
              Param(QStringLiteral("FromName"), ado::VarChar, 255, FromName),
              Param(QStringLiteral("ToAddress"), ado::VarChar, 4096, ToAddress),
              Param(QStringLiteral("Subject"), ado::VarChar, 255, Subject),
              BodyParam(QStringLiteral("Body"), Body),
              Param(QStringLiteral("RawData"), ado::VarChar, 255, RawData),
              DirectionParam(Direction),
              Param(QStringLiteral("Connector"), ado::SmallInt, 2, Connector),
              DateParam(QStringLiteral("SendDT"), SendDT)}},
            QStringLiteral("Unable to add SMS item due to a database error")};
}

// Plans and runs in one step. The parameters live in PlanWriteSMSItem only, so an item written
// here and one written from a plan carry the same fields; change them there.
bool DataHandler::WriteSMSItem(const QString& DTReceived, const QString& Source, const QString& MessageID,
                               const QVariant& Content, const QString& FromAddress, const QString& FromName,
                               const QString& ToAddress, const QString& Subject, const QString& Body,
                               const QString& Direction, const QString& RawData, const QString& Connector,
                               const QString& DataCoding, const QString& SendDT)
{
    PlannedWrite write = PlanWriteSMSItem(DTReceived, Source, MessageID, Content, FromAddress, FromName, ToAddress,
                                          Subject, Body, Direction, RawData, Connector, DataCoding, SendDT);
    return RunPlannedWrite(write);
}

// Stores one part of a message, with its hash, reference, count and number. The count and the
// number are passed on as they come: nothing here checks that they are numbers, or that the number
// lies within the count.
bool DataHandler::WriteSMSSegment(const QString& DTReceived, const QString& Source, const QString& MessageID,
                                  const QString& DataCoding, const QString& Content, const QString& FromAddress,
                                  const QString& ToAddress, const QString& SegmentHash,
                                  const QString& SegmentReference, const QString& SegmentCount,
                                  const QString& SegmentNumber, const QString& Body, const QString& RawData,
                                  const QString& Direction, const QString& Connector, const QString& Status)
{
    // DTReceived is bound here with Param and an explicit date type, where PlanWriteSMSItem uses
    // DateParam. SegmentHash is a fixed 32 character field, and the calls that look segments up by
    // hash bind it the same way.
    return RunWriter(QStringLiteral("SMS_WriteSMSSegment"),
                     {Param(QStringLiteral("DTReceived"), ado::Date, 8, DTReceived),
                      Param(QStringLiteral("Source"), ado::VarChar, 255, Source),
                      Param(QStringLiteral("MessageID"), ado::VarChar, 255, MessageID),
                      Param(QStringLiteral("DataCoding"), ado::VarChar, 50, DataCoding),
                      Param(QStringLiteral("Content"), ado::VarChar, 255, Content),
                      Param(QStringLiteral("FromAddress"), ado::VarChar, 255, FromAddress),
                      Param(QStringLiteral("ToAddress"), ado::VarChar, 4000, ToAddress),
                      Param(QStringLiteral("SegmentHash"), ado::Char, 32, SegmentHash),
                      Param(QStringLiteral("SegmentReference"), ado::SmallInt, 2, SegmentReference),
                      Param(QStringLiteral("SegmentCount"), ado::SmallInt, 2, SegmentCount),
                      Param(QStringLiteral("SegmentNumber"), ado::SmallInt, 2, SegmentNumber),
                      BodyParam(QStringLiteral("Body"), Body),
                      Param(QStringLiteral("RawData"), ado::VarChar, 255, RawData),
                      DirectionParam(Direction),
                      Param(QStringLiteral("Connector"), ado::SmallInt, 2, Connector),
                      Param(QStringLiteral("Status"), ado::SmallInt, 2, Status)},
                     QStringLiteral("Unable to add SMS message segment due to a database error"));
}

// Addresses the segment by SMSQID and Segment and sends the address, body and status together, so
// a caller who means to change one of them has to supply the other two as well. RunWriter gets no
// failure wording from here.
bool DataHandler::UpdateSMSSegment(const QString& SMSQID, const QString& ToAddress, const QString& Body,
                                   const QString& Segment, const QString& Status)
{
    return RunWriter(QStringLiteral("SMS_UpdateSMSSegment"),
                     {Param(QStringLiteral("SMSQID"), ado::Integer, 4, SMSQID),
                      Param(QStringLiteral("ToAddress"), ado::VarChar, 4000, ToAddress),
                      BodyParam(QStringLiteral("Body"), Body),
                      Param(QStringLiteral("Segment"), ado::SmallInt, 2, Segment),
                      Param(QStringLiteral("Status"), ado::SmallInt, 2, Status)},
                     QString());
}

// All three keys are sent on each call, whether filled or not. How they combine, and what an empty
// one means, is settled by the procedure and not here.
RecordSetPtr DataHandler::GetSMSSegments(const QString& SegCacheID, const QString& SMSQID,
                                         const QString& SegmentHash)
{
    return Query(QStringLiteral("SMS_GetSMSSegments"),
                 {Param(QStringLiteral("SegCacheID"), ado::Integer, 4, SegCacheID),
                  Param(QStringLiteral("SMSQID"), ado::Integer, 4, SMSQID),
                  Param(QStringLiteral("SegmentHash"), ado::Char, 32, SegmentHash)});
}

// Takes the same keys in the same order as GetSMSSegments, so the values that read a set of
// segments can be handed on unchanged to remove it.
bool DataHandler::RemoveSMSSegments(const QString& SegCacheID, const QString& SMSQID, const QString& SegmentHash)
{
    return RunWriter(QStringLiteral("SMS_RemoveSMSSegments"),
                     {Param(QStringLiteral("SegCacheID"), ado::Integer, 4, SegCacheID),
                      Param(QStringLiteral("SMSQID"), ado::Integer, 4, SMSQID),
                      Param(QStringLiteral("SegmentHash"), ado::Char, 32, SegmentHash)},
                     QStringLiteral("Unable to remove SMS message segment due to a database error"));
}

// Goes through RunReader with a failure text of its own, while the neighbouring getters use Query
// without one. The argument is called ItemID but is bound as SMSQID.
RecordSetPtr DataHandler::GetSMSItem(const QString& ItemID)
{
    return RunReader(QStringLiteral("SMS_GetSMSItem"), {Param(QStringLiteral("SMSQID"), ado::Integer, 4, ItemID)},
                     QStringLiteral("Unable to retrieve SMS item due to a database error"));
}

// Direction is read only and no default is supplied here, unlike QuerySMSQueue, which passes "O"
// along for a caller that gives none.
RecordSetPtr DataHandler::GetSMSItems(const QString& Direction)
{
    return Query(QStringLiteral("SMS_GetSMSItems"), {DirectionParam(Direction)});
}

// SMSQID comes first here and SegCacheID second, the reverse of GetSMSSegments and
// RemoveSMSSegments. All three are strings, so the compiler does not notice when the two are
// swapped.
RecordSetPtr DataHandler::GetSMSItemData(const QString& SMSQID, const QString& SegCacheID, const QString& SegmentHash)
{
    return Query(QStringLiteral("SMS_GetSMSItemData"),
                 {Param(QStringLiteral("SMSQID"), ado::Integer, 4, SMSQID),
                  Param(QStringLiteral("SegCacheID"), ado::Integer, 4, SegCacheID),
                  Param(QStringLiteral("SegmentHash"), ado::Char, 32, SegmentHash)});
}

// The removal as a plan, the counterpart of PlanWriteSMSItem: it names the procedure and the
// failure text, and RunPlannedWrite has to be called for it to take effect.
DataHandler::PlannedWrite DataHandler::PlanRemoveSMSItem(const QString& ItemID)
{
    return {{QStringLiteral("SMS_RemoveSMSItem"), {Param(QStringLiteral("ItemID"), ado::Integer, 4, ItemID)}},
            QStringLiteral("Unable to remove SMS item due to a database error")};
}

// Runs a procedure of its own directly, without a plan. Its failure text is the same as that of
// PlanRemoveSMSItem, so the message alone does not tell which of the two removals failed.
bool DataHandler::RemoveArbiterSMSItem(const QString& ItemID)
{
    return RunWriter(QStringLiteral("SMS_RemoveArbiterSMSItem"), {Param(QStringLiteral("ItemID"), ado::Integer, 4, ItemID)},
                     QStringLiteral("Unable to remove SMS item due to a database error"));
}

// Runs the plan at once, so the procedure and its wording are kept in PlanRemoveSMSItem only.
bool DataHandler::RemoveSMSItem(const QString& ItemID)
{
    PlannedWrite write = PlanRemoveSMSItem(ItemID);
    return RunPlannedWrite(write);
}

// Status, send time, error and subject travel in one call, so a caller changing the status also
// passes the other three. LastError is bound as a 16-bit number: it takes a code, not a message.
// SMSItem is the item's identifier.
bool DataHandler::SetSMSItemStatus(const QString& SMSItem, const QString& ItemStatus, const QString& SendDT,
                                   const QString& LastError, const QString& Subject)
{
    return RunWriter(QStringLiteral("SMS_SetSMSItemStatus"),
                     {Param(QStringLiteral("ItemID"), ado::Integer, 4, SMSItem),
                      Param(QStringLiteral("Status"), ado::SmallInt, 2, ItemStatus),
                      DateParam(QStringLiteral("SendDT"), SendDT),
                      Param(QStringLiteral("LastError"), ado::SmallInt, 2, LastError),
                      Param(QStringLiteral("Subject"), ado::VarChar, 255, Subject)},
                     QStringLiteral("Unable to change SMS item status due to a database error"));
}

// The rows come back through SMSItems and the result tells of success. Direction is a non-const
// reference, so the caller needs a variable of its own and cannot pass a literal; the default
// handed along is "O".
bool DataHandler::QuerySMSQueue(RecordSetPtr& SMSItems, QString& Direction)
{
    return RunDirectionScan(SMSItems, QStringLiteral("SMS_QuerySMSQueue"), Direction, kDefaultScanDirection,
                            QStringLiteral("Unable to retrieve SMS items due to a database error"));
}

// QuerySMSQueue with two limits added. Both are applied by the procedure: nothing is filtered or
// cut off here, and AfterID is passed on as text without a check.
bool DataHandler::ScanSMSQueue(RecordSetPtr& SMSItems, QString& Direction, const QString& AfterID, qint32 MaxItems)
{
    return RunDirectionScan(SMSItems, QStringLiteral("SMS_ScanSMSQueue"), Direction, kDefaultScanDirection,
                            QStringLiteral("Unable to retrieve SMS items due to a database error"),
                            {Param(QStringLiteral("AfterID"), ado::Integer, 4, AfterID),
                             Param(QStringLiteral("MaxItems"), ado::Integer, 4, MaxItems)});
}

RecordSetPtr DataHandler::GetSMSQStats(const QString& Direction)
{
    return Query(QStringLiteral("SMS_GetSMSQStats"), {DirectionParam(Direction)});
}

// Works on a whole direction, not on single items, and gives RunWriter no failure wording.
bool DataHandler::ReviveSMSItems(const QString& Direction)
{
    return RunWriter(QStringLiteral("SMS_ReviveSMSItems"), {DirectionParam(Direction)}, QString());
}

// Calls ExecuteSP itself because the answer lies in the number it returns: exactly 1 means this
// call got the item, and 0 gives false. There is no catch here, so whatever ExecuteSP throws goes
// on to the caller instead of turning into false.
bool DataHandler::ClaimSMSItem(const QString& ItemID)
{
    qint32 commandType = ado::CmdStoredProc;
    SPParameters params{Param(QStringLiteral("ItemID"), ado::Integer, 4, ItemID)};
    return oDataAccess->ExecuteSP(QStringLiteral("SMS_ClaimSMSItem"), sConnectionString, commandType, params) == 1;
}

// Claims several items and puts the identifiers of those obtained into Claimed. One item goes
// through the same procedure as ClaimSMSItem, more go as a comma separated list. An entry that is
// no whole number throws before anything is claimed.
void DataHandler::ClaimSMSItems(const QStringList& ItemIDs, QSet<QString>& Claimed)
{
    // Emptied before any return or throw, so the identifiers of an earlier round cannot be taken
    // for claims of this one.
    Claimed.clear();
    if (ItemIDs.isEmpty())
        return;
    // A lone item, the usual pass at a steady rate, is claimed by the plain
    // update: the list's form costs SQLite a table for the list and one for
    // the rows it gives back.
    if (ItemIDs.size() == 1) {
        bool whole = false;
        // Blanks and leading zeros are lost on the way through the number: " 0042 " becomes 42 and
        // goes into Claimed as "42". A caller looking for its own spelling in the set has to use
        // the plain decimal form. Empty text fails the conversion and throws.
        const qlonglong number = ItemIDs.front().trimmed().toLongLong(&whole);
        if (!whole)
            throw ComError(dataerror::CommandError, kSource,
                           QStringLiteral("'%1' is no queue item identifier.").arg(ItemIDs.front()));
        const QString id = QString::number(number);
        qint32 commandType = ado::CmdStoredProc;
        SPParameters params{Param(QStringLiteral("ItemID"), ado::Integer, 4, id)};
        // Any other result leaves Claimed empty, which is how the caller learns that the item was
        // not obtained.
        if (oDataAccess->ExecuteSP(QStringLiteral("SMS_ClaimSMSItem"), sConnectionString, commandType, params) == 1)
            Claimed.insert(id);
        return;
    }
    QStringList numbers;
    numbers.reserve(ItemIDs.size());
    // The whole list is converted before the statement runs, so one bad entry means that no item
    // is claimed. An entry such as "7,8" fails the conversion too, so the commas in the joined
    // text are separators only: "7" and " 08" give "7,8". Duplicates are kept in the list.
    for (const QString& id : ItemIDs) {
        bool whole = false;
        const qlonglong number = id.trimmed().toLongLong(&whole);
        if (!whole)
            throw ComError(dataerror::CommandError, kSource,
                           QStringLiteral("'%1' is no queue item identifier.").arg(id));
        numbers.append(QString::number(number));
    }
    qint32 commandType = ado::CmdStoredProc;
    const QString list = numbers.join(QLatin1Char(','));
    // The size follows the text, one more than its length: "7,8" has three characters and is
    // declared with 4.
    SPParameters params{Param(QStringLiteral("ItemIDs"), ado::LongVarWChar, qint32(list.size()) + 1, list)};
    const RecordSetPtr rows =
        oDataAccess->ExecuteSPRecordset(QStringLiteral("SMS_ClaimSMSItems"), sConnectionString, commandType, params);
    // Without an open recordset Claimed stays empty, which looks to the caller the same as no item
    // obtained.
    if (!rows || !rows->IsOpen())
        return;
    // Claimed is filled from the rows given back, not from the list sent, so an item the procedure
    // does not return is left out. A set also holds an identifier once, however often it was asked
    // for.
    for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext())
        Claimed.insert(rows->Field(QStringLiteral("SMSQID")).toString());
}

// Only the identifier is sent; the caller has no say in the time.
bool DataHandler::SetSMSItemLastTry(const QString& ItemID)
{
    return RunWriter(QStringLiteral("SMS_SetSMSItemLastTry"), {Param(QStringLiteral("ItemID"), ado::Integer, 4, ItemID)},
                     QStringLiteral("Unable to change SMS item status due to a database error"));
}

// The caller chooses the status sent with the item. The failure text is shared with
// SetSMSItemStatus, SetSMSItemLastTry and ReleaseSMSItems, so it does not show which call failed.
bool DataHandler::ReleaseSMSItem(const QString& ItemID, const QString& Status)
{
    return RunWriter(QStringLiteral("SMS_ReleaseSMSItem"),
                     {Param(QStringLiteral("ItemID"), ado::Integer, 4, ItemID),
                      Param(QStringLiteral("Status"), ado::SmallInt, 2, Status)},
                     QStringLiteral("Unable to change SMS item status due to a database error"));
}

// Sends nothing but the direction, so a caller cannot limit the release to the items it claimed
// itself; ReleaseSMSItem is the call for one item.
bool DataHandler::ReleaseSMSItems(const QString& Direction)
{
    return RunWriter(QStringLiteral("SMS_ReleaseSMSItems"), {DirectionParam(Direction)},
                     QStringLiteral("Unable to change SMS item status due to a database error"));
}

// Gives the identifiers in the order of the rows, in the same text form that ClaimSMSItems takes
// from its rows, so the two can be compared. An empty list can mean no claimed items or no open
// recordset.
QStringList DataHandler::ClaimedSMSItems(const QString& Direction)
{
    const RecordSetPtr rows = Query(QStringLiteral("SMS_GetClaimedSMSItems"), {DirectionParam(Direction)});
    QStringList ids;
    if (rows && rows->IsOpen())
        for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext())
            ids.append(rows->Field(QStringLiteral("SMSQID")).toString());
    return ids;
}

// Replaces the address alone, where UpdateSMSSegment sends body and status with it.
bool DataHandler::UpdateSMSToAddress(const QString& ItemID, const QString& ToAddress)
{
    return RunWriter(QStringLiteral("SMS_UpdateSMSToAddress"),
                     {Param(QStringLiteral("ItemID"), ado::Integer, 4, ItemID),
                      Param(QStringLiteral("ToAddress"), ado::VarChar, 4000, ToAddress)},
                     QString());
}

// Two calls that differ only in RetryTime run the same scan. An absent direction falls back to
// "O".
bool DataHandler::GetDeadSMSItems(RecordSetPtr& DeadItems, QString& Direction, const QString& RetryTime)
{
    Q_UNUSED(RetryTime); // accepted for the callers; the procedure decides what is dead
    return RunDirectionScan(DeadItems, QStringLiteral("SMS_GetDeadSMSItems"), Direction, kDefaultScanDirection,
                            QStringLiteral("Unable to retrieve Dead SMS items due to a database error"));
}

// Unlike the time of GetDeadSMSItems, ItemTimeOut does reach the procedure, as an integer whose
// unit is not fixed here. The fallback direction is "I".
bool DataHandler::GetStaleSMSSegments(RecordSetPtr& StaleItems, QString& Direction, const QString& ItemTimeOut)
{
    return RunDirectionScan(StaleItems, QStringLiteral("SMS_GetStaleSMSSegments"), Direction, kDefaultStaleDirection,
                            QStringLiteral("Unable to retrieve stale SMS item segments due to a database error"),
                            {Param(QStringLiteral("ItemTimeOut"), ado::Integer, 4, ItemTimeOut)});
}

} // namespace tessel
