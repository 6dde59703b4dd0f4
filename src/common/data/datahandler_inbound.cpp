// Received SMS, stored once.
#include "common/data/datahandler.h"

namespace tessel {

// Each method turns its text arguments into typed parameters for one stored procedure and hands
// them to Query, RunWriter or Execute. A message is written either whole or as a segment, and both
// kinds are marked with direction "I". Neither store method calls IsReceivedSMS, so a caller that
// wants to know whether a MessageID has been received must ask before it stores. LockSMSSegments
// reaches segments through the same 32-character hash that StoreInboundSMSSegment writes with
// them.
bool DataHandler::IsReceivedSMS(const QString& MessageID)
{
    const RecordSetPtr rs = Query(QStringLiteral("SMS_IsReceivedSMS"),
                                  {Param(QStringLiteral("MessageID"), ado::VarChar, 255, MessageID)});
    // The tests run from left to right: a missing, closed or empty record set ends the check
    // before Field is read. A null or non-numeric Received converts to 0, so false can also mean
    // that the query gave no usable row.
    return rs && rs->IsOpen() && !rs->Eof() && rs->Field(QStringLiteral("Received")).toInt() == 1;
}

bool DataHandler::StoreInboundSMSItem(const QString& DTReceived, const QString& Source, const QString& MessageID,
                                      const QString& Content, const QString& FromAddress, const QString& FromName,
                                      const QString& ToAddress, const QString& Subject, const QString& Body,
                                      const QString& Connector, const QString& DataCoding)
{
    // RawData and SendDT are sent as empty texts because the caller has no argument for them. The
    // parameters do not follow the order of the arguments: DataCoding is the last argument but
    // goes fourth here.
    return RunWriter(QStringLiteral("SMS_StoreInboundSMSItem"),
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
                      Param(QStringLiteral("RawData"), ado::VarChar, 255, QString()),
                      DirectionParam(QStringLiteral("I")),
                      Param(QStringLiteral("Connector"), ado::SmallInt, 2, Connector),
                      DateParam(QStringLiteral("SendDT"), QString())},
                     QStringLiteral("Unable to add SMS item due to a database error"));
}

// Writes one part of a message and leaves joining the parts to others. Hash, reference, count and
// number go through as the caller gave them; nothing here checks that the number lies within the
// count.
bool DataHandler::StoreInboundSMSSegment(const QString& DTReceived, const QString& Source, const QString& MessageID,
                                         const QString& DataCoding, const QString& Content,
                                         const QString& FromAddress, const QString& ToAddress,
                                         const QString& SegmentHash, const QString& SegmentReference,
                                         const QString& SegmentCount, const QString& SegmentNumber,
                                         const QString& Body, const QString& Connector, const QString& Status)
{
    // This list is not interchangeable with the one for whole items: DataCoding is declared with
    // 50 instead of 255, ToAddress with 4000 instead of 4096, and Status is sent as well.
    return RunWriter(QStringLiteral("SMS_StoreInboundSMSSegment"),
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
                      Param(QStringLiteral("RawData"), ado::VarChar, 255, QString()),
                      DirectionParam(QStringLiteral("I")),
                      Param(QStringLiteral("Connector"), ado::SmallInt, 2, Connector),
                      Param(QStringLiteral("Status"), ado::SmallInt, 2, Status)},
                     QStringLiteral("Unable to add SMS message segment due to a database error"));
}

// Returns nothing, so a caller cannot learn from a result whether any segment matched the hash.
void DataHandler::LockSMSSegments(const QString& SegmentHash)
{
    Execute(QStringLiteral("SMS_LockSMSSegments"),
            {Param(QStringLiteral("SegmentHash"), ado::Char, 32, SegmentHash)});
}

} // namespace tessel
