#include "portway/outboundrelay.h"

#include "common/text/utils.h"
#include "dropbay/mailparse/transferdecode.h"
#include "platform/com/comerror.h"
#include "platform/data/adotypes.h"
#include "platform/data/sqldataaccess.h"
#include "sendrel/sendrel.h"

#include <QThread>

namespace tessel {

namespace {

SPParameter Text(const char* name, const QString& value)
{
    return SPParameter{QString::fromLatin1(name), ado::VarChar, 255, value};
}

SPParameter Number(const char* name, int value)
{
    return SPParameter{QString::fromLatin1(name), ado::Integer, 4, value};
}

// A stored outbound item keeps its content type, and its transfer encoding
// on a second line, in Content, with the body encoded to match. Sendrel
// writes one Content-Type header, so the body goes out decoded.
void SplitContent(QString& content, QString& body)
{
    const qsizetype lineEnd = content.indexOf(QStringLiteral("\r\n"));
    if (lineEnd < 0)
        return;
    const QString encoding = content.mid(lineEnd + 2).section(QLatin1Char(':'), 1).trimmed().toLower();
    content = content.left(lineEnd);
    if (encoding == QLatin1String("base64"))
        body = mailparse::Base64Decode(body);
    else if (encoding == QLatin1String("quoted-printable"))
        body = mailparse::QPDecode(body);
}

} // namespace

struct OutboundRelay::Item {
    QString id;
    QString date;
    QString messageId;
    QString content;
    QString from;
    QString fromName;
    QString to;
    QString subject;
    QString body;
    enum class Outcome { Untried, Sent, Retry } outcome = Outcome::Untried;
};

OutboundRelay::OutboundRelay(const PortwaySettings& settings, Log log, QObject* parent)
    : QObject(parent), settings_(settings), log_(std::move(log)), data_(std::make_unique<SqlDataAccess>())
{
    timer_.setInterval(settings_.PollingOut * 1000);
    connect(&timer_, &QTimer::timeout, this, &OutboundRelay::Pass);
}

OutboundRelay::~OutboundRelay() = default;

void OutboundRelay::Start()
{
    stopping_ = false;
    Release(QString());
    log_(6, QStringLiteral("Outbound mail is relayed to %1:%2, every %3 seconds.")
                .arg(settings_.SMTPSrv)
                .arg(settings_.SMTPClntPort)
                .arg(settings_.PollingOut));
    timer_.start();
    QTimer::singleShot(0, this, &OutboundRelay::Pass);
}

void OutboundRelay::Stop()
{
    stopping_ = true;
    timer_.stop();
}

bool OutboundRelay::RunPass()
{
    if (passing_ || QThread::currentThread()->loopLevel() > 1)
        return false;
    Pass();
    return true;
}

void OutboundRelay::Release(const QString& token)
{
    try {
        SPParameters params{Text("Token", token)};
        qint32 type = ado::CmdStoredProc;
        data_->ExecuteSP(QStringLiteral("SMS_ReleaseGWRelayItems"), QString(), type, params);
    } catch (const ComError& e) {
        log_(3, QStringLiteral("Claimed outbound messages cannot be given back (%1); they wait until the relay starts "
                               "again.").arg(e.description()));
    }
}

void OutboundRelay::Pass()
{
    // A pass runs from the base loop only, one at a time.
    if (passing_ || stopping_ || QThread::currentThread()->loopLevel() > 1)
        return;
    passing_ = true;
    const QString token = modUtils::CreateGUIDString();
    QList<Item> items;
    try {
        SPParameters params{Text("Token", token), Number("Limit", kBatch), Number("RetryMinutes", kRetryMinutes)};
        qint32 type = ado::CmdStoredProc;
        const RecordSetPtr rs = data_->ExecuteSPRecordset(QStringLiteral("SMS_ClaimGWRelayItems"), QString(), type, params);
        if (rs && rs->IsOpen()) {
            for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
                Item item;
                item.id = rs->Field(QStringLiteral("GWQID")).toString();
                item.date = rs->Field(QStringLiteral("DTReceived")).toString();
                item.messageId = rs->Field(QStringLiteral("MessageID")).toString();
                item.content = rs->Field(QStringLiteral("Content")).toString();
                item.from = rs->Field(QStringLiteral("FromAddress")).toString();
                item.fromName = rs->Field(QStringLiteral("FromName")).toString();
                item.to = rs->Field(QStringLiteral("ToAddress")).toString();
                item.subject = rs->Field(QStringLiteral("Subject")).toString();
                item.body = rs->Field(QStringLiteral("Body")).toString();
                items.append(item);
            }
        }
    } catch (const ComError& e) {
        // A busy store: nothing was claimed; the next pass tries again.
        log_(4, QStringLiteral("Outbound messages cannot be read from the queue (%1); the next pass tries again.")
                    .arg(e.description()));
        passing_ = false;
        return;
    }
    if (items.isEmpty()) {
        passing_ = false;
        return;
    }

