// The outbound queue poll: one scan, routing of each item to a connector, and
// the writes that record the outcomes, one commit per group of items.
#include "common/data/networklookup.h"
#include "carrow/postpacing.h"
#include "linkwell/core/connectormask.h"
#include "linkwell/core/logtext.h"
#include "linkwell/outbound/lookupcache.h"
#include "linkwell/outbound/outcomewriter.h"
#include "linkwell/outbound/prefixtable.h"
#include "linkwell/outbound/recipients.h"
#include "linkwell/outbound/smsoutbound.h"
#include "linkwell/outbound/textprep.h"
#include "platform/data/connectiontarget.h"
#include "platform/data/sqldataaccess.h"

#include <QPointer>
#include <QScopeGuard>
#include <deque>
#include <utility>
#include <vector>

namespace tessel::linkwell {

namespace {

constexpr qint16 kMailNetwork = 3;
constexpr qint16 kXmlNetwork = 4;
constexpr qint16 kMaxFailures = 5;

// Sets a flag for the life of a scope.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }

private:
    bool& flag_;
};

} // namespace

OutboundItem OutboundItem::FromRow(const RecordSet& row)
{
    OutboundItem item;
    item.SMSQID = row.Field(QStringLiteral("SMSQID")).toString();
    item.MessageID = row.Field(QStringLiteral("MessageID")).toString();
    item.Source = row.Field(QStringLiteral("Source")).toString();
    item.Content = row.Field(QStringLiteral("Content")).toString();
    item.ToAddress = row.Field(QStringLiteral("ToAddress")).toString();
    item.FromName = row.Field(QStringLiteral("FromName")).toString();
    item.Subject = row.Field(QStringLiteral("Subject")).toString();
    item.Body = row.Field(QStringLiteral("Body")).toString();
    return item;
}

qint16 SMSOutbound::NetworkOf(const QString& number)
{
    const auto found = networkCache_.constFind(number);
    if (found != networkCache_.constEnd())
        return *found;
    const qint16 network = LookUpNetwork(number);
    networkCache_.insert(number, network);
    return network;
}

qint16 SMSOutbound::LookUpNetwork(const QString& number)
{
    if (!lookupCache_) {
        QString name;
        return modNetworks::GetNetwork(*lookups_, number, name);
    }
    // The prefixes are kept from pass to pass while the tables are unchanged:
    // each number is then matched without the rows read and converted again.
    lookupCache_->CheckNow(lookups_->ConnectionString());
    const quint64 generation = lookupCache_->Generation();
    if (!prefixes_ || prefixesGeneration_ != generation) {
        prefixes_.reset();
        try {
            const RecordSetPtr rows = lookups_->GetPrefixes();
            // A read that failed has raised the generation: the next lookup
            // reads again.
            if (!rows || !rows->IsOpen() || lookupCache_->Generation() != generation)
                return PrefixTable::kUnknown;
            prefixes_ = std::make_unique<PrefixTable>(*rows);
            prefixesGeneration_ = generation;
        } catch (...) {
            // As the lookup answers when the rows cannot be read.
            return PrefixTable::kUnknown;
        }
    }
    return prefixes_->NetworkOf(number);
}

QString SMSOutbound::CostOf(const QString& number, const QString& transDT)
{
    const qint16 network = NetworkOf(number);
    // The prices of one second are kept from pass to pass while the tables
    // are unchanged: a steady rate prices most sends of a second alike.
    const auto generation = [this] { return lookupCache_ ? lookupCache_->Generation() : 0; };
    if (!lookupCache_ || !lookupCache_->Checked() || costGeneration_ != generation() || costSecond_ != transDT) {
        costCache_.clear();
        costGeneration_ = generation();
        costSecond_ = transDT;
    }
    const auto found = costCache_.constFind(network);
    if (found != costCache_.constEnd())
        return *found;
    // One worked out while a table could not be read is dropped at the next
    // lookup: the failure has raised the generation.
    const QString cost = modCosts::GetMessageCost(*lookups_, network, transDT, QStringLiteral("O"));
    costCache_.insert(network, cost);
    return cost;
}

