#include "portway/outboundrelay.h"

#include "common/text/utils.h"
#include "dropbay/mailparse/transferdecode.h"
#include "platform/com/comerror.h"
#include "platform/data/adotypes.h"
#include "platform/data/sqldataaccess.h"
#include "sendrel/sendrel.h"
#include "sendrel/smtpmessage.h"
#include "common/data/datahandler.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

namespace tessel {

namespace {

const QString kProductWord = QStringLiteral("TesselServer");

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

// The report's last line, "<host #5.1.1 smtp;550 5.1.1 No such user>": the
// enhanced status from the reply where it has one.
QString DiagnosticLine(const QString& host, const QString& refusal)
{
    static const QRegularExpression enhanced(QStringLiteral("^\\d{3}[ -]([245]\\.\\d{1,3}\\.\\d{1,3})\\b"));
    const QRegularExpressionMatch match = enhanced.match(refusal);
    const QString status = match.hasMatch() ? match.captured(1) : QStringLiteral("5.0.0");
    const QString reply = refusal.isEmpty() ? QStringLiteral("554 Message could not be delivered") : refusal;
    return QLatin1Char('<') + host + QStringLiteral(" #") + status + QStringLiteral(" smtp;") + reply + QLatin1Char('>');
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
    bool tried = false;
    QStringList forGood; // recipients the server refused for good
    QStringList later;   // recipients to try again
    QString refusal;     // the server's last refusal for good
    QString delay;       // and for a while
    QString reportId;    // the report's Message-ID, kept across tries to store the results
};

struct OutboundRelay::UnstoredResults {
    QList<Item> items;
    QString token;
};

OutboundRelay::UnstoredResults& OutboundRelay::Unstored()
{
    static UnstoredResults unstored;
    return unstored;
}

OutboundRelay::OutboundRelay(const PortwaySettings& settings, Log log, QObject* parent)
    : QObject(parent), settings_(settings), log_(std::move(log)), data_(std::make_unique<SqlDataAccess>()),
      turn_(GatewayLock::Service::Relay, QStringLiteral("Portway"), QStringLiteral("The outbound mail relay"),
            [this](qint32 type, const QString& message) { log_(type, message); })
{
    timer_.setInterval(settings_.PollingOut * 1000);
    connect(&timer_, &QTimer::timeout, this, &OutboundRelay::Pass);
    storeRetry_.setSingleShot(true);
    connect(&storeRetry_, &QTimer::timeout, this, &OutboundRelay::Pass);
    wakeTimer_.setSingleShot(true);
    connect(&wakeTimer_, &QTimer::timeout, this, &OutboundRelay::Pass);
    connect(&wakeups_, &wake::Listener::woken, this, &OutboundRelay::OnWoken);
    // As the transport: behind a silent path its lock's session is ended on
    // the server and another installation's relay takes over, so a message
    // leaves only while the lease holds.
    turn_.KeepLease();
    // A pass in its sends stops before the next message.
    turn_.OnLost([this] { standby_ = true; });
}

OutboundRelay::~OutboundRelay() = default;

void OutboundRelay::Start()
{
    stopping_ = false;
    // Done by the first pass, after any results still unstored are stored:
    // their items are claimed too, and given back they would go out again.
    releaseOwed_ = true;
    log_(6, QStringLiteral("Outbound mail is relayed to %1:%2, every %3 seconds.")
                .arg(settings_.SMTPSrv)
                .arg(settings_.SMTPClntPort)
                .arg(settings_.PollingOut));
    timer_.start();
    QString problem;
    if (!wakeups_.listen(problem))
        log_(4, QStringLiteral("Wake-ups cannot be received (%1); users' mail is found at each poll only.").arg(problem));
    QTimer::singleShot(0, this, &OutboundRelay::Pass);
}

void OutboundRelay::Stop()
{
    stopping_ = true;
    timer_.stop();
    storeRetry_.stop();
    wakeTimer_.stop();
    wakeups_.close();
    if (!passing_)
        ReleaseTurnOnceStored();
}

void OutboundRelay::ReleaseTurnOnceStored()
{
    // A standby elsewhere may take over, but not while results of sent
    // messages are unstored: it would send those again.
    if (StoreUnstored())
        turn_.Release();
    else
        log_(3, QStringLiteral("The outbound mail relay keeps its lock in the database: results of sent messages "
                               "are not yet stored."));
}

bool OutboundRelay::RunPass()
{
    if (passing_ || QThread::currentThread()->loopLevel() > 1)
        return false;
    Pass();
    return true;
}

void OutboundRelay::OnWoken()
{
    if (stopping_ || standby_)
        return;
    woken_ = true;
    if (passing_)
        return; // the end of the pass opens the gathering window
    const int due = wakeTimer_.isActive() ? wakeTimer_.remainingTime() : -1;
    if (const int delay = wake::passDelayOnWake(due); delay != due)
        wakeTimer_.start(delay);
}

bool OutboundRelay::Release(const QString& token)
{
    try {
        SPParameters params{Text("Token", token)};
        qint32 type = ado::CmdStoredProc;
        data_->ExecuteSP(QStringLiteral("SMS_ReleaseGWRelayItems"), QString(), type, params);
        return true;
    } catch (const ComError& e) {
        log_(3, QStringLiteral("Claimed outbound messages cannot be given back (%1); the next pass tries again.")
                    .arg(e.description()));
        return false;
    }
}

bool OutboundRelay::StoreUnstored()
{
    UnstoredResults& unstored = Unstored();
    if (unstored.items.isEmpty() && unstored.token.isEmpty())
        return true;
    if (!StoreResults(unstored.items, unstored.token, true))
        return false;
    unstored = UnstoredResults{};
    log_(5, QStringLiteral("The results of an earlier relay pass are stored now."));
    return true;
}

void OutboundRelay::Pass()
{
    // A pass runs from the base loop only, one at a time.
    if (passing_ || stopping_ || QThread::currentThread()->loopLevel() > 1) {
        // A wake-up that came inside a nested wait (a client's message being
        // stored) is tried again shortly, from the base loop.
        if (woken_ && !passing_ && !stopping_)
            wakeTimer_.start(kNestedRetryMs);
        return;
    }
    passing_ = true;
    woken_ = false;
    // Wake-ups during the pass make one more.
    const auto again = qScopeGuard([this] {
        if (woken_ && !stopping_)
            wakeTimer_.start(wake::kGatherMs);
        if (stopping_)
            ReleaseTurnOnceStored();
    });
    // Nothing new is claimed or sent while a pass's results are unstored.
    if (!StoreUnstored()) {
        passing_ = false;
        return;
    }
    standby_ = !turn_.MayClaim();
    if (standby_) {
        wakeTimer_.start(service::GatewayTurn::StandbyRetryMs());
        passing_ = false;
        return;
    }
    // What a relay that is gone left claimed, once this one holds the lock
    // and the one that held it before must have stopped sending: never the
    // claims of another installation's relay that still works. None of this
    // relay's own is claimed between its passes.
    if (turn_.JustTaken())
        releaseOwed_ = true;
    if (releaseOwed_ && turn_.GraceOver() && Release(QString()))
        releaseOwed_ = false;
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

    bool unstored = false;
    for (Item& item : items) {
        if (stopping_ || standby_ || !turn_.MaySend())
            break;
        // A lost connection costs the messages not yet tried no attempt.
        if (!client.IsConnected()) {
            log_(4, QStringLiteral("The connection to the upstream SMTP server %1:%2 was lost; the messages not yet "
                                   "sent wait for the next pass.").arg(settings_.SMTPSrv).arg(settings_.SMTPClntPort));
            break;
        }
        QString content = item.content;
        QString body = item.body;
        SplitContent(content, body);
        QString refused;
        const bool taken =
            client.SendMessage(item.date, content, item.from, item.to, item.subject, body, item.fromName, &refused);
        item.tried = true;
        item.reportId = modUtils::CreateGUIDString();
        item.refusal = client.LastRefusal(true);
        item.delay = client.LastRefusal(false);
        item.forGood = sendrel::SplitRecipients(client.PermanentFailures());
        for (const QString& recipient : sendrel::SplitRecipients(refused)) {
            if (!item.forGood.contains(recipient))
                item.later << recipient;
        }
        if (!taken && item.forGood.isEmpty() && item.later.isEmpty())
            item.later << item.to; // whatever failed, the item is not lost
        // Recorded before the next message leaves: a relay killed now sends
        // again only this one. One that cannot be recorded stops the pass.
        if (!StoreResults({item}, token, false)) {
            Unstored() = UnstoredResults{{item}, token};
            unstored = true;
            break;
        }
    }
    client.Disconnect();
    // The untried go back to waiting; with a result unstored, once it is stored.
    if (!unstored && !Release(token))
        Unstored() = UnstoredResults{{}, token};
    passing_ = false;
}

bool OutboundRelay::HasSenderToTell(const QString& from)
{
    // Mail of the system itself, or a report about a report, is not
    // answered: that could go round for ever.
    bool authDomainUnused = false;
    const QString unattended = QStringLiteral("unattended@") + modUtils::GetDomainName(authDomainUnused);
    const QString local = from.section(QLatin1Char('@'), 0, 0).trimmed();
    return !from.trimmed().isEmpty() && from.compare(unattended, Qt::CaseInsensitive) != 0 &&
           local.compare(QLatin1String("postmaster"), Qt::CaseInsensitive) != 0 &&
           local.compare(QLatin1String("mailer-daemon"), Qt::CaseInsensitive) != 0;
}

bool OutboundRelay::WriteReport(DataHandler& data, const Item& item)
{
    bool authDomainUnused = false;
    const QString crlf = QStringLiteral("\r\n");
    QString messageId = item.reportId;
    QString content = modUtils::GetDefaultCharSet();
    QString subject = QStringLiteral("Undeliverable:") + item.subject;
    QString body = QStringLiteral("This is an automatically generated Delivery Status Notification.") + crlf + crlf +
                   QStringLiteral("Delivery to the following recipient failed:") + crlf + crlf +
                   QString(10, QLatin1Char(' ')) + item.forGood.join(QLatin1Char(';')) + crlf + crlf +
                   DiagnosticLine(settings_.SMTPSrv, item.refusal) + crlf;
    // An inbound item from the system's own address: the rules carry it to
    // the sender like any mail for a mobile user.
    return data.WriteGWItem(modUtils::FormatRFC822Date(QString()), kProductWord, messageId, content,
                            QStringLiteral("unattended@") + modUtils::GetDomainName(authDomainUnused), kProductWord,
                            item.from, subject, body, QStringLiteral("I"), QString(), QStringLiteral("0"));
}

bool OutboundRelay::StoreResults(const QList<Item>& items, const QString& token, bool giveBack)
{
    // The results in one commit; with giveBack, what was not tried goes back to waiting.
    // The log lines follow the commit, so none tells of a result that was
    // not kept.
    QList<QPair<qint32, QString>> notes;
    DataHandler data;
    connect(&data, &DataHandler::EventLog, this, &OutboundRelay::EventLog);
    try {
        DataBatch batch;
        for (const Item& item : items) {
            if (!item.tried)
                continue;
            QStringList later = item.later;
            if (!item.forGood.isEmpty()) {
                const QString head = QStringLiteral("The upstream server refused message %1 for '%2' for good (%3)")
                                         .arg(item.messageId, item.forGood.join(QLatin1Char(';')), item.refusal);
                if (!settings_.RouteNonDelivery) {
                    notes.append({4, head + QStringLiteral("; the non-delivery report is discarded, as "
                                                           "DiscardNonDelivery says.")});
                } else if (!HasSenderToTell(item.from)) {
                    notes.append({4, head + QStringLiteral("; its sender '%1' gets no non-delivery report.").arg(item.from)});
                } else if (WriteReport(data, item)) {
                    notes.append({5, head + QStringLiteral("; a non-delivery report goes to '%1'.").arg(item.from)});
                } else {
                    // Kept, so that the report is not lost: the next try
                    // meets the same refusal and writes it then.
                    later += item.forGood;
                    notes.append({3, head + QStringLiteral("; its non-delivery report cannot be stored, so the "
                                                           "message is tried again later.")});
                }
            }
            if (!item.later.isEmpty())
                notes.append({4, QStringLiteral("The upstream server did not take message %1 for '%2'%3; it is tried "
                                                "again later.")
                                     .arg(item.messageId, item.later.join(QLatin1Char(';')),
                                          item.delay.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(item.delay))});
            SPParameters params{Text("ItemID", item.id), Text("Token", token)};
            if (!later.isEmpty())
                params.append(SPParameter{QStringLiteral("ToAddress"), ado::VarChar, 4000, later.join(QLatin1Char(';'))});
            qint32 type = ado::CmdStoredProc;
            data_->ExecuteSP(later.isEmpty() ? QStringLiteral("SMS_RemoveRelayedGWItem")
                                             : QStringLiteral("SMS_RetryGWRelayItem"),
                             QString(), type, params);
        }
        if (giveBack) {
            SPParameters params{Text("Token", token)};
            qint32 type = ado::CmdStoredProc;
            data_->ExecuteSP(QStringLiteral("SMS_ReleaseGWRelayItems"), QString(), type, params);
        }
        batch.Commit();
    } catch (const ComError& e) {
        // The messages stay claimed and the results are kept: stored soon,
        // before anything else is sent, so none goes out twice.
        log_(2, QStringLiteral("The results of a relay pass cannot be stored (%1); they are kept and stored before "
                               "any other message is sent.").arg(e.description()));
        if (!stopping_) {
            storeRetry_.start(storeRetryMs_);
            storeRetryMs_ = qMin(storeRetryMs_ * 2, settings_.PollingOut * 1000);
        }
        return false;
    }
    storeRetryMs_ = kFirstStoreRetryMs;
    for (const auto& note : notes)
        log_(note.first, note.second);
    return true;
}

} // namespace tessel
