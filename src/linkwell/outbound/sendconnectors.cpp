// Send paths of the phone adaptor and the two carriers, and the outbound text
// preparation they share with the modem path.
#include "carrow/postpacing.h"
#include "carrow/telecom_nz.h"
#include "common/data/networklookup.h"
#include "common/text/utils.h"
#include "handlink/smsmanager.h"
#include "linkwell/core/connectormask.h"
#include "linkwell/core/logtext.h"
#include "linkwell/outbound/recipients.h"
#include "linkwell/outbound/smsoutbound.h"
#include "linkwell/outbound/textprep.h"
#include "sendrel/sendrel.h"

#include <QPointer>
#include <QScopeGuard>
#include <algorithm>

namespace tessel::linkwell {

using namespace tessel::modUtils;

namespace {

// The network each carrier serves.
constexpr qint16 kConnectorMailNetwork = 3;
constexpr qint16 kConnectorXmlNetwork = 4;
// The failed attempts of an item set to its last try (SMS_SetSMSItemLastTry).
constexpr int kLastTryRetries = 4;

} // namespace

QString SMSOutbound::ApplyCRLFConversion(const QString& text) const
{
    return textprep::ApplyCRLFConversion(text, ConvertCRLFs, CnvtCRLFTo);
}

// Returns the text to send and sets seqNum to the counter put in front of it, or leaves it empty.
// With the counter "17" the text "Hello" becomes "17 Hello". A counter given in taken replaces
// drawing one from the queue handler; if it is given but empty, no new one is drawn and the text
// goes without.
QString SMSOutbound::AddReplySeqNum(const QString& source, const QString& targetAddress, QString& text,
                                    QString& seqNum, const std::optional<QString>& taken)
{
    seqNum.clear();
    // Called before the other tests, so that it works on the text whether or not numbering is
    // switched on.
    const bool directive = textprep::RemoveNoSeqNumDirective(text);
    if (!directive && IncludeSeqNums && source != kProductWord) {
        seqNum = taken ? *taken : oQueueHandler->GetNMQCounter(targetAddress);
        if (!seqNum.isEmpty())
            return seqNum + QLatin1Char(' ') + text;
    }
    return text;
}

// Sends to one recipient after another and leaves in item.ToAddress only those who failed or were
// not tried, so that a retry does not repeat a delivered message. True means nobody is left. The
// database writes are only collected in outcome here.
bool SMSOutbound::SendViaHlnk(OutboundItem& item, ItemOutcome& outcome, bool& cutShort)
{
    cutShort = false;
    if (!oConnector2)
        throw ComError(91, QStringLiteral("Linkwell"), QStringLiteral("Object variable not set"));
    const QStringList recipients = textprep::SplitRecipients(item.ToAddress);
    QStringList failed;
    const QPointer<SMSOutbound> alive(this);
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        // Tested before each recipient, so a stop takes effect between two sends. With A;B;C,
        // where A failed, B was sent and the stop is seen at C, the item keeps "A;C" and cutShort
        // is false, because A was a real failure. Had A been sent too, the item would keep "C" and
        // cutShort would be true.
        if (AbortSending || stopping_) {
            // Those not tried yet stay with the item.
            cutShort = failed.isEmpty();
            failed.append(recipients.mid(i));
            item.ToAddress = failed.join(QLatin1Char(';'));
            return false;
        }
        QString recipient = recipients.at(i);
        // Each recipient gets its own reply number.
        QString body = ApplyCRLFConversion(item.Body);
        QString seqNum;
        QString text = AddReplySeqNum(item.Source, recipient, body, seqNum);
        QString reference;
        const bool sent = oConnector2->SendMessage(recipient, text, reference);
        if (!alive)
            return false;
        // Read from the list again, so that the records below name the recipient as the item did,
        // whatever the call did with its argument.
        recipient = recipients.at(i);
        if (sent) {
            const QString transDT = NowText();
            const QString cost = CostOf(recipient, transDT);
            const QString messageID = item.MessageID;
            // The write runs after this function has returned, so it captures values and not the
            // item. The captured cost is const inside the lambda, hence the local copy.
            outcome.logWrites.emplace_back(OutcomeWrite::Planned([=](DataHandler& data) {
                                               QString c = cost;
                                               return data.PlanSetTLItemStatus(transDT, QStringLiteral("O"),
                                                                               QStringLiteral("1"), messageID,
                                                                               recipient, c);
                                           }),
                                           messageID, recipient);
            // Only a number that went out with a sent message is tied to it; a failed send writes
            // no link.
            if (!seqNum.isEmpty())
                outcome.logWrites.push_back(OutcomeWrite::Planned([=](DataHandler& data) {
                    return data.PlanWriteNMQMsgID(recipient, seqNum, messageID);
                }));
            Log(5, QStringLiteral("Message sent successfully to ") + recipient);
        } else {
            // A failure is written with an empty date and cost, and with 20 where a success has 1.
            failed.append(recipient);
            const QString messageID = item.MessageID;
            outcome.logWrites.push_back(OutcomeWrite::Planned([=](DataHandler& data) {
                QString c;
                return data.PlanSetTLItemStatus(QString(), QStringLiteral("O"), QStringLiteral("20"), messageID,
                                                recipient, c);
            }));
            Log(4, QStringLiteral("Unable to send message to ") + recipient +
                       QStringLiteral(". Will resend next retry period"));
        }
    }
    item.ToAddress = failed.join(QLatin1Char(';'));
    return failed.isEmpty();
}