void SMSOutbound::PollOutQueue()
{
    if (polling_ || stopping_)
        return;
    const QPointer<SMSOutbound> alive(this);
    ScanOutQueue();
    // A stop that came during the scan ends now, with nothing beneath it.
    if (alive && std::exchange(stopDue_, false))
        FinishStop();
}

void SMSOutbound::ScanOutQueue()
{
    if (polling_)
        return;
    const FlagScope scanning(polling_);
    scanContinues_ = false;
    const QPointer<SMSOutbound> alive(this);
    networkCache_.clear();
    sentReceiptWanted_.reset();
    if (lookupCache_)
        lookupCache_->NewScan();
    Log(7, QStringLiteral("Checking for new outbound messages"));
    ReleaseUnanswered();

    // What earlier scans sent must be on record before anything is sent again.
    if (PendingOutcomes() > 0 && !FlushOutcomes()) {
        Log(3, QStringLiteral("The outcome of %1 earlier message(s) is not yet recorded. The queue is not "
                              "scanned until it is")
                   .arg(pending_.size()));
        return;
    }

    if (options_.mayClaim && !options_.mayClaim()) {
        emit ClaimsRefused();
        return;
    }
    ReleaseOthersClaims();

    RecordSetPtr rows;
    // Claimed items not yet tried; released if the pass ends before them.
    std::deque<OutboundItem> claimed;
    try {
        QString direction = QStringLiteral("O");
        const int scanLimit = qMax(1, options_.scanLimit);
        // The scan and the claim of its first items share a transaction,
        // which ends before anything is sent: its log events wait for it.
        std::optional<DataBatch> scanBatch;
        OpenScanBatch(scanBatch);
        bool scanOpen = scanBatch.has_value();
        deferLogs_ = scanOpen;
        const auto endScan = [&] {
            if (!std::exchange(scanOpen, false))
                return;
            scanBatch.reset(); // what was not committed is rolled back
            EndDeferredLogs();
        };
        const auto endScanAtExit = qScopeGuard(endScan);
        if (!oQueueHandler->ScanSMSQueue(rows, direction, scanAfter_, scanLimit))
            return;
        Log(7, QString::number(rows->RecordCount()) + QStringLiteral(" outbound message(s) found"));
        // Nothing due: the transaction read and ends, with no write lock taken.
        if (scanBatch && rows->RecordCount() == 0) {
            scanBatch->Commit();
            endScan();
        }
        // Through the whole page, the round goes on after its last item, or
        // starts again at the oldest when the page was the round's last. A
        // pass that stopped short takes the same page again next time.
        bool wentThrough = true;
        if (rows->RecordCount() >= 1) {
            rows->MoveFirst();
            // Without a modem or the phone adaptor, items go to the carriers
            // in batches.
            const quint8 mask = mask_;
            const bool carriers = !HasConnector(mask, connector::Modem) && !HasConnector(mask, connector::PhoneAdaptor);
            const int claimSize = carriers ? options_.carrierBatchSize : options_.claimBatchSize;
            qint16 failCount = 0;
            auto stopping = [&] {
                if (stopping_)
                    return true;
                if (options_.maySend && !options_.maySend())
                    return true;
                if (AbortSending) {
                    AbortSending = false;
                    return true;
                }
                if (failCount >= kMaxFailures) {
                    Log(5, QStringLiteral("Max send failures reached. Aborting SMS send tasks for this dataset"));
                    return true;
                }
                return false;
            };
            bool stopped = false;
            bool first = true;
            while (!stopped && !rows->Eof() && !stopping()) {
                // The lock is asked again before each later batch.
                if (!std::exchange(first, false) && options_.mayClaim && !options_.mayClaim()) {
                    emit ClaimsRefused();
                    break;
                }
                const bool claimedAll = ClaimItems(*rows, claimSize, HasConnector(mask, connector::Modem),
                                                   carriers && HasConnector(mask, connector::Xml), claimed,
                                                   scanBatch);
                endScan();
                if (!claimedAll)
                    break;
                std::vector<OutboundItem> batch;
                while (!claimed.empty()) {
                    if (!carriers && (SendsHalted() || stopping())) {
                        // However far the scan had gone when the stop came,
                        // what it claimed and never handed on says so.
                        for (const OutboundItem& left : claimed)
                            LogNotTried(left.SMSQID, left.ToAddress);
                        stopped = true;
                        break;
                    }
                    OutboundItem item = std::move(claimed.front());
                    claimed.pop_front();
                    if (carriers) {
                        batch.push_back(std::move(item));
                        continue;
                    }
                    ItemOutcome outcome;
                    outcome.SMSQID = item.SMSQID;
                    HandleItem(item, failCount, outcome);
                    if (!alive)
                        return;
                    ReleaseClaim(item, outcome);
                    KeepOutcome(std::move(outcome));
                    // What the phone sent is on record before its next send;
                    // the modem's outcomes come with its send statuses.
                    const bool phoneSent = !HasConnector(mask, connector::Modem) && !lastFlushFailed_;
                    if (phoneSent || int(pending_.size()) >= options_.resultBatchSize)
                        FlushOutcomes();
                }
                ReleaseClaims(claimed);
                if (!batch.empty())
                    SendCarrierBatch(batch, failCount);
                if (!alive)
                    return;
                stopped = stopped || SendsHalted();
            }
            wentThrough = !stopped && rows->Eof();
        }
        endScan();
        if (wentThrough) {
            scanContinues_ = rows->RecordCount() >= scanLimit;
            scanAfter_ = QStringLiteral("0");
            if (scanContinues_) {
                rows->MoveLast();
                scanAfter_ = rows->Field(QStringLiteral("SMSQID")).toString();
            }
        }
        for (const quint8 bit : {connector::Mail, connector::SecondXml, connector::Xml})
            if (HasConnector(ConnectedCarriers, bit))
                DisconnectCarrier(bit);
    } catch (const std::exception& failure) {
        // The carrier clients of this scan go; the long-lived connectors stay
        // for the next scan.
        ReleaseCarriers();
        LogOutboundError(failure);
    }
    if (alive) {
        ReleaseClaims(claimed);
        FlushOutcomes();
    }
}

