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

// Status values as the driver's MessageStatus event carries them. A value not named here counts as
// a plain failure: a whole message with status 4 is marked for retry and logged with "Will resend
// next retry period". For parts of a concatenated message only 1 and 6 make a difference.
constexpr qint32 kDelivered = 1;
constexpr qint32 kNotLocalNetwork = 2;
constexpr qint32 kStatusCommsBusy = 3;
// The text reached the modem and no answer came: the network may have taken it.
constexpr qint32 kOutcomeUnknown = 6;

// Reads from the row the record set stands on, so callers check HasRow first.
QString FieldText(const RecordSetPtr& row, const char* name)
{
    return row->Field(QLatin1String(name)).toString();
}

// The order of the tests matters: a null pointer must stop the chain before the record set is
// asked anything.
bool HasRow(const RecordSetPtr& row)
{
    return row && row->IsOpen() && !row->Eof() && !row->Bof();
}

} // namespace

// OnDriverEvent calls this for each status the driver reports. The handlers it picks only collect
// writes in an ItemOutcome and pass it to RecordStatus. A standard exception ends here in the log,
// so it does not travel back through the driver's event call.
void SMSOutbound::MessageStatus(const QString& DateTime, const QString& Device, const QString& QueueID,
                                const QString& MessageID, const QString& ToAddress, const QString& Message,
                                const QString& SeqNum, const QString& /*SCRef*/, bool IsSegment, qint32 Status)
{
    // The driver has answered for this item, so it leaves both sets before anything can throw. An
    // ID left in withDriver_ would make FinishStop wait a whole send window for it and, on a
    // timeout, report its outcome as unknown.
    unanswered_.remove(QueueID);
    withDriver_.remove(QueueID);
    try {
        // Tested before the status, so a failed part is re-queued by itself and never puts the
        // whole message on retry.
        if (IsSegment)
            SegmentStatus(DateTime, Device, QueueID, MessageID, ToAddress, Message, Status);
        else if (Status == kDelivered)
            WholeMessageSent(DateTime, Device, QueueID, MessageID, ToAddress);
        else
            WholeMessageFailed(DateTime, QueueID, MessageID, ToAddress, SeqNum, Status);
    } catch (const std::exception& failure) {
        LogOutboundError(failure);
    }
}

// Takes over the outcome and settles when it is written: at once when statusFlushMs is 0 or less,
// otherwise within that many milliseconds, so that statuses arriving close together can share a
// flush. Outcomes still unwritten at a stop are flushed by FinishStop.
void SMSOutbound::RecordStatus(ItemOutcome&& outcome)
{
    KeepOutcome(std::move(outcome));
    if (options_.statusFlushMs <= 0)
        FlushOutcomes();
    else
        FlushWithin(options_.statusFlushMs);
}

