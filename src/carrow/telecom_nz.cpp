/*
 * Sends text messages to a carrier's gateway as XML posts, one request per recipient, and reports
 * progress through the EventLog signal. Connect stores the account and URL that later sends use,
 * so it has to come first. SendMessage posts to its recipients one after another; SendMessages
 * builds all requests up front and lets several be open at once. Both fill the same template and
 * leave the verdict on an answer to judge(). Each request carries a counter, which is stored with
 * the message's ID after acceptance so that replies can be linked. Waiting for answers may run the
 * event loop, and the object may be destroyed meanwhile.
 */
#include "carrow/telecom_nz.h"

#include "carrow/carrierxml.h"
#include "common/data/datahandler.h"
#include "platform/data/sqldataaccess.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace tessel {

namespace {

const QString kSource = QStringLiteral("XML Client") + QStringLiteral(": (") + QStringLiteral("Telecom NZ Client Class") +
                        QStringLiteral(")");

// The time of a log line. A pass logs a few lines each second: the text is
// made once a second.
QString NowText()
{
    // One cache per thread, so no lock is needed. The start value -1 matches no present time, so
    // the first call makes the text.
    thread_local qint64 second = -1;
    thread_local QString text;
    const qint64 now = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (now != second) {
        text = QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        second = now;
    }
    return text;
}

// Every recipient not yet accepted: those that failed and those from
// `from` on, which were not tried or not finished.
QString unconfirmed(const QStringList& failed, const QStringList& recipients, qsizetype from)
{
    // With recipients A, B, C and D, B refused and a stop at index 2, this gives "B;C;D".
    return (failed + recipients.mid(from)).join(QLatin1Char(';'));
}

// The gateway URL as the log shows it: as given, but without a password.
QString shownHost(const QString& host, const QUrl& url)
{
    // Only a URL with a password is rewritten; the user name stays visible.
    return url.password().isEmpty() ? host : url.toString(QUrl::RemovePassword);
}

} // namespace

Telecom_NZ::Telecom_NZ(QObject* parent)
    : Telecom_NZ([] { return std::make_unique<DataHandler>(); }, parent)
{
}

// The factory is kept rather than a handler: each send that needs the database makes its own and
// drops it at the end.
Telecom_NZ::Telecom_NZ(DataHandlerFactory dataHandlers, QObject* parent)
    : QObject(parent), dataHandlers_(std::move(dataHandlers))
{
}

Telecom_NZ::~Telecom_NZ() = default;

// Opens no socket: the connection is made by the posts themselves, so true says nothing about
// whether the gateway can be reached.
bool Telecom_NZ::Connect(const QString& Host, const QString& Username, const QString& Password)
{
    username_ = Username;
    // The account is taken at every call, even when the host is unchanged and the parsed URL is
    // kept.
    password_ = Password;
    // A service connects again at every pass, mostly to the same gateway.
    if (Host != host_ || url_.isEmpty()) {
        host_ = Host;
        url_ = QUrl(Host);
        shownHost_ = shownHost(Host, url_);
    }
    writeLog(6, QStringLiteral("Opening connection with ") + shownHost_);
    return true;
}

// There is nothing to close here; the call only writes its log lines.
bool Telecom_NZ::Disconnect()
{
    writeLog(6, QStringLiteral("Closing connection to ") + shownHost_);
    writeLog(7, QStringLiteral("Connection to:") + shownHost_ + QStringLiteral(" is closed"));
    return true;
}

bool Telecom_NZ::SendMessage(const QString& msgFrom, const QString& msgTo, const QString& msgSubject,
                             const QString& msgBody, const QString& MessageID, const QString& PartnerID,
                             const QString& FriendlyName)
{
    // For callers that do not ask which recipients failed.
    QString ignored;
    return SendMessage(msgFrom, msgTo, msgSubject, msgBody, MessageID, PartnerID, FriendlyName, ignored);
}

