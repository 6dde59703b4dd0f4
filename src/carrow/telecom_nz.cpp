#include "carrow/telecom_nz.h"

#include "carrow/carrierxml.h"
#include "common/data/datahandler.h"

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace tessel {

namespace {

const QString kSource = QStringLiteral("XML Client") + QStringLiteral(": (") + QStringLiteral("Telecom NZ Client Class") +
                        QStringLiteral(")");

// Every recipient not yet accepted: those that failed and those from
// `from` on, which were not tried or not finished.
QString unconfirmed(const QStringList& failed, const QStringList& recipients, qsizetype from)
{
    return (failed + recipients.mid(from)).join(QLatin1Char(';'));
}

} // namespace

Telecom_NZ::Telecom_NZ(QObject* parent)
    : Telecom_NZ([] { return std::make_unique<DataHandler>(); }, parent)
{
}

Telecom_NZ::Telecom_NZ(DataHandlerFactory dataHandlers, QObject* parent)
    : QObject(parent), dataHandlers_(std::move(dataHandlers))
{
}

Telecom_NZ::~Telecom_NZ() = default;

bool Telecom_NZ::Connect(const QString& Host, const QString& Username, const QString& Password)
{
    username_ = Username;
    password_ = Password;
    writeLog(6, QStringLiteral("Opening connection with ") + Host);
    host_ = Host;
    return true;
}

bool Telecom_NZ::Disconnect()
{
    writeLog(6, QStringLiteral("Closing connection to ") + host_);
    writeLog(7, QStringLiteral("Connection to:") + host_ + QStringLiteral(" is closed"));
    return true;
}

bool Telecom_NZ::SendMessage(const QString& msgFrom, const QString& msgTo, const QString& msgSubject,
                             const QString& msgBody, const QString& MessageID, const QString& PartnerID,
                             const QString& FriendlyName)
{
    QString ignored;
    return SendMessage(msgFrom, msgTo, msgSubject, msgBody, MessageID, PartnerID, FriendlyName, ignored);
}

bool Telecom_NZ::SendMessage(const QString& /*msgFrom*/, const QString& msgTo, const QString& /*msgSubject*/,
                             const QString& msgBody, const QString& MessageID, const QString& PartnerID,
                             const QString& /*FriendlyName*/, QString& FailureList)
{
    std::unique_ptr<DataHandler> data;
    QStringList recipients;
    try {
        data = dataHandlers_();
        writeLog(6, QStringLiteral("Sending message for '") + msgTo + QStringLiteral("' to ") + host_);
        recipients = msgTo.split(QLatin1Char(';'));
    } catch (const std::exception& failure) {
        reportError(failure);
        writeLog(4, QStringLiteral("Unable to send message to remotehost for '") + msgTo + QStringLiteral("'"));
        return false;
    }

    // The host may release us while a request waits.
    const QPointer<Telecom_NZ> alive(this);
    QStringList failed;
    qsizetype index = 0;
    try {
        for (; index < recipients.size(); ++index) {
            const QString& recipient = recipients.at(index);
            QDomDocument request;
            QString why;
            if (!carrow::LoadTemplate(xmlTemplate_, request, why)) {
                // Always raised: without the template nothing can be sent at all.
                raiseLog(4, QStringLiteral("Unable open XML Template file"));
                FailureList = unconfirmed(failed, recipients, index);
                return false;
            }
            const QString counter = data->GetNMQCounter(recipient);
            if (counter.isEmpty() ||
                !carrow::FillTemplate(request, {username_, password_, PartnerID + counter, recipient, msgBody}, why)) {
                writeLog(4, QStringLiteral("Unable to create XML document. XML Send failed."));
                FailureList = unconfirmed(failed, recipients, index);
                return false;
            }

            QByteArray answer;
            bool accepted = post(carrow::RequestBody(request), answer, why);
            if (!alive)
                return false;
            if (accepted) {
                const std::optional<double> code = carrow::ReturnCode(answer, why);
                accepted = code && *code == 0;
                if (code && !accepted)
                    why = QStringLiteral("the gateway answered with return-code %1").arg(*code);
            }
            if (!accepted) {
                failed.append(recipient);
                writeLog(4, QStringLiteral("The gateway did not accept the message for '") + recipient +
                                QStringLiteral("': ") + why + QLatin1Char('.'));
                continue;
            }
            // The message went out; only the link for replies is lost if this fails.
            if (!data->WriteNMQMsgID(recipient, counter, MessageID).toBool())
                writeLog(4, QStringLiteral("Unable to record reply number ") + counter + QStringLiteral(" for '") +
                                recipient + QStringLiteral("': replies to it will not be linked to the message."));
            writeLog(7, QStringLiteral("Message for '") + recipient + QStringLiteral("' was received OK"));
        }
    } catch (const std::exception& failure) {
        reportError(failure);
        FailureList = unconfirmed(failed, recipients, index);
        return false;
    }

    FailureList = failed.join(QLatin1Char(';'));
    if (!FailureList.isEmpty())
        writeLog(5, QStringLiteral("Unable to send message for recipient(s) '") + FailureList + QStringLiteral("'"));
    return true;
}

bool Telecom_NZ::post(const QByteArray& body, QByteArray& answer, QString& why)
{
    QNetworkRequest request{QUrl(host_)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    const QPointer<QNetworkReply> reply = http_.post(request, body);

    QEventLoop wait;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &wait, &QEventLoop::quit);
    connect(reply.data(), &QNetworkReply::finished, &wait, &QEventLoop::quit);
    connect(reply.data(), &QObject::destroyed, &wait, &QEventLoop::quit);
    timeout.start(requestTimeoutMs_);
    if (!reply->isFinished())
        wait.exec();

    if (!reply) {
        why = QStringLiteral("the request was dropped");
        return false;
    }
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(),
                                                                          [](QNetworkReply* r) { r->deleteLater(); });
    if (!reply->isFinished()) {
        reply->abort();
        why = QStringLiteral("no answer within %1 ms").arg(requestTimeoutMs_);
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        why = reply->errorString();
        return false;
    }
    answer = reply->readAll();
    return true;
}

void Telecom_NZ::writeLog(qint32 type, const QString& message)
{
    const bool passes = (loggingMode_ == 0 && type < 5) || (loggingMode_ == 1 && type < 7) || loggingMode_ == 2;
    if (passes)
        raiseLog(type, message);
}

void Telecom_NZ::raiseLog(qint32 type, const QString& message)
{
    emit EventLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), type, kSource, message);
}

void Telecom_NZ::reportError(const std::exception& failure)
{
    if (const auto* com = dynamic_cast<const ComError*>(&failure))
        writeLog(3, com->source() + QStringLiteral(": ") + QString::number(com->number()) + QStringLiteral(". ") +
                        com->description());
    else
        writeLog(3, QStringLiteral("XML Client: 0. ") + QString::fromLocal8Bit(failure.what()));
}

} // namespace tessel
