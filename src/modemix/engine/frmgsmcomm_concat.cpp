// A message allowed more than one SMS: the encoder cuts it into segments that
// share one concatenation reference, and each segment is sent, retried and
// reported on its own.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/codec/pduencoder.h"
#include "modemix/engine/eventpump.h"
#include "modemix/engine/smsmessagestatus.h"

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
            if (attempt >= globalSettings_->Retries()) {
                // The host can queue the failed segment again exactly as it was.
                reported = kRawDirective + pdu;
                scRef.clear();
                break;
            }
        }
        RaiseMessageStatus(reported, scRef, count > 1 && i > 1, status);
        // Without its first segment the rest of the message means nothing.
        if (status != statDelivered && i == 1)
            break;
    }
    ClearPendingMessage();
}

} // namespace tessel::modemix
