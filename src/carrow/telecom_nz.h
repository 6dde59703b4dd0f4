#pragma once

#include "carrow/gatewayclient.h"
#include "carrow/gatewayposts.h"
#include "platform/settings/filestamp.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessel {

class DataHandler;
namespace carrow {
class RequestTemplate;
}

// One message for Telecom_NZ::SendMessages.
struct CarrierMessage {
    QString MessageID;
    QString PartnerID;
    QString Body;
    QStringList Recipients;
    // The reply counter of each recipient when the caller took them already;
    // otherwise SendMessages takes them.
    QStringList Counters = {};
};

// What became of it, as SendMessage would answer: Completed is its result,
// FailureList every recipient that was not accepted. UnknownList holds those
// of FailureList whose request may have gone through all the same: no answer
// came in time, or none that could be read.
struct CarrierOutcome {
    bool Completed = false;
    QString FailureList;
    QString UnknownList;
    // Those of FailureList whose request was given up before it started:
    // nothing went out to them.
    QString NotSentList;
    // The accepted recipients with the reply counter each was sent with.
    struct ReplyNumber {
        QString Recipient;
        QString Counter;
    };
    std::vector<ReplyNumber> Accepted;
};

// Sends SMS to the Telecom NZ carrier gateway: for each recipient one HTTP
// POST of the XML template filled with the account, a reply address (the
// partner id and the recipient's three-digit reply counter), the recipient
// and the text. An accepted message is recorded in the reply table so that
// an answer can be matched to it.
//
// Runs on its host's thread; the wait for each answer is a nested event
// loop bounded by RequestTimeout. No failure reaches the caller.
class Telecom_NZ : public QObject {
    Q_OBJECT

public:
    using DataHandlerFactory = std::function<std::unique_ptr<DataHandler>()>;

    explicit Telecom_NZ(QObject* parent = nullptr);
    // With a data handler of the caller's making for each send.
    explicit Telecom_NZ(DataHandlerFactory dataHandlers, QObject* parent = nullptr);
    ~Telecom_NZ() override;

    // 0 passes types below 5, 1 below 7, 2 all, any other value nothing.
    qint16 LoggingMode() const { return loggingMode_; }
    void SetLoggingMode(qint16 mode) { loggingMode_ = mode; }
    // Kept for the settings; sending does not read it.
    bool ValidateOnSend() const { return validateOnSend_; }
    void SetValidateOnSend(bool validate) { validateOnSend_ = validate; }
    // Path of the XML request template.
    QString XMLTemplate() const { return xmlTemplate_; }
    void SetXMLTemplate(const QString& path) { xmlTemplate_ = path; }
    // How long one request may wait for its answer; the recipient fails after it.
    int RequestTimeout() const { return requestTimeoutMs_; }
    void SetRequestTimeout(int milliseconds) { requestTimeoutMs_ = milliseconds; }

    // Keeps the gateway URL and the account; no network traffic.
    bool Connect(const QString& Host, const QString& Username, const QString& Password);
    // One request per ";"-separated piece of msgTo. FailureList receives the
    // recipients that were not accepted. False when the sends were broken
    // off (template missing or not fillable, or an unexpected failure);
    // FailureList then holds every recipient not accepted.
    // msgFrom, msgSubject and FriendlyName are not used.
    bool SendMessage(const QString& msgFrom, const QString& msgTo, const QString& msgSubject, const QString& msgBody,
                     const QString& MessageID, const QString& PartnerID, const QString& FriendlyName,
                     QString& FailureList);
    bool SendMessage(const QString& msgFrom, const QString& msgTo, const QString& msgSubject, const QString& msgBody,
                     const QString& MessageID, const QString& PartnerID, const QString& FriendlyName = QString());
    // Told of a message's outcome as soon as all its requests have ended.
    using MessageDone = std::function<void(size_t message, const CarrierOutcome& outcome)>;
    // SendMessage for many messages at once, for a service that sends a queue:
    // the reply counters of all recipients not given theirs are taken in one
    // commit, up to
    // RequestsInFlight requests are open at a time, and the accepted ones are
    // recorded in one commit. The template is read once for the whole call.
    // `done`, when given, has each message's outcome as soon as it is known
    // (during the wait, in the order they end), every one before the call
    // returns; the log lines of the requests keep their order. `gate`, when
    // given, holds back or gives up the requests not yet started.
    std::vector<CarrierOutcome> SendMessages(const std::vector<CarrierMessage>& messages,
                                             const MessageDone& done = {}, carrow::PostGate* gate = nullptr);
    // Whether SendMessages records the accepted sends' reply numbers itself
    // (in a commit of its own); a caller that records them in its own commit
    // takes them from CarrierOutcome::Accepted.
    bool RecordsReplyNumbers() const { return recordsReplyNumbers_; }
    void SetRecordsReplyNumbers(bool records) { recordsReplyNumbers_ = records; }
    // Requests SendMessages keeps open at once.
    int RequestsInFlight() const { return requestsInFlight_; }
    void SetRequestsInFlight(int count) { requestsInFlight_ = qMax(1, count); }
    // Logs only.
    bool Disconnect();

signals:
    void EventLog(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message);

private:
    // The request template of the XMLTemplate file, read again only when the
    // file's path or stamp changed; null when it cannot be read.
    const carrow::RequestTemplate* requestTemplate();
    // Posts the request and waits for the whole answer, or the time-out.
    carrow::PostResult post(const QByteArray& body);
    enum class Verdict { Accepted, Refused, Unknown };
    // What became of a post: accepted (return-code 0), refused (another
    // return-code, a transport or HTTP failure), or unknown (the gateway may
    // have taken it: no answer in time, too long, or not readable). `line`
    // says why, when not accepted.
    Verdict judge(const carrow::PostResult& post, const QString& recipient, QString& line);
    Verdict judge(const carrow::PostResult& post, const QString& recipient);
    // Records the accepted sends in the reply table, in one commit where it can.
    struct ReplyNumber {
        QString recipient;
        QString counter;
        QString messageID;
    };
    void recordReplyNumbers(DataHandler& data, const std::vector<ReplyNumber>& numbers);
    void reportUnrecorded(const ReplyNumber& number);
    void writeLog(qint32 type, const QString& message);
    void raiseLog(qint32 type, const QString& message);
    void reportError(const std::exception& failure);

    DataHandlerFactory dataHandlers_;
    carrow::GatewayClient http_;
    qint16 loggingMode_ = 1;
    bool validateOnSend_ = false;
    QString xmlTemplate_;
    int requestTimeoutMs_ = 60000;
    int requestsInFlight_ = 6;
    bool recordsReplyNumbers_ = true;
    struct TemplateRead {
        QString path;
        std::optional<settings::FileStamp> stamp; // none: read again next time
        std::unique_ptr<carrow::RequestTemplate> body;
    };
    TemplateRead template_;
    QString host_;
    QUrl url_; // host_ read
    QString shownHost_; // host_ as the log shows it
    QString username_;
    QString password_;
};

// The library's second carrier class; it has no members yet.
class Vodafone_NZ : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
};

} // namespace tessel
