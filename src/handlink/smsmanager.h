#pragma once

#include "handlink/deleteanswer.h"
#include "platform/phoneadaptor/adaptorbackend.h"

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <memory>

namespace tessel::handlink {

class SMSListener;

// Sends SMS through the phone that the adaptors drive and reports
// the SMS that the phone receives. All managers of a process share one
// listener, made by the first and released with the last; each manager
// that connected counts as one of its clients.
//
// Runs on its host's thread; no failure reaches the host except the
// creation failure of the adaptors (ComError error::CannotCreateObject),
// which is also what a process without a phone back-end gets.
class SMSManager : public QObject {
    Q_OBJECT

public:
    // Over the process's default back-end.
    explicit SMSManager(QObject* parent = nullptr);
    // Over BACKEND, unless the process's listener exists already: the
    // listener, and so the phone, stays the one it was made with.
    explicit SMSManager(const std::shared_ptr<phoneadaptor::AdaptorBackend>& backend, QObject* parent = nullptr);
    ~SMSManager() override;

    SMSManager(const SMSManager&) = delete;
    SMSManager& operator=(const SMSManager&) = delete;

    bool Alive() const { return true; }

    // True when the phone is attached and has network service.
    bool Connect();
    // False unless Connect succeeded.
    bool StartListening();
    // One SMS to one address. Message comes back as sent (footer applied,
    // at most 160 characters), MessageRef as the adaptor's reference.
    bool SendMessage(QString& Address, QString& Message, QString& MessageRef);
    // Logs the phone's connection state.
    void QueryStatus();

    // Inside a MessageRecieved handler: an answer to send once the message
    // is stored, in place of DeleteMsg, so that the handler need not wait
    // (see DeleteAnswer); nullptr elsewhere.
    std::shared_ptr<DeleteAnswer> deferAnswer();
    // Inside a MessageRecieved handler: the service centre's time stamp of
    // the message (empty when the phone gave none).
    QString OfferedSCTimeStamp() const;
    // Inside a MessageRecieved handler: the message as the phone gave it,
    // with its coding and, for a part of a longer message, its part numbers.
    phoneadaptor::SmsEntry OfferedEntry() const;

signals:
    void EventLog(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message);
    // Connect directly: the handler's answer comes back through DeleteMsg,
    // or later through deferAnswer.
    void MessageRecieved(const QString& DateTime, const QString& DeviceID, const QString& SCAddress,
                         const QString& Address, const QString& Content, const QString& Message, bool& DeleteMsg);

private:
    void relayLog(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message);
    void relayMessage(const QString& DeviceID, const QString& SCAddress, const QString& Address,
                      const QString& Message, bool& DeleteMsg);

    std::shared_ptr<SMSListener> listener_;
    bool connected_ = false;
};

} // namespace tessel::handlink