// Divides the item's recipients between this carrier and the rest. Targets and numbers grow in
// step: the same index means the same recipient, once as the carrier is given it and once as the
// bare number the results are recorded under. Invalid numbers and those of other networks go to
// others. The lists are appended to, not cleared, so callers pass empty ones.
void SMSOutbound::SplitForCarrier(quint8 bit, const OutboundItem& item, QStringList& targets, QStringList& numbers,
                                  QStringList& others)
{
    const bool mail = bit == connector::Mail;
    const qint16 network = mail ? kConnectorMailNetwork : kConnectorXmlNetwork;
    for (const QString& recipient : textprep::SplitRecipients(item.ToAddress)) {
        if (IsValidRecipient(recipient) && NetworkOf(recipient) == network) {
            targets.append(mail ? recipient + QLatin1Char('@') + VF1_DomainName : recipient);
            numbers.append(recipient);
        } else {
            others.append(recipient);
        }
    }
}

// Turns a carrier's answer into one log write per number and works out who is still to be served.
// With numbers A and B, others C and B refused, A is written as sent, B as failed, toAddress
// becomes "C;B" and the result is false. Others stay in the address but do not affect the result.
bool SMSOutbound::RecordCarrierResult(const OutboundItem& item, const QStringList& numbers, const QStringList& others,
                                      bool result, const QStringList& refused, QString& toAddress,
                                      ItemOutcome& outcome)
{
    // A send that was not accepted confirms nobody, whatever the client listed.
    QStringList failed;
    if (!result) {
        Log(4, QStringLiteral("Unable to send message ID: ") + item.SMSQID +
                   QStringLiteral(". Will resend next retry period"));
        failed = numbers;
    } else {
        // Going through the numbers, not the refused list, ignores refused entries that are not
        // this carrier's recipients.
        for (const QString& number : numbers)
            if (refused.contains(number))
                failed.append(number);
    }

    const QString transDT = NowText();
    const QString messageID = item.MessageID;
    for (const QString& number : numbers) {
        if (failed.contains(number))
            continue;
        const QString cost = CostOf(number, transDT);
        outcome.logWrites.emplace_back(OutcomeWrite::Planned([=](DataHandler& data) {
                                           QString c = cost;
                                           return data.PlanSetTLItemStatus(transDT, QStringLiteral("O"),
                                                                           QStringLiteral("1"), messageID, number, c);
                                       }),
                                       messageID, number);
    }
    for (const QString& number : failed)
        outcome.logWrites.push_back(OutcomeWrite::Planned([=](DataHandler& data) {
            QString c;
            return data.PlanSetTLItemStatus(QString(), QStringLiteral("O"), QStringLiteral("20"), messageID, number,
                                            c);
        }));

    QStringList left = others;
    left.append(failed);
    toAddress = left.join(QLatin1Char(';'));
    return failed.isEmpty();
}

