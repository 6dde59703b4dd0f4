// The modem driver's send status: queue, transaction log, cost, re-queued
// parts and sent receipts. Each handler makes its short writes and returns.
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "linkwell/core/logtext.h"
#include "linkwell/outbound/smsoutbound.h"

#include <QDateTime>

namespace tessel::linkwell {

using namespace tessel::modUtils;

namespace {

constexpr qint32 kDelivered = 1;
constexpr qint32 kNotLocalNetwork = 2;
constexpr qint32 kCommsBusy = 3;

QString FieldText(const RecordSetPtr& row, const char* name)
{
    return row->Field(QLatin1String(name)).toString();
}

bool HasRow(const RecordSetPtr& row)
{
    return row && row->IsOpen() && !row->Eof() && !row->Bof();
}

} // namespace

void SMSOutbound::MessageStatus(const QString& DateTime, const QString& Device, const QString& QueueID,
                                const QString& MessageID, const QString& ToAddress, const QString& Message,
                                const QString& SeqNum, const QString& /*SCRef*/, bool IsSegment, qint32 Status)
{
    try {
        if (IsSegment)
            SegmentStatus(DateTime, Device, MessageID, ToAddress, Message, Status);
        else if (Status == kDelivered)
            WholeMessageSent(DateTime, Device, QueueID, MessageID, ToAddress);
        else
            WholeMessageFailed(DateTime, QueueID, MessageID, ToAddress, SeqNum, Status);
    } catch (const std::exception& failure) {
        LogOutboundError(failure);
    }
}

void SMSOutbound::SegmentStatus(const QString& DateTime, const QString& Device, const QString& MessageID,
                                const QString& ToAddress, QString Message, qint32 Status)
{
    RecordSetPtr parent;
    oQueueHandler->GetTransItem(MessageID, QStringLiteral("O"), parent);
    const bool parentFound = HasRow(parent);
    const QString partID = CreateGUIDString();
    QString cost;
    QString logStatus;
    if (Status == kDelivered) {
        cost = CostOf(ToAddress, DateTime);
        Log(5, QStringLiteral("Concatenated message ") + Message + QStringLiteral(" sent successfully to ") +
                   ToAddress);
        logStatus = QStringLiteral("1");
    } else {
        Log(4, QStringLiteral("Unable to send concatenated message fragment to ") + ToAddress +
                   QStringLiteral(". Message part has been re-queued"));
        cost = QStringLiteral("0");
        logStatus = QStringLiteral("20");
        if (parentFound) {
            const QString sendDT = DateTimeText(QDateTime::currentDateTime().addSecs(5 * 60));
            oQueueHandler->WriteSMSItem(QString(), kProductWord, partID, QStringLiteral("Encoded PDU"),
                                        FieldText(parent, "FromAddress"), FieldText(parent, "FromName"),
                                        FieldText(parent, "ToAddress"), FieldText(parent, "Subject"), Message,
                                        QStringLiteral("O"), QString(), QStringLiteral("0"), QString(), sendDT);
            Message.clear();
        }
    }
    if (!parentFound)
        return;
    if (oQueueHandler->WriteTransLog(DateTime, partID, FieldText(parent, "Content"), FieldText(parent, "FromAddress"),
                                     FieldText(parent, "FromName"), ToAddress, FieldText(parent, "ToName"),
                                     FieldText(parent, "Subject"), Message, QStringLiteral("O"),
                                     FieldText(parent, "Network"), cost, QStringLiteral("0"), logStatus,
                                     FieldText(parent, "ExtData1"), MessageID, QStringLiteral("0")))
        oQueueHandler->SetTLExtItem(MessageID, QStringLiteral("ExtData2"), Device);
}

void SMSOutbound::WholeMessageSent(const QString& DateTime, const QString& Device, const QString& QueueID,
                                   const QString& MessageID, const QString& ToAddress)
{
    QString cost = CostOf(ToAddress, DateTime);
    if (!oQueueHandler->SetTLItemStatus(DateTime, QStringLiteral("O"), QStringLiteral("1"), MessageID, ToAddress,
                                        cost))
        Log(4, QStringLiteral("The transaction log of message ID: ") + MessageID +
                   QStringLiteral(" could not be marked as sent to ") + ToAddress);
    // The message is out: it leaves the queue even when its log entry could
    // not be written, so that it is never sent a second time.
    if (!oQueueHandler->RemoveSMSItem(QueueID))
        Log(3, QStringLiteral("Message ID: ") + QueueID + QStringLiteral(" was sent to ") + ToAddress +
                   QStringLiteral(" but could not be removed from the queue"));
    try {
        oQueueHandler->SetTLExtItem(MessageID, QStringLiteral("ExtData2"), Device);
    } catch (const ComError& failure) {
        LogOutboundError(failure);
    }
    Log(5, QStringLiteral("Message sent successfully to ") + ToAddress);
    if (SentReceiptWanted())
        SendReceipt(MessageID);
}

void SMSOutbound::WholeMessageFailed(const QString& DateTime, const QString& QueueID, const QString& MessageID,
                                     const QString& ToAddress, const QString& SeqNum, qint32 Status)
{
    if (!SeqNum.isEmpty())
        oQueueHandler->UpdateNMQMsgID(ToAddress, SeqNum, QString(32, QLatin1Char('0')));
    if (oQueueHandler->SetSMSItemStatus(QueueID, QStringLiteral("2"), QString(), QStringLiteral("0"), QString()))
        oQueueHandler->SetTLItemStatus(QString(), QStringLiteral("O"), QStringLiteral("20"), MessageID, ToAddress);
    QString tail;
    if (Status == kNotLocalNetwork)
        tail = QStringLiteral(". Target address is not local. Check GSM device settings. Message set to retry status");
    else if (Status == kCommsBusy)
        tail = QStringLiteral(". GSM Device is busy. Will resend next retry period");
    else
        tail = QStringLiteral(". Will resend next retry period");
    Log(4, QStringLiteral("Unable to send message ID: ") + QueueID + QStringLiteral(" to ") + ToAddress + tail);
    oQueueHandler->SetTLItemStatus(DateTime, QStringLiteral("O"), QStringLiteral("20"), MessageID, ToAddress);
}

bool SMSOutbound::SentReceiptWanted()
{
    if (!registry_)
        registry_ = std::make_unique<RegLib>();
    QVariant value;
    registry_->ReadRegValue(RegHive::LocalMachine,
                            QStringLiteral("Software\\Quillon\\TesselServer\\Pallor\\BusObject_0\\Outbound"),
                            QStringLiteral("MsgSentReceipt"), RegValueType::String, QStringLiteral("0"), value);
    bool ok = false;
    return value.toString().trimmed().toInt(&ok) == 1 && ok;
}

void SMSOutbound::SendReceipt(const QString& MessageID)
{
    RecordSetPtr entry;
    const bool found = oQueueHandler->GetTransItem(MessageID, QStringLiteral("O"), entry);
    if (found && !entry)
        return; // the transaction log is off: there is no originator to notify
    if (!found || !HasRow(entry)) {
        Log(7, QStringLiteral("Linkwell: 3021. No transaction-log entry for message ID: ") + MessageID +
                   QStringLiteral("; no sent receipt"));
        return;
    }
    bool authDomain = false;
    const QString domain = GetDomainName(authDomain);
    const QString unattended = QStringLiteral("unattended@") + domain;
    const QString originator = FieldText(entry, "FromAddress");
    if (originator == unattended)
        return;
    QString messageID = CreateGUIDString();
    QString content = GetDefaultCharSet();
    QString subject = QStringLiteral("Send Notification: ") + FieldText(entry, "Subject");
    QString body = QStringLiteral("This is a notification to inform you that your message was sent successfully on ") +
                   NowText() + QStringLiteral("\r\n\r\n---\r\n") +
                   QStringLiteral("Note: Please do not reply to this message since it has been sent from an "
                                  "unattended mailbox. ");
    oQueueHandler->WriteGWItem(FormatRFC822Date(QString()), kProductWord, messageID, content, unattended,
                               kProductWord, originator, subject, body, QStringLiteral("O"), QString(),
                               QStringLiteral("0"));
}

} // namespace tessel::linkwell