// True means that every recipient was tried, not that each was accepted: the refused ones are in
// FailureList. False means that the run broke off early.
bool Telecom_NZ::SendMessage(const QString& /*msgFrom*/, const QString& msgTo, const QString& /*msgSubject*/,
                             const QString& msgBody, const QString& MessageID, const QString& PartnerID,
                             const QString& /*FriendlyName*/, QString& FailureList)
{
    std::unique_ptr<DataHandler> data;
    QStringList recipients;
    try {
        data = dataHandlers_();
        writeLog(6, QStringLiteral("Sending message for '") + msgTo + QStringLiteral("' to ") + shownHost_);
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
                // `index` still points at the current recipient, so it is listed along with those
                // after it.
                FailureList = unconfirmed(failed, recipients, index);
                return false;
            }
            // The counter is joined to PartnerID to make the ID sent to the gateway, and is stored
            // below with MessageID. An empty one stops the run, since a reply could not be matched
            // without it.
            const QString counter = data->GetNMQCounter(recipient);
            if (counter.isEmpty() ||
                !carrow::FillTemplate(request, {username_, password_, PartnerID + counter, recipient, msgBody}, why)) {
                writeLog(4, QStringLiteral("Unable to create XML document. XML Send failed."));
                FailureList = unconfirmed(failed, recipients, index);
                return false;
            }

            // The object may be gone when this returns, so no member may be touched before `alive`
            // has been checked.
            const carrow::PostResult posted = post(carrow::RequestBody(request));
            if (!alive)
                return false;
            // Refused and unknown count alike here, and the remaining recipients are still tried.
            if (judge(posted, recipient) != Verdict::Accepted) {
                failed.append(recipient);
                continue;
            }
            // The message went out; only the link for replies is lost if this fails.
            if (!data->WriteNMQMsgID(recipient, counter, MessageID).toBool())
                reportUnrecorded({recipient, counter, MessageID});
            writeLog(7, QStringLiteral("Message for '") + recipient + QStringLiteral("' was received OK"));
        }
    } catch (const std::exception& failure) {
        reportError(failure);
        FailureList = unconfirmed(failed, recipients, index);
        return false;
    }

    // Reached only when all recipients were tried, so the list holds just those not accepted.
    FailureList = failed.join(QLatin1Char(';'));
    if (!FailureList.isEmpty())
        writeLog(5, QStringLiteral("Unable to send message for recipient(s) '") + FailureList + QStringLiteral("'"));
    return true;
}