bool SMSOutbound::ClaimItems(RecordSet& rows, int limit, bool takeReplyNumbers, bool takeXmlNumbers,
                             std::deque<OutboundItem>& claimed, std::optional<DataBatch>& scanBatch)
{
    std::vector<OutboundItem> due;
    while (!rows.Eof() && int(due.size()) < limit) {
        OutboundItem item = OutboundItem::FromRow(rows);
        item.claimedFrom = rows.Field(QStringLiteral("Status")).toString();
        item.retries = rows.Field(QStringLiteral("Retries")).toInt();
        rows.MoveNext();
        if (!heldItems_.contains(item.SMSQID) && !othersClaims_.contains(item.SMSQID))
            due.push_back(std::move(item));
    }
    if (due.empty())
        return true;
    // Log events wait until the transaction has ended: relaying one may run
    // the event loop.
    const bool deferred = std::exchange(deferLogs_, true);
    std::deque<OutboundItem> taken;
    QSet<QString> got;
    QString failure;
    // In the scan's transaction, the claim takes the write lock. It fails at
    // once when another program holds it or has written since the scan; the
    // claim then runs on its own, as conditional as ever.
    bool done = false;
    if (scanBatch) {
        try {
            ClaimDue(due, takeReplyNumbers, takeXmlNumbers, got, taken);
            scanBatch->Commit();
            done = true;
        } catch (const std::exception&) {
            got.clear();
            taken.clear();
        }
        scanBatch.reset();
    }
    if (!done) {
        try {
            // A claim lost to a power cut leaves its items due, to be claimed
            // and sent again, as a kill between the send and its outcome does:
            // the outcome's commit, which flushes, carries the claim to disk.
            DataBatch batch(oQueueHandler->ConnectionString(), SqlDataAccessOptions{}, DataBatch::Writes::Immediate,
                            DataBatch::Flush::Later);
            ClaimDue(due, takeReplyNumbers, takeXmlNumbers, got, taken);
            batch.Commit();
        } catch (const std::exception& error) {
            failure = ErrorText(error);
        }
    }
    if (!deferred)
        EndDeferredLogs();
    if (!failure.isEmpty()) {
        Log(3, QStringLiteral("Unable to claim %1 outbound message(s): %2. They are tried again on the next scan")
                   .arg(due.size())
                   .arg(failure));
        return false;
    }
    if (relistAtGraceEnd_)
        ownClaimsInGrace_.unite(got);
    for (OutboundItem& item : taken)
        claimed.push_back(std::move(item));
    return true;
}

