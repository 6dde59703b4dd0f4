/*
 * Runs the inbound side of the service: it takes SMS from a modem driver and a phone adaptor, and
 * collects mail from a carrier's mail server. SMS events become messages in an InboundReceiver,
 * which stores them in grouped commits or in queue files. Mails are held in small batches and go
 * through a group of their own, without queue files. In each case the source is answered after the
 * commit, so a message that was not stored stays where it is. GetConfig must come before
 * StartService, which uses the settings it reads, and exchanging_ and storing_ keep objects alive
 * while nested event loops run.
 */
#include "linkwell/inbound/inboundservice.h"

#include "common/crypto/cryptofunctions.h"
#include "common/data/datahandler.h"
#include "dropbay/mailparse/charsetdecode.h"
#include "fetchel/fetchel.h"
#include "handlink/smsmanager.h"
#include "linkwell/core/connectormask.h"
#include "linkwell/filequeue/filequeuedrain.h"
#include "linkwell/inbound/inboundgroup.h"
#include "linkwell/inbound/inboundreceiver.h"
#include "platform/com/comerror.h"
#include "platform/rpc/remoteobject.h"
#include "platform/text/windows1252.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QThread>

namespace tessel::linkwell {

namespace {

const QString kSource = QStringLiteral("Linkwell: (Inbound Service)");
// These bits are tested against connectorMask_ to choose which sources are configured and started;
// several can be set at once.
constexpr qint32 kModemBit = connector::Modem;
constexpr qint32 kPhoneBit = connector::PhoneAdaptor;
constexpr qint32 kMailBit = connector::Mail;
// The wait before a poll that fell due at a bad moment is tried again.
constexpr int kNestedRetryMs = 1000;
// A mail id of 255 characters is used as it is; one of 256 is replaced by a hash of the mail.
constexpr qsizetype kMaxMessageID = 255;
// The most mails, and text, held for one commit.
constexpr qsizetype kMailsPerCommit = 100;
// Compared with QString sizes, so it counts UTF-16 units and not bytes: 8,388,608 of them.
constexpr qsizetype kMailTextPerCommit = 8 * 1024 * 1024;

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Reads an event argument as text whether the driver sent a number or a string: the integer 3
// gives "3". A value of another type, or an index past the end, gives an empty string.
QString text(const QCborArray& args, qsizetype i)
{
    const QCborValue v = args.at(i);
    return v.isInteger() ? QString::number(v.toInteger()) : v.toString();
}

} // namespace

InboundService::InboundService(QObject* parent)
    : QObject(parent)
    , queueHandler_(std::make_unique<DataHandler>())
{
    connect(queueHandler_.get(), &DataHandler::EventLog, this,
            [this](const QString& dateTime, int type, const QString& source, const QString& message) {
                emit EventLog(dateTime, type, QStringLiteral("Linkwell: (") + source + QLatin1Char(')'), message);
            });
    // Single shot, so that a poll never overlaps the next: PollServer arms the timer again when
    // its exchange is over.
    pollTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, &InboundService::PollServer);
}

InboundService::~InboundService()
{
    pollTimer_.stop();
}

// Sets how long a polling second and a drain minute really last, so that both can be shortened.
// Call it before StartService, which passes the values on to the drain and the mail client.
void InboundService::setTimeUnits(std::chrono::milliseconds pollSecond, std::chrono::milliseconds drainMinute)
{
    pollSecond_ = pollSecond;
    drainMinute_ = drainMinute;
}

// Replaces the driver; null only detaches the old one. StartService starts listening on the driver
// set by then, so it has to be set first.
void InboundService::SetGSMManager(rpc::RemoteObject* manager)
{
    if (gsm_)
        disconnect(gsm_, nullptr, this, nullptr);
    gsm_ = manager;
    // Direct, so that OnGSMEvent runs inside the emission: it writes its answer into args, or
    // defers it, before the emitter goes on.
    if (gsm_)
        connect(gsm_, &rpc::RemoteObject::eventRaised, this, &InboundService::OnGSMEvent, Qt::DirectConnection);
}

void InboundService::SetSMSManager(handlink::SMSManager* manager)
{
    if (phone_)
        disconnect(phone_, nullptr, this, nullptr);
    phone_ = manager;
    if (phone_)
        connect(phone_, &handlink::SMSManager::MessageRecieved, this, &InboundService::OnPhoneMessage,
                Qt::DirectConnection);
}