// Sends one mail to all recipients of the mail network together. An item without such recipients
// counts as done: it is left unchanged, and this is decided before the client is needed, so it
// does not throw when there is none.
bool SMSOutbound::SendViaMailCarrier(OutboundItem& item, ItemOutcome& outcome)
{
    QStringList targets;
    QStringList numbers;
    QStringList others;
    SplitForCarrier(connector::Mail, item, targets, numbers, others);
    if (numbers.isEmpty())
        return true;
    if (!oConnector5)
        throw ComError(91, QStringLiteral("Linkwell"), QStringLiteral("Object variable not set"));
    QString failureList;
    const QPointer<SMSOutbound> alive(this);
    const bool result = oConnector5->SendMessage(
        FormatRFC822Date(QString()), GetDefaultCharSet(), item.MessageID + QLatin1Char('@') + VF1_SMTPUserName,
        targets.join(QLatin1Char(';')), item.Subject, ApplyCRLFConversion(item.Body), item.FromName, &failureList);
    // The object may be gone once the call returns; from here on, members may be touched only if
    // it is still there.
    if (!alive)
        return false;
    // The mail went to number@domain, so the domains are taken off the failure list before it is
    // compared with the bare numbers.
    return RecordCarrierResult(item, numbers, others, result,
                               textprep::SplitRecipients(textprep::StripEmailDomains(failureList)), item.ToAddress,
                               outcome);
}

// Finds the reply counter already claimed for each number, in the order of numbers. Each pair is
// used up once, so a number listed twice gets two counters: the pairs (A,1) and (A,2) with the
// numbers A, A give 1, 2. A single number without a pair empties the whole result, since a shorter
// list would no longer match the numbers by position.
QStringList SMSOutbound::ClaimedCounters(const OutboundItem& item, const QStringList& numbers)
{
    std::vector<std::pair<QString, QString>> left = item.xmlReplyNumbers;
    QStringList counters;
    for (const QString& number : numbers) {
        const auto found =
            std::find_if(left.begin(), left.end(), [&](const auto& taken) { return taken.first == number; });
        if (found == left.end())
            return {}; // the carrier client takes them all
        counters.append(found->second);
        left.erase(found);
    }
    return counters;
}