void SMSOutbound::ClaimDue(const std::vector<OutboundItem>& due, bool takeReplyNumbers, bool takeXmlNumbers,
                           QSet<QString>& got, std::deque<OutboundItem>& taken)
{
    got.clear();
    taken.clear();
    QStringList ids;
    ids.reserve(qsizetype(due.size()));
    for (const OutboundItem& item : due)
        ids.append(item.SMSQID);
    // One call for the batch: on PostgreSQL one exchange, not one per item.
    oQueueHandler->ClaimSMSItems(ids, got);
    for (const OutboundItem& dueItem : due) {
        if (!got.contains(dueItem.SMSQID))
            continue; // no longer due
        OutboundItem item = dueItem;
        if (takeReplyNumbers && WantsReplyNumber(item))
            item.replyNumber = oQueueHandler->GetNMQCounter(item.ToAddress);
        if (takeXmlNumbers)
            for (const QString& recipient : textprep::SplitRecipients(item.ToAddress))
                if (IsValidRecipient(recipient) && NetworkOf(recipient) == kXmlNetwork)
                    item.xmlReplyNumbers.emplace_back(recipient, oQueueHandler->GetNMQCounter(recipient));
        taken.push_back(std::move(item));
    }
}

void SMSOutbound::OpenScanBatch(std::optional<DataBatch>& batch)
{
    // On PostgreSQL the scan runs alone: a transaction around it would cost
    // a pass that finds nothing two more round trips, and saves a send none.
    const QString connection = oQueueHandler->ConnectionString();
    if (resolveConnection(connection).kind != ConnectionTarget::Kind::SQLite)
        return;
    batch.emplace(connection, SqlDataAccessOptions{}, DataBatch::Writes::AfterReads, DataBatch::Flush::Later);
}

void SMSOutbound::ReleaseOthersClaims()
{
    if ((othersClaims_.isEmpty() && !relistAtGraceEnd_)
        || (options_.takeoverGraceOver && !options_.takeoverGraceOver()))
        return;
    // Only those still in flight: the earlier holder settled the others.
    try {
        if (relistAtGraceEnd_)
            for (const QString& id : oQueueHandler->ClaimedSMSItems(QStringLiteral("O")))
                if (!ownClaimsInGrace_.contains(id) && !heldItems_.contains(id) && !unanswered_.contains(id))
                    othersClaims_.insert(id);
        DataBatch batch(oQueueHandler->ConnectionString());
        for (const QString& id : std::as_const(othersClaims_))
            if (!oQueueHandler->ReleaseSMSItem(id, QStringLiteral("0")))
                return;
        batch.Commit();
    } catch (const std::exception& failure) {
        Log(3, QStringLiteral("The messages another sender left in flight cannot be queued again now (%1); the next "
                              "scan tries again").arg(ErrorText(failure)));
        return;
    }
    othersClaims_.clear();
    relistAtGraceEnd_ = false;
    ownClaimsInGrace_.clear();
}

void SMSOutbound::EndDeferredLogs()
{
    deferLogs_ = false;
    const QList<QStringList> logs = std::exchange(deferredLogs_, {});
    for (const QStringList& line : logs)
        emit EventLog(line.at(0), line.at(1).toInt(), line.at(2), line.at(3));
}

void SMSOutbound::ReleaseClaim(const OutboundItem& item, ItemOutcome& outcome)
{
    if (outcome.handedOver || outcome.statusSettled)
        return;
    const QString id = item.SMSQID;
    const QString status = item.claimedFrom;
    outcome.queueWrites.push_back([=](DataHandler& data) { return data.ReleaseSMSItem(id, status); });
}

void SMSOutbound::ReleaseClaims(std::deque<OutboundItem>& items)
{
    for (const OutboundItem& item : items) {
        ItemOutcome outcome;
        outcome.SMSQID = item.SMSQID;
        ReleaseClaim(item, outcome);
        KeepOutcome(std::move(outcome));
    }
    items.clear();
}