// Reads the mail settings only when mail is among the connectors, so a service without mail needs
// none. False means missing settings or a failed read, both of which are logged.
bool InboundService::GetConfig()
{
    try {
        if (connectorMask_ & kMailBit) {
            mail_ = ReadMailCarrierSettings(*queueHandler_);
            if (!mail_.configured) {
                Log(5, QStringLiteral("No service settings found"));
                return false;
            }
        }
        global_ = ReadGlobalInboundSettings(*queueHandler_);
        return true;
    } catch (const std::exception& failure) {
        LogInboundError(failure);
        return false;
    }
}

// Sets up the receiver, the file queue's drain and then the chosen sources. An exception on the
// way is logged and gives false; what was set up by then stays until StopService or destruction.
bool InboundService::StartService()
{
    try {
        // The last option turns on group commits, so Keep waits in a nested event loop and
        // KeepLater answers later.
        receiver_ = std::make_unique<InboundReceiver>(
            *queueHandler_, InboundReceiver::Options{global_.queuePath, global_.includeSeqNums, true});
        connect(receiver_.get(), &InboundReceiver::EventLog, this, &InboundService::EventLog);

        drain_ = std::make_unique<filequeue::FileQueueDrain>(filequeue::FileQueueDrain::Settings{
            global_.queuePath, global_.fileQChkInterval, global_.includeSeqNums});
        drain_->setMinute(drainMinute_);
        connect(drain_.get(), &filequeue::FileQueueDrain::EventLog, this, &InboundService::EventLog);
        drain_->Load();

        // Listening starts only now that receiver_ exists: both SMS handlers ignore what arrives
        // without one.
        if ((connectorMask_ & kModemBit) && gsm_)
            gsm_->call(QStringLiteral("StartListening"));
        if ((connectorMask_ & kPhoneBit) && phone_)
            phone_->StartListening();
        if (connectorMask_ & kMailBit) {
            // Mail is never put in the file queue: one the database does not
            // take stays on the server and is collected again.
            mailGroup_ = std::make_unique<InboundGroup>(
                *queueHandler_, [](const filequeue::QueuedMessage&) { return false; },
                [this](int type, const QString& message) { Log(type, message); });
            mailClient_ = std::make_unique<Fetchel>();
            mailClient_->SetLoggingMode(qint16(loggingMode_.toInt()));
            mailClient_->SetLeaveMessages(mail_.leaveMsg ? -1 : 0);
            mailClient_->setTimeUnit(pollSecond_);
            connect(mailClient_.get(), &Fetchel::EventLog, this, &InboundService::EventLog);
            // Direct, because the client reads the handler's verdict from the Duplicate reference
            // as soon as the signal returns.
            connect(mailClient_.get(), &Fetchel::CheckUID, this, &InboundService::OnCheckUID, Qt::DirectConnection);
            // The lambda drops the first argument, which OnMail does not use. The connection must
            // be direct: Remove is a reference, and DeferRemove gives an answer only inside the
            // client's handler.
            connect(mailClient_.get(), &Fetchel::MessageReceived, this,
                    [this](const QString&, const QString& MsgID, const QString& ContentType, const QString& FromName,
                           const QString& FromAddress, const QString& ToAddress, const QString& Subject,
                           const QString& Body, const QString& RawData, const QString& UID, bool& Remove) {
                        OnMail(MsgID, ContentType, FromName, FromAddress, ToAddress, Subject, Body, RawData, UID,
                               Remove);
                    },
                    Qt::DirectConnection);
            // OnMail hands over a batch only when it reaches a limit. A smaller one, such as the
            // last three mails of an exchange, is handed over by this signal.
            connect(mailClient_.get(), &Fetchel::RemoveAnswersAwaited, this, &InboundService::StoreHeldMails,
                    Qt::DirectConnection);
            // Set before the timer is started, since PollServer returns without rearming while it
            // is false.
            polling_ = true;
            StartPollTimer();
            Log(6, QStringLiteral("Polling interval set to %1 seconds").arg(mail_.pollingIn));
        }
        Log(6, QStringLiteral("Service started"));
        return true;
    } catch (const std::exception& failure) {
        LogInboundError(failure);
        return false;
    }
}

// Stops new work first and then drops what is idle. With both managers detached no new SMS reaches
// the handlers, while anything in use further up the call stack is left for later.
bool InboundService::StopService()
{
    if (drain_) {
        drain_->Unload();
        drain_.reset();
    }
    SetGSMManager(nullptr);
    SetSMSManager(nullptr);
    // Also tells a PollServer still inside its exchange to drop the client at the end instead of
    // arming the timer again.
    polling_ = false;
    StopPollTimer();
    if (!exchanging_)
        mailClient_.reset(); // inside an exchange it goes with the service
    // Stores waiting for their group go on to their commit; their receiver
    // goes with the service.
    if (storing_ == 0)
        receiver_.reset();
    Log(5, QStringLiteral("Service stopped"));
    return true;
}