// Works in stages: get the counters, build all the bodies, settle the messages that have no
// request, post the rest, then record the reply numbers. Outcomes are in the order of the
// messages, while `done` is called as each message is settled, which may be in another order.
std::vector<CarrierOutcome> Telecom_NZ::SendMessages(const std::vector<CarrierMessage>& messages,
                                                     const MessageDone& done, carrow::PostGate* gate)
{
    // Until shown otherwise every recipient counts as not accepted.
    std::vector<CarrierOutcome> outcomes(messages.size());
    for (size_t m = 0; m < messages.size(); ++m)
        outcomes[m].FailureList = messages[m].Recipients.join(QLatin1Char(';'));
    // Used by the early exits: nothing was sent, so every message is reported with all its
    // recipients as failed.
    const auto tellAll = [&] {
        if (done)
            for (size_t m = 0; m < outcomes.size(); ++m)
                done(m, outcomes[m]);
        return outcomes;
    };
    // The database is needed only for counters not given and for the reply
    // numbers recorded here.
    const bool countersGiven = std::all_of(messages.cbegin(), messages.cend(), [](const CarrierMessage& message) {
        return message.Counters.size() == message.Recipients.size();
    });
    std::unique_ptr<DataHandler> data;
    try {
        // `data` stays null when neither use needs it. Both uses below must keep matching this
        // condition: counters are looked up only for messages that lack them, and reply numbers
        // are written only under the same flag.
        if (!countersGiven || recordsReplyNumbers_)
            data = dataHandlers_();
    } catch (const std::exception& failure) {
        reportError(failure);
        for (const CarrierOutcome& outcome : outcomes)
            writeLog(4, QStringLiteral("Unable to send message to remotehost for '") + outcome.FailureList +
                            QStringLiteral("'"));
        return tellAll();
    }
    for (const CarrierOutcome& outcome : outcomes)
        writeLog(6,
                 QStringLiteral("Sending message for '") + outcome.FailureList + QStringLiteral("' to ") + shownHost_);

    QString why;
    // Borrowed from the cache in template_, which a later call may replace. It is used only while
    // the bodies are built, before the wait begins.
    const carrow::RequestTemplate* bodyTemplate = requestTemplate();
    if (!bodyTemplate) {
        raiseLog(4, QStringLiteral("Unable open XML Template file"));
        return tellAll();
    }

    // Counters are fetched in one call for all messages that lack them. A message with too few is
    // treated as having none: three recipients with two counters get three new ones.
    QStringList untaken;
    for (const CarrierMessage& message : messages)
        if (message.Counters.size() != message.Recipients.size())
            untaken.append(message.Recipients);
    const QStringList taken = untaken.isEmpty() ? QStringList() : data->GetNMQCounters(untaken);
    // One flat list over all messages and their recipients, in order; the building loop below
    // walks it in the same order.
    QStringList counters;
    qsizetype nextTaken = 0;
    for (const CarrierMessage& message : messages) {
        if (message.Counters.size() == message.Recipients.size()) {
            counters.append(message.Counters);
            continue;
        }
        // value() gives an empty string if fewer counters came back than were asked for, and an
        // empty counter breaks the message off below.
        for (qsizetype r = 0; r < message.Recipients.size(); ++r)
            counters.append(taken.value(nextTaken++));
    }

    // One request per recipient; a message whose request cannot be built
    // breaks off there, as SendMessage does.
    struct Request {
        // Ties a request back to its message and recipient. requests, bodies, lines and over all
        // share one index, which is also the index PostAll reports.
        size_t message;
        qsizetype recipient;
        QString counter;
    };
    std::vector<Request> requests;
    std::vector<QByteArray> bodies;
    // The index of the first recipient whose request could not be built, or -1 when all could.
    std::vector<qsizetype> brokenAt(messages.size(), -1);
    // How many requests of each message have not ended yet; the message is settled when this
    // reaches zero.
    std::vector<int> open(messages.size(), 0);
    qsizetype next = 0;
    for (size_t m = 0; m < messages.size(); ++m) {
        const CarrierMessage& message = messages[m];
        for (qsizetype r = 0; r < message.Recipients.size(); ++r) {
            // Taken before the check for a broken message: skipping it would shift the counters of
            // every later message.
            const QString& counter = counters.at(next++);
            if (brokenAt[m] >= 0)
                continue;
            QByteArray body;
            if (counter.isEmpty() ||
                !bodyTemplate->Body({username_, password_, message.PartnerID + counter, message.Recipients.at(r),
                                    message.Body},
                                   body, why)) {
                writeLog(4, QStringLiteral("Unable to create XML document. XML Send failed."));
                // Requests already built for this message are still sent; only this recipient and
                // those after it are dropped.
                brokenAt[m] = r;
                continue;
            }
            requests.push_back({m, r, counter});
            bodies.push_back(std::move(body));
            ++open[m];
        }
    }

    std::vector<QStringList> failed(messages.size());
    // A subset of `failed`: an unknown outcome is listed in both.
    std::vector<QStringList> unknown(messages.size());
    std::vector<QStringList> notSent(messages.size());
    std::vector<ReplyNumber> numbers;
    // The log lines of each request, raised in the order of the requests.
    std::vector<QList<std::pair<qint32, QString>>> lines(requests.size());
    // Marks the requests that have ended; nextLines is the first whose log lines are still held
    // back.
    std::vector<bool> over(requests.size(), false);
    size_t nextLines = 0;
    // Fills in the final outcome of a message once no request of it is open. For recipients A, B
    // and C, with A refused, B accepted and C not built, brokenAt is 2, FailureList becomes "A;C"
    // and Completed is not set.
    const auto settle = [&](size_t m, QList<std::pair<qint32, QString>>* into) {
        CarrierOutcome& outcome = outcomes[m];
        outcome.UnknownList = unknown[m].join(QLatin1Char(';'));
        outcome.NotSentList = notSent[m].join(QLatin1Char(';'));
        if (brokenAt[m] >= 0) {
            outcome.FailureList =
                (failed[m] + notSent[m] + messages[m].Recipients.mid(brokenAt[m])).join(QLatin1Char(';'));
        } else {
            outcome.Completed = true;
            // Set first without the unsent recipients because the log line is made from it; they
            // are added straight after.
            outcome.FailureList = failed[m].join(QLatin1Char(';'));
            if (!outcome.FailureList.isEmpty())
                into->append({5, QStringLiteral("Unable to send message for recipient(s) '") + outcome.FailureList +
                                     QStringLiteral("'")});
            // Not accepted either, but nothing went out to them.
            outcome.FailureList = (failed[m] + notSent[m]).join(QLatin1Char(';'));
        }
    };
    // Messages with no request to wait for are settled before any post.
    QList<std::pair<qint32, QString>> early;
    // This covers a message without recipients, which counts as completed, and one whose first
    // request could not be built. No request end would ever settle them.
    for (size_t m = 0; m < messages.size(); ++m)
        if (open[m] == 0)
            settle(m, &early);
    for (const auto& [type, text] : early)
        writeLog(type, text);
    // Told only after all of these are settled and logged.
    if (done)
        for (size_t m = 0; m < messages.size(); ++m)
            if (open[m] == 0)
                done(m, outcomes[m]);

    // The host may release us while the requests wait.
    const QPointer<Telecom_NZ> alive(this);
    // Called once for each request, in the order they end, which need not be the order they were
    // started. It works on the locals of this function, which outlive the wait even if the object
    // does not.
    const auto onEnded = [&](size_t i, const carrow::PostResult& post) {
        if (!alive)
            return;
        const Request& request = requests[i];
        const QString& recipient = messages[request.message].Recipients.at(request.recipient);
        QString line;
        // For an unsent request the verdict is only a filler: there is no answer to judge, and
        // notSent is tested first below.
        const Verdict verdict = post.notSent ? Verdict::Refused : judge(post, recipient, line);
        if (post.notSent) {
            notSent[request.message].append(recipient);
        } else if (verdict == Verdict::Accepted) {
            // The counter goes back to the caller with the recipient, so that it can record the
            // reply number itself when that is not done here.
            outcomes[request.message].Accepted.push_back({recipient, request.counter});
            numbers.push_back({recipient, request.counter, messages[request.message].MessageID});
            lines[i].append({7, QStringLiteral("Message for '") + recipient + QStringLiteral("' was received OK")});
        } else {
            failed[request.message].append(recipient);
            if (verdict == Verdict::Unknown)
                unknown[request.message].append(recipient);
            lines[i].append({4, line});
        }
        // Must come before the flush below, which would otherwise stop at this very request.
        over[i] = true;
        const bool last = --open[request.message] == 0;
        if (last)
            // Its line goes after those of all its requests.
            settle(request.message, &lines[i]);
        // If request 1 ends before request 0, its lines wait; when 0 ends, the lines of both are
        // written, 0 first. Each entry is emptied as it is taken, so no line is written twice.
        for (; nextLines < requests.size() && over[nextLines]; ++nextLines)
            for (const auto& [type, text] : std::exchange(lines[nextLines], {}))
                writeLog(type, text);
        // Comes after the flush, though lines of this message may still be waiting behind an
        // earlier request.
        if (last && done)
            done(request.message, outcomes[request.message]);
    };
    // Returns after the wait, during which onEnded has filled the outcomes.
    http_.PostAll(url_, bodies, requestsInFlight_, requestTimeoutMs_, onEnded, gate);
    if (!alive)
        return outcomes;
    // Done once for the whole run, so that all rows can share a batch.
    if (recordsReplyNumbers_)
        recordReplyNumbers(*data, numbers);
    return outcomes;
}