void SMSOutbound::KeepOutcome(ItemOutcome&& outcome)
{
    if (outcome.empty())
        return;
    heldItems_.insert(outcome.SMSQID);
    pending_.push_back(std::move(outcome));
}

void SMSOutbound::KeepCarrierOutcome(ItemOutcome&& outcome)
{
    KeepOutcome(std::move(outcome));
    // After a commit that failed, or left writes undone, the end of the pass
    // tries again, not every outcome.
    if (lastFlushFailed_)
        return;
    // While more of the XML carrier's posts are to come, the answered ones
    // are committed beside them; the last of a run, or a lone one, is
    // committed here, without the writer's hand-over.
    if (xmlGate_ && (xmlGate_->MoreToCome() || (writer_ && writer_->Busy()))) {
        CommitBesideSends();
        return;
    }
    if (int(pending_.size()) >= options_.resultBatchSize)
        FlushOutcomes();
    else if (!pending_.empty())
        FlushWithin(qMax(0, options_.carrierFlushMs));
}

void SMSOutbound::FlushWithin(int ms)
{
    // Asked at every outcome: the timer's own remaining time costs more to read.
    if (outcomeFlushTimer_.isActive() && flushDue_.remainingTime() <= ms)
        return;
    outcomeFlushTimer_.start(ms);
    flushDue_.setRemainingTime(ms);
}

void SMSOutbound::LogNotTried(const QString& id, const QString& to)
{
    Log(5, QStringLiteral("Sending stopped before message ID: ") + id + QStringLiteral(" went to '") + to +
               QStringLiteral("'. It waits in the queue with no attempt counted"));
}

// The modem and the phone adaptor take items one at a time.
void SMSOutbound::HandleItem(OutboundItem& item, qint16& failCount, ItemOutcome& outcome)
{
    const quint8 mask = mask_;
    QStringList valid;
    QStringList invalid;
    SplitValid(item.ToAddress, valid, invalid);
    if (!invalid.isEmpty()) {
        // Numbers no connector can take are never sent; the item keeps them and
        // goes to retry, so that it ends as a dead item with a notice.
        Log(4, QStringLiteral("Message ID: ") + item.SMSQID + QStringLiteral(" has no valid destination in '") +
                   invalid.join(QLatin1Char(';')) + QStringLiteral("'. It is kept and set to retry status"));
        if (HasConnector(mask, connector::Modem) || valid.isEmpty()) {
            SetRetryStatus(item, outcome);
            return;
        }
        item.ToAddress = valid.join(QLatin1Char(';'));
    }

    if (HasConnector(mask, connector::Modem)) {
        bool stopped = false;
        if (SendViaModx(item, outcome, stopped))
            return;
        // Its claim goes back as it was.
        if (stopped)
            LogNotTried(item.SMSQID, item.ToAddress);
        else
            Log(4, QStringLiteral("Unable to send message ID:") + item.SMSQID + QStringLiteral(" to ") +
                       item.ToAddress + QStringLiteral(". Will retry next polling interval"));
        return;
    }
    bool sendFailed = false;
    bool cutShort = false;
    const bool sent = SendViaHlnk(item, outcome, cutShort);
    if (cutShort) {
        // Nothing tried failed: the recipients not tried wait with no attempt
        // counted, and the claim goes back as it was.
        QStringList left = textprep::SplitRecipients(item.ToAddress);
        left.append(invalid);
        const QString id = item.SMSQID;
        const QString to = left.join(QLatin1Char(';'));
        outcome.queueWrites.push_back([=](DataHandler& data) { return data.UpdateSMSToAddress(id, to); });
        LogNotTried(item.SMSQID, to);
        return;
    }
    if (!sent) {
        ++failCount;
        sendFailed = true;
        SetRetryStatus(item, outcome);
    }
    FinishRouting(item, invalid, sendFailed, failCount, outcome);
}