// Gathers the pending works into one call to the carrier client and settles each as its answer
// arrives, handing it to finish. The same index in messages and senders means the same work.
// Senders holds pointers into batch, so finish must not add to or remove from batch while the call
// runs.
void SMSOutbound::SendXmlBatch(std::vector<CarrierWork>& batch, const std::function<void(CarrierWork&)>& finish)
{
    std::vector<CarrierMessage> messages;
    std::vector<CarrierWork*> senders;
    for (CarrierWork& work : batch) {
        if (!work.xmlPending)
            continue;
        QStringList targets;
        SplitForCarrier(connector::Xml, work.item, targets, work.xmlNumbers, work.xmlOthers);
        // Nobody here belongs to this carrier, so the work is finished without a post and its
        // address stays as it was.
        if (work.xmlNumbers.isEmpty()) {
            work.xmlPending = false;
            finish(work);
            continue;
        }
        // For this carrier the targets are the bare numbers, so the counters can be looked up by
        // them.
        messages.push_back({work.item.MessageID, TC1_PartnerID, ApplyCRLFConversion(work.item.Body), targets,
                            ClaimedCounters(work.item, targets)});
        senders.push_back(&work);
    }
    if (messages.empty())
        return;
    // Reached only when there is something to post; works finished in the loop above stay finished
    // if this throws.
    if (!oConnector4)
        throw ComError(91, QStringLiteral("Linkwell"), QStringLiteral("Object variable not set"));
    const QPointer<SMSOutbound> alive(this);
    // Uses locals of this function by reference, so it is valid only while SendMessages runs.
    const auto done = [&](size_t i, const CarrierOutcome& outcome) {
        if (!alive)
            return;
        CarrierWork& work = *senders[i];
        work.xmlPending = false;
        // Given up before any post of it left, and nothing else done for it.
        if (!outcome.NotSentList.isEmpty() && outcome.FailureList == outcome.NotSentList && outcome.Accepted.empty()
            && work.outcome.empty() && !work.sendFailed) {
            // No failure is counted and nothing is written. If the failures are "A;B" but only "B"
            // was not sent, this branch is not taken and the work is recorded as failed below.
            work.untried = true;
            finish(work);
            return;
        }
        // The reply links go in the item's result commit with the rest.
        const QString messageID = work.item.MessageID;
        // The loop variable is a reference, but capturing by value copies what it refers to, so
        // the write can outlive the client's outcome.
        for (const CarrierOutcome::ReplyNumber& sent : outcome.Accepted)
            work.outcome.logWrites.push_back(OutcomeWrite::Planned([=](DataHandler& data) {
                return data.PlanWriteNMQMsgID(sent.Recipient, sent.Counter, messageID);
            }));
        if (!RecordCarrierResult(work.item, work.xmlNumbers, work.xmlOthers, outcome.Completed,
                                 textprep::SplitRecipients(outcome.FailureList), work.item.ToAddress, work.outcome)) {
            ++work.failures;
            work.sendFailed = true;
            // One number with an unknown fate decides for the whole item: if A was refused and B
            // is unknown, the item gets the last-try status and not the ordinary retry.
            QStringList unknown;
            for (const QString& number : textprep::SplitRecipients(outcome.UnknownList))
                if (work.xmlNumbers.contains(number))
                    unknown.append(number);
            if (unknown.isEmpty())
                SetRetryStatus(work.item, work.outcome);
            else
                SetLastTryStatus(work.item, unknown, work.outcome);
        }
        finish(work);
    };
    carrow::PostGate gate;
    // Points to a local, so it must be cleared before this function ends. The scope guard does
    // that on an exception too, and leaves the member alone if the object itself is gone.
    xmlGate_ = &gate;
    const auto ungate = qScopeGuard([this, alive] {
        if (alive)
            xmlGate_ = nullptr;
    });
    // Without the lease no post starts: those not started go back untried.
    if (options_.maySend)
        gate.CheckBeforeEach(options_.maySend);
    // An outcome that could not be recorded before the batch began.
    if (SendsHalted())
        gate.GiveUpRest();
    oConnector4->SendMessages(messages, done, &gate);
}

// Used in place of SetRetryStatus when a number may already have received the message. The log
// text follows the attempts so far: an item with 3 retries is announced as posted once more at
// most, one with 4 as dead.
void SMSOutbound::SetLastTryStatus(const OutboundItem& item, const QStringList& unknown, ItemOutcome& outcome)
{
    // Posting it at every poll could give the recipient a copy each time.
    const QString noAnswer = QStringLiteral("The XML carrier gave no usable answer for message ID: ") + item.SMSQID +
                             QStringLiteral(" to '") + unknown.join(QLatin1Char(';')) +
                             QStringLiteral("': it may have been sent already and may arrive twice. ");
    if (item.retries >= kLastTryRetries)
        Log(4, noAnswer + QStringLiteral("That was its last post: the message is dead and its sender is told"));
    else
        Log(4, noAnswer + QStringLiteral("It is set to retry status and posted once more at most; if that fails too, "
                                         "the message is dead and its sender is told"));
    const QString id = item.SMSQID;
    outcome.queueWrites.push_back([=](DataHandler& data) { return data.SetSMSItemLastTry(id); });
    outcome.statusSettled = true;
}