// Stores the link between counter and message ID for each accepted recipient. A failure here is
// only logged, as the messages have already gone out.
void Telecom_NZ::recordReplyNumbers(DataHandler& data, const std::vector<ReplyNumber>& numbers)
{
    if (numbers.empty())
        return;
    std::unique_ptr<DataBatch> batch;
    try {
        batch = std::make_unique<DataBatch>(data.ConnectionString());
    } catch (const std::exception&) {
        // Each row then goes in a commit of its own.
    }
    // Runs parallel to `numbers`. Nothing is reported until the commit has been tried, since that
    // can still undo a row that seemed written.
    std::vector<bool> written;
    written.reserve(numbers.size());
    for (const ReplyNumber& number : numbers)
        written.push_back(data.WriteNMQMsgID(number.recipient, number.counter, number.messageID).toBool());
    if (batch) {
        try {
            batch->Commit();
        } catch (const std::exception&) {
            // A failed commit loses every row of the batch, so all of them are reported.
            written.assign(numbers.size(), false);
        }
    }
    for (size_t i = 0; i < numbers.size(); ++i)
        if (!written[i])
            reportUnrecorded(numbers[i]);
}

void Telecom_NZ::reportUnrecorded(const ReplyNumber& number)
{
    // The message went out; only the link for replies is lost.
    writeLog(4, QStringLiteral("Unable to record reply number ") + number.counter + QStringLiteral(" for '") +
                    number.recipient + QStringLiteral("': replies to it will not be linked to the message."));
}