// A batch of items for the carriers: e-mail recipients are sent item by item,
// the XML carrier's together. Each item's outcome is settled and kept for the
// commit as soon as its sends are over, so that a kill can repeat only what
// was on the wire.
void SMSOutbound::SendCarrierBatch(std::vector<OutboundItem>& items, qint16& failCount)
{
    std::vector<CarrierWork> batch;
    batch.reserve(items.size());
    for (OutboundItem& item : items) {
        CarrierWork work;
        work.item = std::move(item);
        work.outcome.SMSQID = work.item.SMSQID;
        batch.push_back(std::move(work));
    }
    items.clear();
    const QPointer<SMSOutbound> alive(this);
    const auto finish = [&](CarrierWork& work) {
        failCount = qint16(failCount + work.failures);
        if (!work.settled && !work.untried)
            FinishRouting(work.item, work.invalid, work.sendFailed, failCount, work.outcome);
        ReleaseClaim(work.item, work.outcome);
        work.finished = true;
        KeepCarrierOutcome(std::move(work.outcome));
    };
    // Items whose sends never happened stay as they are.
    const auto giveBackUnfinished = [&] {
        for (CarrierWork& work : batch)
            if (!work.finished) {
                ReleaseClaim(work.item, work.outcome);
                work.finished = true;
                KeepOutcome(std::move(work.outcome));
            }
    };
    // Asked before each mail and before the XML posts.
    const auto mayHandOver = [&] { return !options_.maySend || options_.maySend(); };
    try {
        bool handingOver = true;
        for (CarrierWork& work : batch) {
            // A stopping service hands nothing more to a carrier.
            if (stopping_ || !(handingOver = mayHandOver()))
                break;
            // After an outcome that could not be recorded, the rest keep
            // their claims' status untried.
            if (SendsHalted()) {
                work.untried = true;
                finish(work);
                continue;
            }
            RouteToCarriers(work);
            if (!alive)
                return;
            // An item the e-mail carrier alone had is settled before the
            // next mail leaves.
            if (!work.xmlPending)
                finish(work);
        }
        // Without the lease nothing more is posted: what was routed and not
        // posted goes back too.
        if (handingOver && mayHandOver())
            SendXmlBatch(batch, finish);
        else
            giveBackUnfinished();
        // Those never routed go back as they were, with no attempt counted.
        for (CarrierWork& work : batch)
            if (!work.finished && !work.xmlPending) {
                ReleaseClaim(work.item, work.outcome);
                work.finished = true;
                KeepCarrierOutcome(std::move(work.outcome));
            }
    } catch (const std::exception&) {
        giveBackUnfinished();
        throw;
    }
}

// Routes an item's recipients by network; sends the e-mail carrier's at once
// and marks the item for the XML carrier's batch.
void SMSOutbound::RouteToCarriers(CarrierWork& work)
{
    const quint8 mask = mask_;
    OutboundItem& item = work.item;
    QStringList valid;
    SplitValid(item.ToAddress, valid, work.invalid);
    if (!work.invalid.isEmpty()) {
        Log(4, QStringLiteral("Message ID: ") + item.SMSQID + QStringLiteral(" has no valid destination in '") +
                   work.invalid.join(QLatin1Char(';')) + QStringLiteral("'. It is kept and set to retry status"));
        if (valid.isEmpty()) {
            SetRetryStatus(item, work.outcome);
            work.settled = true;
            return;
        }
        item.ToAddress = valid.join(QLatin1Char(';'));
    }
    bool mailFound = false;
    bool xmlFound = false;
    for (const QString& recipient : textprep::SplitRecipients(item.ToAddress)) {
        const qint16 network = NetworkOf(recipient);
        mailFound = mailFound || network == kMailNetwork;
        xmlFound = xmlFound || network == kXmlNetwork;
    }
    if (mailFound && HasConnector(mask, connector::Mail)) {
        const QPointer<SMSOutbound> alive(this);
        const bool sent = ConnectCarrier(connector::Mail) && SendViaMailCarrier(item, work.outcome);
        if (!alive)
            return;
        if (!sent) {
            ++work.failures;
            work.sendFailed = true;
            SetRetryStatus(item, work.outcome);
        }
    }
    if (xmlFound && HasConnector(mask, connector::Xml)) {
        if (ConnectCarrier(connector::Xml)) {
            work.xmlPending = true;
        } else {
            ++work.failures;
            work.sendFailed = true;
            SetRetryStatus(item, work.outcome);
        }
    }
}

