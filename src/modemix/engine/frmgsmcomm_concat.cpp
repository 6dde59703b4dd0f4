// A message allowed more than one SMS: the encoder cuts it into segments that
// share one concatenation reference, and each segment is sent, retried and
// reported on its own.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/codec/pduencoder.h"
#include "modemix/engine/eventpump.h"
#include "modemix/engine/smsmessagestatus.h"

#include <optional>

namespace tessel::modemix {

namespace {

const QString kRawDirective = QStringLiteral("/enc:raw/");

} // namespace

void frmGSMComm::SendConcatenated()
{
    encoder_->SetSMSCInfoLength(QStringLiteral("00"));
    QString text = PendingMessage.Message;
    QString unusedLength;
    const QStringList segments = encoder_->Encode(PendingMessage.ToAddress, text, unusedLength,
                                                  PendingMessage.TypeOfAddress)
                                     .split(QStringLiteral("\r\n"));
    const qsizetype count = segments.size();

    // The last status of the message is raised once the send slot is free.
    struct Report {
        QString text, scRef;
        bool isSegment = false;
        qint32 status = statErrorSending;
    };
    std::optional<Report> last;
    const PendingMessageSlot message = PendingMessage;
    for (qsizetype i = 1; i <= count; ++i) {
        const QString& pdu = segments.at(i - 1);
        const QString command = QStringLiteral("AT+CMGS=")
                                + QString::number((pdu.size() - encoder_->SMSCInfoLength().size()) / 2);
        QString scRef;
        QString reported;
        qint32 status = statErrorSending;
        for (int attempt = 1;; ++attempt) {
            if (attempt > 1)
                WaitSeconds(1);
            status = ExchangeMessage(command, pdu, false, scRef);
            PumpEvents();
            if (status == statDelivered) {
                reported = QStringLiteral("part %1/%2").arg(i).arg(count);
                break;
            }
            // A segment whose answer never came is not sent twice.
            if (status == statOutcomeUnknown || attempt >= globalSettings_->Retries() || portGone_) {
                // The host can queue the failed segment again exactly as it was.
                reported = kRawDirective + pdu;
                scRef.clear();
                break;
            }
        }
        // Without its first segment the rest of the message means nothing.
        const bool stop = status != statDelivered && i == 1;
        const Report report{reported, scRef, count > 1 && i > 1, status};
        if (i == count || stop) {
            last = report;
            break;
        }
        RaiseMessageStatus(message, report.text, report.scRef, report.isSegment, report.status);
        // The next part waits until the modem is out of this one's send.
        if (lateSend_)
            AwaitLateSendAnswer(true);
    }
    ClearPendingMessage();
    Sending = false;
    if (last)
        RaiseMessageStatus(message, last->text, last->scRef, last->isSegment, last->status);
    if (lateSend_)
        AwaitLateSendAnswer(true);
}

} // namespace tessel::modemix