// Records one part of a concatenated message as a log entry of its own, linked to the parent by
// MessageID. A failed part also goes back to the queue as a new item. The parent's queue item is
// neither removed nor given a new status here. Message is taken by value because the failure
// branch clears it.
void SMSOutbound::SegmentStatus(const QString& DateTime, const QString& Device, const QString& QueueID,
                                const QString& MessageID, const QString& ToAddress, QString Message, qint32 Status)
{
    RecordSetPtr parent;
    oQueueHandler->GetTransItem(MessageID, QStringLiteral("O"), parent);
    // From here on a null parent is the one sign that no log entry was found, and field() then
    // yields empty strings.
    if (!HasRow(parent))
        parent.reset();
    // Made once, outside the writes, so the re-queued item and the log entry share the ID and a
    // repeated write does not invent another.
    const QString partID = CreateGUIDString();
    QString cost;
    QString logStatus;
    ItemOutcome outcome;
    outcome.SMSQID = QueueID;
    auto field = [&](const char* name) { return parent ? FieldText(parent, name) : QString(); };
    if (Status == kDelivered) {
        cost = CostOf(ToAddress, DateTime);
        Log(5, QStringLiteral("Concatenated message ") + Message + QStringLiteral(" sent successfully to ") +
                   ToAddress);
        logStatus = QStringLiteral("1");
    } else {
        Log(4, QStringLiteral("Unable to send concatenated message fragment to ") + ToAddress +
                   QStringLiteral(". Message part has been re-queued") +
                   (Status == kOutcomeUnknown ? MaySendTwiceNote() : QString()));
        cost = QStringLiteral("0");
        logStatus = QStringLiteral("20");
        if (parent) {
            // The part is due five minutes after its status came, not after the write ran: a
            // failure at 10:00:00 gives 10:05:00 even if the flush is later.
            const QString sendDT = DateTimeText(QDateTime::currentDateTime().addSecs(5 * 60));
            const QString fromAddress = field("FromAddress");
            const QString fromName = field("FromName");
            const QString toAddress = field("ToAddress");
            const QString subject = field("Subject");
            // Copied before Message is cleared below: the queue item needs the text, while the
            // failed part's log entry is stored with an empty one.
            const QString part = Message;
            // The write may run after this method has returned, so it captures copies of the field
            // values instead of reading the record set again.
            outcome.queueWrites.push_back([=](DataHandler& data) {
                return data.WriteSMSItem(QString(), kProductWord, partID, QStringLiteral("Encoded PDU"), fromAddress,
                                         fromName, toAddress, subject, part, QStringLiteral("O"), QString(),
                                         QStringLiteral("0"), QString(), sendDT);
            });
            Message.clear();
        }
    }
    // Content, sender and network of the part's entry all come from the parent row.
    if (!parent)
        return;
    const QString content = field("Content");
    const QString fromAddress = field("FromAddress");
    const QString fromName = field("FromName");
    const QString toName = field("ToName");
    const QString subject = field("Subject");
    const QString network = field("Network");
    const QString extData1 = field("ExtData1");
    outcome.logWrites.push_back([=, this](DataHandler& data) {
        // Captured values are const inside the lambda. The call gets a copy of its own, so a
        // repeated write starts from the same cost.
        QString c = cost;
        if (!data.WriteTransLog(DateTime, partID, content, fromAddress, fromName, ToAddress, toName, subject, Message,
                                QStringLiteral("O"), network, c, QStringLiteral("0"), logStatus, extData1, MessageID,
                                QStringLiteral("0")))
            return false;
        // The device is noted on the parent's entry, not the part's. A ComError here is only
        // logged: if it failed the write, a retry would run WriteTransLog a second time for the
        // same part.
        try {
            data.SetTLExtItem(MessageID, QStringLiteral("ExtData2"), Device);
        } catch (const ComError& failure) {
            LogOutboundError(failure);
        }
        return true;
    });
    RecordStatus(std::move(outcome));
}

// Collects the writes for a delivered message: log status with cost, device, receipt if wanted,
// and removal from the queue. The log writes are separate, so one that fails can be repeated
// without redoing the others.
void SMSOutbound::WholeMessageSent(const QString& DateTime, const QString& Device, const QString& QueueID,
                                   const QString& MessageID, const QString& ToAddress)
{
    const QString cost = CostOf(ToAddress, DateTime);
    ItemOutcome outcome;
    outcome.SMSQID = QueueID;
    // This write carries the message ID and recipient, which lets the failure reports name the
    // message. The writes added without them can only be reported by queue item.
    outcome.logWrites.emplace_back(
        [=](DataHandler& data) {
            QString c = cost;
            return data.SetTLItemStatus(DateTime, QStringLiteral("O"), QStringLiteral("1"), MessageID, ToAddress, c);
        },
        MessageID, ToAddress);
    outcome.logWrites.push_back([=, this](DataHandler& data) {
        try {
            data.SetTLExtItem(MessageID, QStringLiteral("ExtData2"), Device);
        } catch (const ComError& failure) {
            LogOutboundError(failure);
        }
        return true;
    });
    // The setting is looked up now, the receipt is made when the write runs. The write reports
    // success even if SendReceipt found no entry, so a missing entry causes no retries.
    if (SentReceiptWanted())
        outcome.logWrites.push_back([=, this](DataHandler&) {
            SendReceipt(MessageID);
            return true;
        });
    // The message is out: it leaves the queue even when its log entry could
    // not be written, so that it is never sent a second time.
    outcome.queueWrites.push_back([=, this](DataHandler& data) {
        if (data.RemoveSMSItem(QueueID))
            return true;
        Log(3, QStringLiteral("Message ID: ") + QueueID + QStringLiteral(" was sent to ") + ToAddress +
                   QStringLiteral(" but could not be removed from the queue"));
        return false;
    });
    Log(5, QStringLiteral("Message sent successfully to ") + ToAddress);
    RecordStatus(std::move(outcome));
}