// Makes the client of one carrier ready, doing nothing when it already is. For mail the result is
// that of its connect. For XML true means that the client exists and has its settings, while the
// bit in ConnectedCarriers tells whether Connect succeeded. An exception releases both clients,
// not just the one being set up.
bool SMSOutbound::ConnectCarrier(quint8 bit)
{
    try {
        if (bit == connector::Mail) {
            if (HasConnector(ConnectedCarriers, connector::Mail))
                return true;
            // After a failed connect the bit stays clear, so the next call replaces the client
            // with a new one.
            oConnector5 = std::make_unique<Sendrel>();
            oConnector5->SetLoggingMode(LoggingMode);
            connect(oConnector5.get(), &Sendrel::EventLog, this,
                    [this](const QString& dateTime, int type, const QString& source, const QString& message) {
                        RaiseLogAt(dateTime, type, source, message);
                    });
            const bool connected = oConnector5->Connect(VF1_SMTPSrv, QString::number(VF1_PortOut));
            if (connected)
                ConnectedCarriers |= connector::Mail;
            return connected;
        }
        if (bit == connector::Xml) {
            // DisconnectCarrier clears the bit but keeps the client, so a kept client passes
            // through the setup below once per reconnect.
            if (HasConnector(ConnectedCarriers, connector::Xml) && oConnector4)
                return true;
            // The client outlives the scan, so that its connections to the
            // gateway are kept from scan to scan; the settings are taken again.
            if (!oConnector4) {
                oConnector4 = std::make_unique<Telecom_NZ>();
                // SendXmlBatch writes the reply links with the item's outcome, so the client is
                // told not to record them.
                oConnector4->SetRecordsReplyNumbers(false);
                // Connected only when the client is created; doing it again for a kept client
                // would log each event twice.
                connect(oConnector4.get(), &Telecom_NZ::EventLog, this,
                        [this](const QString& dateTime, qint32 type, const QString& source, const QString& message) {
                            RaiseLogAt(dateTime, type, source, message);
                        });
            }
            oConnector4->SetLoggingMode(LoggingMode);
            oConnector4->SetRequestTimeout(options_.xmlRequestTimeoutMs);
            oConnector4->SetRequestsInFlight(options_.xmlRequestsInFlight);
            if (oConnector4->Connect(TC1_XMLSrv, TC1_XMLUserName, TC1_XMLPassword))
                ConnectedCarriers |= connector::Xml;
            oConnector4->SetXMLTemplate(TC1_TemplatePath);
            return true;
        }
        return false;
    } catch (const std::exception& failure) {
        ReleaseCarriers();
        LogOutboundError(failure);
        return false;
    }
}

// Ends the use of one carrier. The mail client is destroyed, while for XML only the bit is
// cleared, which makes the next ConnectCarrier apply the settings again.
void SMSOutbound::DisconnectCarrier(quint8 bit)
{
    try {
        if (bit == connector::Mail) {
            if (oConnector5)
                oConnector5->Disconnect();
            oConnector5.reset();
            ConnectedCarriers &= quint8(~connector::Mail);
        } else if (bit == connector::Xml) {
            // The client stays for the next scan; a failure releases it.
            ConnectedCarriers &= quint8(~connector::Xml);
        }
    } catch (const std::exception& failure) {
        ReleaseCarriers();
        LogOutboundError(failure);
    }
}

// Bits and clients go together: ConnectCarrier relies on the mail bit alone, so a bit left set
// without a client would make it report a connection that SendViaMailCarrier then cannot use.
void SMSOutbound::ReleaseCarriers()
{
    ConnectedCarriers = 0;
    oConnector4.reset();
    oConnector5.reset();
}

} // namespace tessel::linkwell