// True while a mail exchange or OnGSMEvent is on the call stack. Deleting the service then would
// pull it from under its own running method.
bool InboundService::Busy() const
{
    return exchanging_ || storing_ > 0;
}

// Takes ownership. An idle service is destroyed on return; a busy one is handed to a timer that
// looks every 10 ms and deletes it once it is idle, which needs a running event loop.
void InboundService::Release(std::unique_ptr<InboundService> half)
{
    if (!half || !half->Busy())
        return;
    InboundService* busy = half.release();
    auto* check = new QTimer;
    check->setInterval(10);
    QObject::connect(check, &QTimer::timeout, [busy, check] {
        if (busy->Busy())
            return;
        // Deleted from the base of the timer's own call, and the timer only through deleteLater,
        // because this code runs inside its timeout signal.
        delete busy;
        check->deleteLater();
    });
    check->start();
}

// Builds the message from the driver's event and stores it, giving the outcome back in the event's
// last argument. Events with another name, or with too few arguments, are left untouched.
void InboundService::OnGSMEvent(const QString& name, QCborArray& args)
{
    if (!receiver_)
        return;
    // The receiver stays while a store waits for its group, whatever the
    // events served meanwhile do.
    ++storing_;
    // Counts down on each way out, exceptions included. A count left above zero would keep Busy
    // true and Release would never delete the service.
    const auto done = qScopeGuard([this] { --storing_; });
    try {
        std::optional<filequeue::QueuedMessage> message;
        qsizetype safeStored = 0;
        // The answer goes into index 8, hence at least 9 arguments; for a part it is index 11,
        // hence at least 12.
        if (name == QLatin1String("MessageRecieved") && args.size() >= 9) {
            const QString coding = text(args, 6);
            message = receiver_->ItemMessage(text(args, 0), text(args, 1), text(args, 4), text(args, 5),
                                             InboundReceiver::DataCodingToContent(coding), coding, text(args, 7));
            safeStored = 8;
        } else if (name == QLatin1String("MessageSegmentRecieved") && args.size() >= 12) {
            const QString coding = text(args, 6);
            message = PartMessage(text(args, 0), text(args, 1), text(args, 4), text(args, 5),
                                  InboundReceiver::DataCodingToContent(coding), coding, text(args, 7), text(args, 8),
                                  text(args, 9), text(args, 10));
            safeStored = 11;
        }
        if (!message)
            return;
        // The driver is answered once the message's commit is done, and
        // offers its next messages meanwhile, so that they share the commit.
        const std::shared_ptr<rpc::EventAnswer> answer = gsm_ ? gsm_->deferAnswer() : nullptr;
        // With no way to answer later, the event must be answered before this returns, so Keep
        // waits in a nested event loop. StopService may run in that wait, which is why storing_
        // protects the receiver.
        if (!answer) {
            args[safeStored] = receiver_->Keep(*message, QStringLiteral("1"));
            return;
        }
        // Captures the answer and the index but not this, so it does not depend on the service
        // when it runs. The arguments are sent back whole, with only the answer's place changed.
        receiver_->KeepLater(*message, QStringLiteral("1"), [answer, safeStored](bool stored) {
            QCborArray answers = answer->args();
            answers[safeStored] = stored;
            answer->send(answers);
        });
    } catch (const std::exception& failure) {
        LogInboundError(failure);
    }
}

// A part of a longer message waits in the segment cache for the others,
// unless the settings turn the cache off.
filequeue::QueuedMessage InboundService::PartMessage(const QString& DateTime, const QString& Source,
                                                     const QString& SCDateTime, const QString& Address,
                                                     const QString& Content, const QString& DataCoding,
                                                     const QString& SegRef, const QString& SegCount,
                                                     const QString& SegNum, const QString& Message)
{
    // The part becomes an item of its own. Its part numbers, such as "7/3/2", still go into the
    // id, so that parts with equal text are not taken for one message.
    if (global_.disableSegCache)
        return receiver_->ItemMessage(DateTime, Source, SCDateTime, Address, Content, DataCoding, Message,
                                      SegRef + QLatin1Char('/') + SegCount + QLatin1Char('/') + SegNum);
    return receiver_->SegmentMessage(DateTime, Source, SCDateTime, Address, Content, DataCoding, SegRef, SegCount,
                                     SegNum, Message);
}

