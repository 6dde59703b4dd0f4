#pragma once

#include "linkwell/filequeue/queuedmessage.h"
#include "linkwell/inbound/inboundsettings.h"

#include <QCborArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tessel {
class DataHandler;
class Fetchel;
namespace rpc {
class RemoteObject;
}
namespace handlink {
class SMSManager;
}
namespace filequeue {
class FileQueueDrain;
}
} // namespace tessel

namespace tessel::linkwell {

class InboundGroup;
class InboundReceiver;

// The inbound half of the SMS transport service. It stores what the modem
// driver (GSMManager, bit 1 of the connector mask) and the phone adaptor
// (SMSManager, bit 2) receive, and polls the e-mail carrier's POP3 mailbox
// (bit 16); it runs the file-queue drain. The service class creates it,
// hands it the outbound half's connector objects, then calls GetConfig and
// StartService, and StopService at the end. The connector objects stay the
// outbound half's.
class InboundService : public QObject {
    Q_OBJECT

public:
    explicit InboundService(QObject* parent = nullptr);
    ~InboundService() override;

    void SetLoggingMode(const QString& mode) { loggingMode_ = mode; }
    void SetConnectorMask(qint32 mask) { connectorMask_ = mask; }
    void SetGSMManager(rpc::RemoteObject* manager);
    void SetSMSManager(handlink::SMSManager* manager);

    bool GetConfig();
    bool StartService();
    bool StopService();

    // Releases a half: at once, or, when a stop came in the middle of a POP3
    // exchange or while received messages wait for their commit (a call
    // served inside that wait), once that has unwound.
    static void Release(std::unique_ptr<InboundService> half);

    // Tests shorten the POP3 client's second and the drain's minute.
    void setTimeUnits(std::chrono::milliseconds pollSecond, std::chrono::milliseconds drainMinute);

signals:
    void EventLog(QString DateTime, int MessageType, QString Source, QString Message);

private:
    void OnGSMEvent(const QString& name, QCborArray& args);
    filequeue::QueuedMessage PartMessage(const QString& DateTime, const QString& Source, const QString& SCDateTime,
                                         const QString& Address, const QString& Content, const QString& DataCoding,
                                         const QString& SegRef, const QString& SegCount, const QString& SegNum,
                                         const QString& Message);
    void OnPhoneMessage(const QString& DateTime, const QString& DeviceID, const QString& SCAddress,
                        const QString& Address, const QString& Content, const QString& Message, bool& DeleteMsg);
    void OnMail(const QString& MsgID, const QString& ContentType, const QString& FromName, const QString& FromAddress,
                const QString& ToAddress, const QString& Subject, const QString& Body, const QString& RawData,
                const QString& UID, bool& Remove);
    void OnCheckUID(const QString& Server, const QString& Account, const QString& UID, bool& Duplicate);
    void StoreHeldMails();
    void PollServer();
    void StartPollTimer();
    void StopPollTimer();
    void Log(int type, const QString& message);
    void LogInboundError(const std::exception& failure);
    bool MailFromCarrier(const QString& FromAddress) const;

    QString loggingMode_ = QStringLiteral("1");
    qint32 connectorMask_ = 0;
    GlobalInboundSettings global_;
    MailCarrierSettings mail_;
    std::unique_ptr<DataHandler> queueHandler_;
    bool Busy() const;

    // Stores the modem driver's and the phone's messages, committing those
    // that arrive together in one go.
    std::unique_ptr<InboundReceiver> receiver_;
    std::unique_ptr<filequeue::FileQueueDrain> drain_;
    // Mails of one poll are stored in groups: held until a group is full
    // or the poll's last mail is in, then committed together; each is
    // removed from the server only once its group is committed.
    struct HeldMail {
        filequeue::QueuedMessage message;
        std::function<void(bool stored)> answer;
        QString uidKey;
    };
    std::unique_ptr<InboundGroup> mailGroup_;
    std::vector<HeldMail> heldMails_;
    qsizetype heldBytes_ = 0;
    std::unique_ptr<Fetchel> mailClient_;
    QPointer<rpc::RemoteObject> gsm_;
    QPointer<handlink::SMSManager> phone_;
    QTimer pollTimer_;
    bool polling_ = false;
    bool exchanging_ = false;
    int storing_ = 0; // modem events inside a store
    QSet<QString> collectedUIDs_;
    std::chrono::milliseconds pollSecond_{1000};
    std::chrono::milliseconds drainMinute_{60000};
};

} // namespace tessel::linkwell