// Leaves the item in the queue and marks it for another try; the log entry gets status 20 and no
// cost.
void SMSOutbound::WholeMessageFailed(const QString& DateTime, const QString& QueueID, const QString& MessageID,
                                     const QString& ToAddress, const QString& SeqNum, qint32 Status)
{
    ItemOutcome outcome;
    outcome.SMSQID = QueueID;
    // Added only for a message that came with a sequence number; the truth value of the result
    // decides whether the write counts as done.
    if (!SeqNum.isEmpty())
        outcome.logWrites.push_back([=](DataHandler& data) {
            return data.UpdateNMQMsgID(ToAddress, SeqNum, QString(32, QLatin1Char('0'))).toBool();
        });
    outcome.logWrites.push_back([=](DataHandler& data) {
        return data.SetTLItemStatus(DateTime, QStringLiteral("O"), QStringLiteral("20"), MessageID, ToAddress);
    });
    // A text the network may have taken is not sent again at every retry:
    // once more at most.
    if (Status == kOutcomeUnknown)
        outcome.queueWrites.push_back([=](DataHandler& data) { return data.SetSMSItemLastTry(QueueID); });
    else
        outcome.queueWrites.push_back([=](DataHandler& data) {
            // Status "2" is what the log texts below call retry status.
            return data.SetSMSItemStatus(QueueID, QStringLiteral("2"), QString(), QStringLiteral("0"), QString());
        });
    QString tail;
    if (Status == kNotLocalNetwork)
        tail = QStringLiteral(". Target address is not local. Check GSM device settings. Message set to retry status");
    else if (Status == kStatusCommsBusy)
        tail = QStringLiteral(". GSM Device is busy. Will resend next retry period");
    else if (Status == kOutcomeUnknown)
        tail = MaySendTwiceNote() + QStringLiteral(". It is set to retry status and sent once more at most (none when "
                                                   "this was its last try: it is then dead and its sender is told); "
                                                   "if the modem's answer comes late, it is reported sent");
    else
        tail = QStringLiteral(". Will resend next retry period");
    // Logged before the writes are handed over, so the line appears even when the database cannot
    // be reached. The ID in it is the queue item's, not MessageID.
    Log(4, QStringLiteral("Unable to send message ID: ") + QueueID + QStringLiteral(" to ") + ToAddress + tail);
    RecordStatus(std::move(outcome));
}

// A failed log write never holds its sent item back, so it is retried a few
// times and then dropped: both said in a line of its own.
void SMSOutbound::ReportFailedLogWrite(LogWrite& write)
{
    // Speaks once per write: failedBefore keeps later tries quiet. Writes without a message ID
    // stay silent here and are mentioned only when given up.
    if (write.failedBefore || write.messageID.isEmpty())
        return;
    write.failedBefore = true;
    Log(4, QStringLiteral("The transaction log of message ID: ") + write.messageID +
               QStringLiteral(" could not be marked as sent to ") + write.recipient);
}

void SMSOutbound::ReportGivenUpLogWrite(const QString& SMSQID, const LogWrite& write)
{
    if (write.messageID.isEmpty())
        Log(3, QStringLiteral("A transaction-log write for queue item ") + SMSQID +
                   QStringLiteral(" failed on every try and was given up"));
    else
        Log(3, QStringLiteral("The transaction log of message ID: ") + write.messageID +
                   QStringLiteral(" was not marked as sent to ") + write.recipient +
                   QStringLiteral(": the write failed on every try and was given up"));
}

QString SMSOutbound::MaySendTwiceNote()
{
    // Re-queued as any failure is, though the recipient may already have it.
    return QStringLiteral(". The network did not answer after the modem took the text: it may have been sent "
                          "already and may arrive twice");
}

// Reads the setting on first use and then answers from sentReceiptWanted_, so a changed registry
// value is not seen while the cached one stands.
bool SMSOutbound::SentReceiptWanted()
{
    if (sentReceiptWanted_)
        return *sentReceiptWanted_;
    if (!registry_)
        registry_ = std::make_unique<RegLib>();
    QVariant value;
    registry_->ReadRegValue(RegHive::LocalMachine,
                            QStringLiteral("Software\\Quillon\\TesselServer\\Pallor\\BusObject_0\\Outbound"),
                            QStringLiteral("MsgSentReceipt"), RegValueType::String, QStringLiteral("0"), value);
    bool ok = false;
    // Only a value that parses to 1 turns receipts on: " 1 " and "01" do, while "yes" fails to
    // parse and "0", the default for a missing value, leaves them off.
    sentReceiptWanted_ = value.toString().trimmed().toInt(&ok) == 1 && ok;
    return *sentReceiptWanted_;
}

// Looks up the sent message's log entry to find its originator and queues a notification to that
// address.
void SMSOutbound::SendReceipt(const QString& MessageID)
{
    RecordSetPtr entry;
    const bool found = oQueueHandler->GetTransItem(MessageID, QStringLiteral("O"), entry);
    // Must come before the HasRow test, which is also false for a null entry and would log a
    // missing entry for every message while the log is off.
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
    // Receipts are themselves sent from this address, so a receipt can never bring about another
    // receipt.
    if (originator == unattended)
        return;
    // The notification's own new ID, distinct from the MessageID parameter, which names the
    // message that was sent.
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