void InboundService::OnPhoneMessage(const QString& DateTime, const QString& DeviceID, const QString&,
                                    const QString& Address, const QString& Content, const QString& Message,
                                    bool&)
{
    // Without a receiver nothing is stored and no answer is given from here.
    if (!receiver_ || !phone_)
        return;
    try {
        // The phone's time stamp makes a message offered again (its delete
        // was cut off) the same item; the parts of a longer one are joined
        // as the modems' are.
        const phoneadaptor::SmsEntry offered = phone_->OfferedEntry();
        // Built before the answer is deferred, so a failure while building leaves no deferred
        // answer waiting. The time stamp, coding and part numbers come from the offered entry, as
        // the signal's arguments used here do not include them.
        const filequeue::QueuedMessage message =
            offered.IsSegment()
                ? PartMessage(DateTime, DeviceID, offered.SCTimeStamp, Address, Content, offered.DataCoding,
                              QString::number(offered.SegmentRef), QString::number(offered.SegmentCount),
                              QString::number(offered.SegmentNum), Message)
                : receiver_->ItemMessage(DateTime, DeviceID, offered.SCTimeStamp, Address, Content,
                                         offered.DataCoding, Message);
        // The phone is answered once the message's commit is done; the
        // messages offered meanwhile share it.
        const std::shared_ptr<handlink::DeleteAnswer> answer = phone_->deferAnswer();
        // Unlike the modem's handler, this one does not fall back to a waiting Keep: the message
        // is logged and not stored.
        if (!answer) {
            Log(3, QStringLiteral("A message from the phone could not be taken: no answer can be given later"));
            return;
        }
        receiver_->KeepLater(message, QString(), [answer](bool stored) { answer->send(stored); });
    } catch (const std::exception& failure) {
        LogInboundError(failure);
    }
}

// Compares the part after the last @ with the carrier's domain, ignoring case. With the domain
// "example.com", "EXAMPLE.com" matches but "sms.example.com" does not. An address with nothing
// before the @ fails, and an empty domain setting matches no mail at all.
bool InboundService::MailFromCarrier(const QString& FromAddress) const
{
    const qsizetype at = FromAddress.lastIndexOf(QLatin1Char('@'));
    return at > 0 && !mail_.domainName.isEmpty() &&
           FromAddress.mid(at + 1).compare(mail_.domainName, Qt::CaseInsensitive) == 0;
}

// Checks a collected mail, turns it into a message and holds it for the next commit. Nothing is
// stored here: the mail's fate is decided by the deferred answer that StoreHeldMails passes on.
void InboundService::OnMail(const QString& MsgID, const QString& ContentType, const QString& FromName,
                            const QString& FromAddress, const QString& ToAddress, const QString& Subject,
                            const QString& Body, const QString& RawData, const QString& UID, bool& Remove)
{
    Q_UNUSED(ContentType);
    // Stays false on each path through this method, so a mail that is refused, or fails on the
    // way, remains on the server.
    Remove = false;
    try {
        if (FromAddress.trimmed().isEmpty()) {
            Log(4, QStringLiteral("A mail without a sender (From) was left on the server: %1").arg(UID));
            return;
        }
        if (!MailFromCarrier(FromAddress)) {
            Log(4, QStringLiteral("A mail from %1 was left on the server: replies are accepted only from the "
                                  "carrier's domain '%2'")
                       .arg(FromAddress, mail_.domainName));
            return;
        }
        filequeue::QueuedMessage m;
        m.DTReceived = now();
        m.Source = mail_.pop3Srv;
        // The mail's own id makes it stored once; one without a usable id is
        // known by its content, without the server's status line (which may
        // name the mail's number in this session).
        m.MessageID = MsgID;
        if (m.MessageID.isEmpty() || m.MessageID.size() > kMaxMessageID) {
            // For "+OK 512 octets" and its line end, statusEnd is 14 and the hash starts at 16,
            // the first character of the mail. Without a line end the whole text is hashed.
            const qsizetype statusEnd = RawData.indexOf(QLatin1String("\r\n"));
            m.MessageID = modCryptoFunctions::HashString(
                windows1252::toUnicode(RawData.mid(statusEnd < 0 ? 0 : statusEnd + 2).toUtf8()));
        }
        // The text comes decoded from its own charset: like the mail
        // gateway's, it is marked Unicode when the single-byte set cannot
        // carry it.
        m.Content = mailparse::ContentCharSet(Body, Subject, FromName);
        m.FromAddress = FromAddress;
        m.FromName = FromName;
        m.ToAddress = ToAddress;
        m.Subject = Subject;
        m.Text = Body;
        // Empty when mails are removed after collection, which tells StoreHeldMails to remember
        // nothing. The order server, account, id must match the key built in OnCheckUID, or kept
        // mails would be collected at each poll.
        const QString uidKey =
            mail_.leaveMsg ? mail_.pop3Srv + QLatin1Char('\n') + mail_.pop3UserName + QLatin1Char('\n') + UID : QString();
        std::function<void(bool)> answer = mailClient_->DeferRemove();
        if (!answer)
            return; // only inside the client's handler can a store be answered later
        // Counted before the next line moves the message away.
        heldBytes_ += m.Text.size() + m.Subject.size();
        heldMails_.push_back({std::move(m), std::move(answer), uidKey});
        // Tested after the mail is added, so the 100th mail closes its batch, and a batch can pass
        // the text limit by the size of its last mail.
        if (qsizetype(heldMails_.size()) >= kMailsPerCommit || heldBytes_ >= kMailTextPerCommit)
            StoreHeldMails();
    } catch (const std::exception& failure) {
        Remove = false;
        LogInboundError(failure);
    }
}