    Sendrel client;
    client.SetLoggingMode(settings_.LogMode);
    client.SetMode(settings_.OverrideDomain ? 1 : 0);
    connect(&client, &Sendrel::EventLog, this, &OutboundRelay::EventLog);
    if (!client.Connect(settings_.SMTPSrv, QString::number(settings_.SMTPClntPort))) {
        if (!upstreamDownLogged_)
            log_(3, QStringLiteral("The upstream SMTP server %1:%2 cannot be reached; %3 outbound message(s) wait for "
                                   "the next pass.").arg(settings_.SMTPSrv).arg(settings_.SMTPClntPort).arg(items.size()));
        upstreamDownLogged_ = true;
        Release(token);
        passing_ = false;
        return;
    }
    if (upstreamDownLogged_)
        log_(5, QStringLiteral("The upstream SMTP server %1:%2 can be reached again.").arg(settings_.SMTPSrv).arg(settings_.SMTPClntPort));
    upstreamDownLogged_ = false;

    for (Item& item : items) {
        if (stopping_)
            break;
        QString content = item.content;
        QString body = item.body;
        SplitContent(content, body);
        QString refused;
        if (client.SendMessage(item.date, content, item.from, item.to, item.subject, body, item.fromName, &refused)) {
            item.outcome = Item::Outcome::Sent;
            if (!refused.isEmpty())
                log_(4, QStringLiteral("The upstream server refused the recipient(s) '%1' of message %2; the other "
                                       "recipients have it.").arg(refused, item.messageId));
        } else {
            item.outcome = Item::Outcome::Retry;
            log_(4, QStringLiteral("The upstream server did not take message %1 to '%2'; it is tried again later.")
                        .arg(item.messageId, item.to));
        }
    }
    client.Disconnect();

    // The results in one commit; what was not tried goes back to waiting.
    try {
        DataBatch batch;
        for (const Item& item : items) {
            if (item.outcome == Item::Outcome::Untried)
                continue;
            SPParameters params{Text("ItemID", item.id), Text("Token", token)};
            qint32 type = ado::CmdStoredProc;
            data_->ExecuteSP(item.outcome == Item::Outcome::Sent ? QStringLiteral("SMS_RemoveRelayedGWItem")
                                                                  : QStringLiteral("SMS_RetryGWRelayItem"),
                             QString(), type, params);
        }
        SPParameters params{Text("Token", token)};
        qint32 type = ado::CmdStoredProc;
        data_->ExecuteSP(QStringLiteral("SMS_ReleaseGWRelayItems"), QString(), type, params);
        batch.Commit();
    } catch (const ComError& e) {
        // The messages stay claimed; the relay's next start gives them back,
        // and those already taken upstream then go out once more.
        log_(2, QStringLiteral("The results of a relay pass cannot be stored (%1).").arg(e.description()));
    }
    passing_ = false;
}

} // namespace tessel