// After the sends: reports recipients no enabled connector serves, puts the
// invalid numbers back, and settles the item.
void SMSOutbound::FinishRouting(OutboundItem& item, const QStringList& invalid, bool sendFailed, qint16 failCount,
                                ItemOutcome& outcome)
{
    const quint8 mask = mask_;
    if (!HasConnector(mask, connector::PhoneAdaptor)) {
        QStringList unroutable;
        for (const QString& recipient : textprep::SplitRecipients(item.ToAddress)) {
            const qint16 network = NetworkOf(recipient);
            const bool served = (network == kMailNetwork && HasConnector(mask, connector::Mail))
                || (network == kXmlNetwork && HasConnector(mask, connector::Xml));
            if (!served)
                unroutable.append(recipient);
        }
        if (!unroutable.isEmpty())
            Log(3, QStringLiteral("Unable to send message to '") + unroutable.join(QLatin1Char(';')) +
                       QStringLiteral("'. No Connector available for routing"));
    }

    if (!invalid.isEmpty()) {
        QStringList left = textprep::SplitRecipients(item.ToAddress);
        left.append(invalid);
        item.ToAddress = left.join(QLatin1Char(';'));
        if (!sendFailed)
            SetRetryStatus(item, outcome);
        const QString id = item.SMSQID;
        const QString to = item.ToAddress;
        outcome.queueWrites.push_back([=](DataHandler& data) { return data.UpdateSMSToAddress(id, to); });
        return;
    }
    FinishItem(item, failCount, outcome);
}

void SMSOutbound::SetRetryStatus(const OutboundItem& item, ItemOutcome& outcome)
{
    Log(5, QStringLiteral("Setting message destined for '") + item.ToAddress + QStringLiteral("' to retry status"));
    const QString id = item.SMSQID;
    outcome.queueWrites.push_back([=](DataHandler& data) {
        return data.SetSMSItemStatus(id, QStringLiteral("2"), QString(), QStringLiteral("0"), QString());
    });
    outcome.statusSettled = true;
}

void SMSOutbound::FinishItem(const OutboundItem& item, qint16 failCount, ItemOutcome& outcome)
{
    const QString id = item.SMSQID;
    if (item.ToAddress.isEmpty()) {
        outcome.queueWrites.push_back(
            OutcomeWrite::Planned([=](DataHandler& data) { return data.PlanRemoveSMSItem(id); }));
        outcome.statusSettled = true;
        return;
    }
    if (failCount == 0)
        SetRetryStatus(item, outcome);
    const QString to = item.ToAddress;
    outcome.queueWrites.push_back([=](DataHandler& data) { return data.UpdateSMSToAddress(id, to); });
}

bool SMSOutbound::FlushOutcomes()
{
    // A group the writer has goes first: outcomes are recorded in order.
    SettleWrittenGroup(true);
    if (pending_.empty())
        return true;
    // A flush already under way (its log events run the event loop) takes
    // these with the next one.
    if (flushing_) {
        FlushWithin(0);
        return false;
    }
    const FlagScope flushing(flushing_);
    // Outcomes kept while the log events of this flush are relayed wait
    // for the next.
    const size_t count = pending_.size();
    // Log events wait until the transaction has ended: relaying one may run
    // the event loop.
    deferLogs_ = true;
    GroupCommit result = CommitGroup(*oQueueHandler, pending_, count);
    EndDeferredLogs();
    std::deque<ItemOutcome> group;
    for (size_t i = 0; i < count; ++i)
        group.push_back(std::move(pending_[i]));
    pending_.erase(pending_.begin(), pending_.begin() + qsizetype(count));
    return SettleGroup(group, result);
}