// Handed over together, the held mails share one commit; each is answered
// (and so removed from the server, or its unique id remembered) only once
// that commit is done.
void InboundService::StoreHeldMails()
{
    // Emptied before the mails are handed over, so a further call finds none of them and no mail
    // is answered twice. An empty list does nothing.
    std::vector<HeldMail> held = std::exchange(heldMails_, {});
    heldBytes_ = 0;
    for (HeldMail& mail : held) {
        // Add returns at once, so the loop has queued the whole batch before the event loop can
        // run the commit.
        mailGroup_->Add(mail.message, QString::number(kMailBit),
                        [this, answer = std::move(mail.answer), uidKey = mail.uidKey](bool stored) {
                            // Remembered only when stored: a mail whose commit failed must not
                            // look like a duplicate at the next poll, or it would never be
                            // collected.
                            if (stored && !uidKey.isEmpty())
                                collectedUIDs_.insert(uidKey);
                            answer(stored);
                        });
    }
}

// Tells the client which mails were already collected and left on the server. It only ever sets
// Duplicate to true, so the emitter's own value stands otherwise; a mail without a unique id is
// not matched.
void InboundService::OnCheckUID(const QString& Server, const QString& Account, const QString& UID, bool& Duplicate)
{
    if (!UID.isEmpty() && collectedUIDs_.contains(Server + QLatin1Char('\n') + Account + QLatin1Char('\n') + UID))
        Duplicate = true;
}

// Runs one exchange with the mail server and arms the timer for the next. Events may be served
// during the exchange, so StopService can be called in the middle of it.
void InboundService::PollServer()
{
    if (!polling_ || !mailClient_)
        return;
    // An exchange only from the base event loop: a tick inside a nested
    // wait comes back shortly.
    if (exchanging_ || QThread::currentThread()->loopLevel() > 1) {
        // Retries after one second and not after a whole interval, so a poll that fell into a
        // nested wait is only put off briefly.
        pollTimer_.start(kNestedRetryMs);
        return;
    }
    exchanging_ = true;
    try {
        // A refused connection or login just ends this exchange. Once connected, the client is
        // disconnected even if the login failed.
        if (mailClient_->Connect(mail_.pop3Srv, mail_.portIn)) {
            if (mailClient_->Authenticate(mail_.pop3UserName, mail_.pop3Password))
                mailClient_->GetMessages();
            mailClient_->Disconnect();
        }
    } catch (const std::exception& failure) {
        LogInboundError(failure);
    }
    // Reached after an exception too, as the catch above ends it. If it stayed true, each later
    // poll would only be put off again and Busy would never turn false.
    exchanging_ = false;
    // Whatever happened, the next poll comes one interval later.
    if (polling_)
        StartPollTimer();
    else
        mailClient_.reset();
}

void InboundService::StartPollTimer()
{
    // The interval is a number of polling seconds: 60 with a unit of 1000 ms waits 60,000 ms, and
    // with a unit of 10 ms only 600 ms.
    pollTimer_.start(int(mail_.pollingIn * pollSecond_.count()));
}

void InboundService::StopPollTimer()
{
    pollTimer_.stop();
}

void InboundService::Log(int type, const QString& message)
{
    emit EventLog(now(), type, kSource, message);
}

// Puts the caught exceptions of the handlers and of start-up into the log, so that none escapes
// into the event loop or the signal's emitter.
void InboundService::LogInboundError(const std::exception& failure)
{
    Log(7, QString::fromStdString(failure.what()));
}

} // namespace tessel::linkwell
