// Message numbering (reply sequence numbers) procedures.
#include "common/data/datahandler.h"

#include "platform/data/sqldataaccess.h"

namespace tessel {

namespace {

// The text of the first column of the record set's current row, or the
// empty text when there is none.
QString firstColumnText(const RecordSetPtr& rs)
{
    if (!rs || !rs->IsOpen() || rs->Eof() || rs->Bof() || rs->FieldCount() < 1)
        return QString();
    const QVariant value = rs->Field(0);
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

// "007" goes to the procedure as 7, "000" as 0; a text that is no whole
// number goes unchanged, and the layer refuses it.
QString plainCounter(const QString& counter)
{
    if (counter == QLatin1String("000"))
        return QStringLiteral("0");
    bool ok = false;
    const qlonglong value = counter.trimmed().toLongLong(&ok, 10);
    return ok ? QString::number(value) : counter;
}

} // namespace

QString DataHandler::GetNMQCounter(const QString& ToAddress)
{
    // Failures are not reported: without a number the message simply goes
    // out unnumbered.
    try {
        const QString counter = firstColumnText(
            Query(QStringLiteral("SMS_GetNMQCounter"),
                  {Param(QStringLiteral("TargetAddress"), ado::VarChar, 255, ToAddress)}));
        bool ok = false;
        const qlonglong value = counter.toLongLong(&ok, 10);
        if (ok && value >= 0)
            return QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0'));
    } catch (const std::exception&) {
    }
    return QString();
}

QStringList DataHandler::GetNMQCounters(const QStringList& ToAddresses)
{
    // One flush to disk for the whole list; where no batch can be opened
    // each number is taken in a commit of its own.
    std::unique_ptr<DataBatch> batch;
    try {
        batch = std::make_unique<DataBatch>(ConnectionString());
    } catch (const std::exception&) {
    }
    QStringList counters;
    counters.reserve(ToAddresses.size());
    for (const QString& address : ToAddresses)
        counters.append(GetNMQCounter(address));
    if (batch) {
        try {
            batch->Commit();
        } catch (const std::exception&) {
            return QStringList(ToAddresses.size(), QString());
        }
    }
    return counters;
}

QString DataHandler::GetNMQMsgID(const QString& ToAddress, const QString& Counter)
{
    // Failures are not reported: the reply is then treated as a new message.
    try {
        return firstColumnText(Query(QStringLiteral("SMS_GetNMQMsgID"),
                                     {Param(QStringLiteral("TargetAddress"), ado::VarChar, 255, ToAddress),
                                      Param(QStringLiteral("Counter"), ado::Integer, 4, Counter)}));
    } catch (const std::exception&) {
    }
    return QString();
}

DataHandler::PlannedWrite DataHandler::PlanWriteNMQMsgID(const QString& ToAddress, const QString& Counter,
                                                        const QString& MessageID)
{
    return {{QStringLiteral("SMS_WriteNMQMsgID"),
             {Param(QStringLiteral("TargetAddress"), ado::VarChar, 255, ToAddress),
              Param(QStringLiteral("Counter"), ado::Integer, 4, plainCounter(Counter)),
              Param(QStringLiteral("MessageID"), ado::Char, 32, MessageID)}},
            QString()};
}

QVariant DataHandler::WriteNMQMsgID(const QString& ToAddress, const QString& Counter, const QString& MessageID)
{
    PlannedWrite write = PlanWriteNMQMsgID(ToAddress, Counter, MessageID);
    return RunVariantWriter(write.call.procedureName, std::move(write.call.params), write.failureMessage);
}

QVariant DataHandler::UpdateNMQMsgID(const QString& ToAddress, const QString& Counter, const QString& MessageID)
{
    return RunVariantWriter(QStringLiteral("SMS_UpdateNMQMsgID"),
                            {Param(QStringLiteral("TargetAddress"), ado::VarChar, 255, ToAddress),
                             Param(QStringLiteral("Counter"), ado::Integer, 4, plainCounter(Counter)),
                             Param(QStringLiteral("MessageID"), ado::Char, 32, MessageID)},
                            QString());
}

} // namespace tessel