// Judges and logs at once, for posts made one at a time. SendMessages uses the other form, so that
// it can hold the line back until its turn.
Telecom_NZ::Verdict Telecom_NZ::judge(const carrow::PostResult& post, const QString& recipient)
{
    QString line;
    const Verdict verdict = judge(post, recipient, line);
    if (verdict != Verdict::Accepted)
        writeLog(4, line);
    return verdict;
}

// Accepted needs a whole answer with return-code 0. Any other code is Refused, with the code as
// the reason; an unreadable answer or an unknown transport outcome is Unknown, and any other
// failure is Refused. `line` is set only when the verdict is not Accepted.
Telecom_NZ::Verdict Telecom_NZ::judge(const carrow::PostResult& post, const QString& recipient, QString& line)
{
    QString why = post.why;
    Verdict verdict = Verdict::Refused;
    if (post.ok) {
        // An answer of the right status that says nothing readable may
        // still mean that the gateway took the message.
        const std::optional<double> code = carrow::ReturnCode(post.answer, why);
        if (!code)
            verdict = Verdict::Unknown;
        else if (*code == 0)
            return Verdict::Accepted;
        else
            why = QStringLiteral("the gateway answered with return-code %1").arg(*code);
    } else if (post.outcomeUnknown) {
        // The request may have reached the gateway, so the log must not call it refused: someone
        // sending it again could deliver it twice.
        verdict = Verdict::Unknown;
    }
    if (verdict == Verdict::Unknown)
        line = QStringLiteral("The gateway gave no usable answer for the message to '") + recipient +
               QStringLiteral("': ") + why + QStringLiteral(". It may have been sent all the same.");
    else
        line = QStringLiteral("The gateway did not accept the message for '") + recipient + QStringLiteral("': ") +
               why + QLatin1Char('.');
    return verdict;
}

// Returns the prepared template, read again only when the path or the file's stamp has changed, or
// null when it cannot be loaded. The object owns the result, and the pointer ends with the next
// reload.
const carrow::RequestTemplate* Telecom_NZ::requestTemplate()
{
    // Taken before the file is read: a write in between makes the stamp
    // stale, never the template.
    const std::optional<settings::FileStamp> stamp =
        xmlTemplate_.isEmpty() ? std::nullopt : settings::settledStamp(xmlTemplate_);
    // Without a stamp there is no telling whether the file has changed, so the cached template is
    // not used and the file is read again.
    if (template_.body && template_.path == xmlTemplate_ && stamp && template_.stamp == stamp)
        return template_.body.get();
    // Cleared before loading, so a failed load leaves no old template behind.
    template_ = {};
    QDomDocument document;
    QString why;
    if (!carrow::LoadTemplate(xmlTemplate_, document, why))
        return nullptr;
    template_ = {xmlTemplate_, stamp, std::make_unique<carrow::RequestTemplate>(document)};
    return template_.body.get();
}

carrow::PostResult Telecom_NZ::post(const QByteArray& body)
{
    // A run of one body, so there is exactly one result to take.
    return http_.PostAll(url_, {body}, 1, requestTimeoutMs_).front();
}

void Telecom_NZ::writeLog(qint32 type, const QString& message)
{
    // Mode 0 lets types below 5 pass, mode 1 those below 7 and mode 2 all; any other mode is
    // silent. A type 6 line thus shows in modes 1 and 2 only.
    const bool passes = (loggingMode_ == 0 && type < 5) || (loggingMode_ == 1 && type < 7) || loggingMode_ == 2;
    if (passes)
        raiseLog(type, message);
}

// Skips the logging mode, for lines that must always appear, such as a template that cannot be
// opened.
void Telecom_NZ::raiseLog(qint32 type, const QString& message)
{
    emit EventLog(NowText(), type, kSource, message);
}

void Telecom_NZ::reportError(const std::exception& failure)
{
    // A ComError brings its own source and number; any other exception is logged in the same form
    // with the number 0.
    if (const auto* com = dynamic_cast<const ComError*>(&failure))
        writeLog(3, com->source() + QStringLiteral(": ") + QString::number(com->number()) + QStringLiteral(". ") +
                        com->description());
    else
        writeLog(3, QStringLiteral("XML Client: 0. ") + QString::fromLocal8Bit(failure.what()));
}

} // namespace tessel