bool SMSOutbound::SettleGroup(std::deque<ItemOutcome>& group, GroupCommit& result)
{
    // Its log events wait until the group is settled: relaying one may run
    // the event loop, where more outcomes come.
    const bool deferred = std::exchange(deferLogs_, true);
    const auto relay = qScopeGuard([this, deferred] {
        if (!deferred)
            EndDeferredLogs();
    });
    for (const QStringList& line : std::as_const(result.events))
        RaiseLogAt(line.at(0), line.at(1).toInt(), QStringLiteral("Linkwell: (") + line.at(2) + QLatin1Char(')'),
                   line.at(3));
    // Per outcome, the writes that failed and are to be tried again.
    std::vector<ItemOutcome> failedWrites(group.size());
    for (size_t i = 0; i < group.size(); ++i) {
        for (const size_t w : result.failedLogs[i]) {
            LogWrite& write = group[i].logWrites[w];
            ReportFailedLogWrite(write);
            failedWrites[i].logWrites.push_back(write);
        }
        for (const size_t w : result.failedQueue[i])
            failedWrites[i].queueWrites.push_back(group[i].queueWrites[w]);
    }
    lastFlushFailed_ = true;
    if (!result.committed) {
        // The group goes back ahead of what came since, whole.
        for (auto outcome = group.rbegin(); outcome != group.rend(); ++outcome)
            pending_.push_front(std::move(*outcome));
        Log(3, QStringLiteral("Unable to record the outcome of %1 message(s): %2. It is recorded again before the "
                              "next scan")
                   .arg(group.size())
                   .arg(result.failure));
        if (xmlGate_)
            xmlGate_->GiveUpRest();
        return false;
    }
    logFlush_->Arm();
    std::deque<ItemOutcome> left;
    bool allWritten = true;
    for (size_t i = 0; i < group.size(); ++i) {
        ItemOutcome& outcome = group[i];
        ItemOutcome& failed = failedWrites[i];
        const bool queueDone = failed.queueWrites.empty();
        allWritten = allWritten && queueDone;
        if (!queueDone || (!failed.logWrites.empty() && outcome.logAttemptsLeft > 1)) {
            failed.SMSQID = outcome.SMSQID;
            failed.logAttemptsLeft = queueDone ? outcome.logAttemptsLeft - 1 : outcome.logAttemptsLeft;
            left.push_back(std::move(failed));
        } else {
            for (const LogWrite& write : failed.logWrites)
                ReportGivenUpLogWrite(outcome.SMSQID, write);
        }
    }
    for (ItemOutcome& outcome : pending_)
        left.push_back(std::move(outcome));
    pending_ = std::move(left);
    // Held back from the scans: what is not written yet, here or with the writer.
    heldItems_.clear();
    for (const ItemOutcome& outcome : pending_)
        heldItems_.insert(outcome.SMSQID);
    if (writer_)
        for (const QString& id : writer_->Items())
            heldItems_.insert(id);
    lastFlushFailed_ = !allWritten;
    if (lastFlushFailed_ && xmlGate_)
        xmlGate_->GiveUpRest();
    return allWritten;
}

void SMSOutbound::CommitBesideSends()
{
    if (!writer_)
        writer_ = std::make_unique<OutcomeWriter>(options_.dataHandlers, [this] {
            QMetaObject::invokeMethod(this, [this] { SettleWrittenGroup(false); }, Qt::QueuedConnection);
        });
    if (!writer_->Busy() && !pending_.empty() && !lastFlushFailed_) {
        std::deque<ItemOutcome> group = std::move(pending_);
        pending_.clear();
        writer_->Start(std::move(group));
    }
    PaceSends();
}

void SMSOutbound::SettleWrittenGroup(bool wait)
{
    std::deque<ItemOutcome> group;
    GroupCommit result;
    if (!writer_ || !writer_->Take(group, result, wait))
        return;
    SettleGroup(group, result);
    // What was answered meanwhile goes in the next group.
    if (xmlGate_ && !wait)
        CommitBesideSends();
}

void SMSOutbound::PaceSends()
{
    if (!xmlGate_ || xmlGate_->GivenUp())
        return;
    // Answered sends not yet on record stay within the posts allowed open:
    // a kill repeats no more than those and the posts on the wire.
    const size_t unrecorded = pending_.size() + (writer_ ? writer_->Size() : 0);
    if (unrecorded > size_t(qMax(1, options_.xmlRequestsInFlight)))
        xmlGate_->Hold();
    else if (xmlGate_->Held())
        xmlGate_->Open();
}

} // namespace tessel::linkwell
