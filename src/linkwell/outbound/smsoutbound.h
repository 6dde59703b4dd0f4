#pragma once

#include "common/data/datahandler.h"
#include "linkwell/outbound/outbounditem.h"
#include "linkwell/outbound/outboundoptions.h"
#include "platform/data/sqldataaccess.h"

#include <QCborArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

namespace tessel {
class Sendrel;
class Telecom_NZ;
class RegLib;
namespace handlink {
class SMSManager;
}
namespace rpc {
class RemoteObject;
}
namespace carrow {
class PostGate;
}
} // namespace tessel

namespace tessel::linkwell {

// The outbound half of the transport service (one per run): reads its
// settings, creates the long-lived connectors (modem driver, phone adaptor),
// polls the outbound queue every G_PollingOut seconds and hands each item to
// one connector, and records each outcome in the queue and the transaction
// log. Runs on the service's one thread.
class SMSOutbound : public QObject {
    Q_OBJECT

public:
    explicit SMSOutbound(OutboundOptions options = {}, QObject* parent = nullptr);
    ~SMSOutbound() override;

    qint16 LoggingMode = 1;
    // Tells a running send to give up; the poll clears it.
    bool AbortSending = false;

    bool GetConfig();
    bool StartService();
    // From then on nothing more is claimed or handed to a connector. Called
    // while a scan waits beneath it, the send under way ends and is recorded
    // first, and the connectors are shut down once the scan has returned
    // (Stopped tells when).
    bool StopService();
    // A stop that StopService left to the base loop (the driver has a text
    // on the modem) is carried out now, waiting for that send: its owner is
    // going. Nothing while a scan runs beneath.
    void FinishStopNow();
    // Halves in this process whose stop has begun and is not over.
    static int StopsUnderWay();
    // Gives back the items left in flight (StartService does it first
    // unless OutboundOptions::releaseAtStart is off); false when the
    // database refused.
    bool ReleaseLeftInFlight();

    // What made the last StartService fail.
    enum class StartFailure { None, Database, Modem, Other };
    StartFailure LastStartFailure() const { return startFailure_; }

    // The long-lived connectors, for the inbound half to share (null when
    // their connector is not enabled).
    rpc::RemoteObject* GSMManager() const { return oConnector1.get(); }
    handlink::SMSManager* SMSManager() const { return oConnector2.get(); }

    // One scan of the outbound queue (the poll timer's work).
    void PollOutQueue();
    // Polls from the event loop at once (the first poll when StartService did not).
    void StartPolling();
    // Another program stored outbound items: a scan at once, from the base
    // loop, while polling. Wake-ups during a scan make one more at most.
    void Wake();

    // The modem driver's MessageStatus, also called by the modem send path
    // for outcomes known at once.
    void MessageStatus(const QString& DateTime, const QString& Device, const QString& QueueID,
                       const QString& MessageID, const QString& ToAddress, const QString& Message,
                       const QString& SeqNum, const QString& SCRef, bool IsSegment, qint32 Status);

    // One tick of the modem check.
    void CheckModemDriver();
    // Asks the driver at once whether it still runs; Connector1Error when
    // the call fails.
    bool CheckModemDriverNow();
    // How long the driver may hold one message: SendTimeOut x RetryCount
    // seconds, as the driver gave them.
    qint64 SendWindowMs() const;

    // Seconds between polls, as GetConfig read it.
    qint32 PollingInterval() const { return G_PollingOut; }
    bool PollTimerActive() const { return pollTimer_.isActive(); }
    bool ModemCheckActive() const { return modxCheckTimer_.isActive(); }
    // Whether a scan of the queue, or the stop that waits for it, is under
    // way (perhaps waiting beneath the caller in a nested loop): the half must
    // not be deleted until it ends.
    bool Scanning() const { return polling_ || stopDue_ || finishingStop_; }
    // Items whose outcome is not yet in the database.
    int PendingOutcomes() const;
    // Writes those outcomes, after a stop too; true when none is left.
    bool RecordPendingOutcomes() { return FlushOutcomes(); }
    // Whether more due items wait beyond the last scan's page.
    bool ScanContinues() const { return scanContinues_; }

signals:
    void EventLog(QString DateTime, qint32 MessageType, QString Source, QString Message);
    // The modem driver's process no longer answers.
    void Connector1Error(qint32 number);
    // A scan found that the service may not claim work (OutboundOptions::
    // mayClaim): nothing was claimed.
    void ClaimsRefused();
    // The stop is over: the connectors are shut down.
    void Stopped();

private:
    // ---- set-up (smsoutbound.cpp) ----
    std::unique_ptr<DataHandler> MakeDataHandler();
    bool ReadCarrierSettings(DataHandler& data, const RegLib& registry);
    // The phone adaptor's back-end from its settings; false, after one line
    // that names the setting, when none is configured.
    bool ChoosePhoneBackend(DataHandler& data);
    int PollIntervalMs() const;
    // How long a woken scan waits for more of what woke it.
    int WokenScanDelayMs() const;
    void StartPollTimer();
    void StopPollTimer();
    void StartModxCheck();
    void StopModxCheck();
    void OnPollTick();
    // The part of StopService that waits for the connectors.
    void FinishStop();
    // Makes the driver's object; a driver left behind by an earlier run that
    // makes none in time is hung: it is ended first, so that nothing it
    // holds goes out beside the new one. Throws ComError.
    std::unique_ptr<rpc::RemoteObject> CreateDriver();
    void OnDriverEvent(const QString& name, QCborArray& args);
    void OnDriverLinkClosed();

    // ---- logging ----
    void Log(qint32 type, const QString& message) { RaiseLog(type, QString(), message); }
    void RaiseLog(qint32 type, const QString& source, const QString& message);
    void RaiseLogAt(const QString& dateTime, qint32 type, const QString& source, const QString& message);
    void LogOutboundError(const std::exception& failure);
    // Raises the log events kept while a batch was open.
    void EndDeferredLogs();

    // ---- poll (outboundpoll.cpp) ----
    void ScanOutQueue();
    // Claims up to `limit` due items of the scan from its current row on, in
    // one commit (with their reply numbers when asked), and appends them to
    // `claimed`; False when the claim could not be written.
    // `takeXmlNumbers`: the reply counters of the XML carrier's recipients
    // are taken in the same commit.
    // `scanBatch`: the scan's transaction, if still open; the claim is tried
    // in it first, and it is ended.
    bool ClaimItems(RecordSet& rows, int limit, bool takeReplyNumbers, bool takeXmlNumbers,
                    std::deque<OutboundItem>& claimed, std::optional<DataBatch>& scanBatch);
    // Claims the due items in the open batch; `got`: those claimed, `taken`:
    // their copies with their reply numbers. Throws when a write fails.
    void ClaimDue(const std::vector<OutboundItem>& due, bool takeReplyNumbers, bool takeXmlNumbers,
                  QSet<QString>& got, std::deque<OutboundItem>& taken);
    // SQLite: a batch whose reads and claim share one transaction, which takes
    // the write lock only with the claim; none on PostgreSQL. Throws ComError.
    void OpenScanBatch(std::optional<DataBatch>& batch);
    bool WantsReplyNumber(const OutboundItem& item) const;
    // Adds the write that gives a claimed item back its status, unless a
    // connector has it.
    void ReleaseClaim(const OutboundItem& item, ItemOutcome& outcome);
    void ReleaseClaims(std::deque<OutboundItem>& items);
    // An item a stop kept from its connector: no attempt counted.
    void LogNotTried(const QString& id, const QString& to);
    void HandleItem(OutboundItem& item, qint16& failCount, ItemOutcome& outcome);
    // Network lookups, kept for the length of one scan, and cost lookups,
    // kept for the second they are for while the tables are unchanged.
    qint16 NetworkOf(const QString& number);
    // The network from the prefixes kept while the lookup tables are unchanged.
    qint16 LookUpNetwork(const QString& number);
    QString CostOf(const QString& number, const QString& transDT);
    void SetRetryStatus(const OutboundItem& item, ItemOutcome& outcome);
    void FinishItem(const OutboundItem& item, qint16 failCount, ItemOutcome& outcome);
    bool FlushOutcomes();
    // Takes a committed group's result: reports, keeps what failed for the
    // next commit, and halts the sends when it failed.
    bool SettleGroup(std::deque<ItemOutcome>& group, struct GroupCommit& result);
    // Hands what is kept to the writer when it is free, and holds back the
    // XML posts while too many answered ones are not on record.
    void CommitBesideSends();
    // Settles the writer's group once it has ended (waiting for it when asked).
    void SettleWrittenGroup(bool wait);
    void PaceSends();
    // An outcome of this pass could not be recorded: nothing more is sent
    // until it is.
    bool SendsHalted() const { return lastFlushFailed_ && !pending_.empty(); }
    void ReportFailedLogWrite(LogWrite& write);
    void ReportGivenUpLogWrite(const QString& SMSQID, const LogWrite& write);
    void ReleaseCarriers();

    // ---- send paths (sendmodem.cpp, sendconnectors.cpp) ----
    // CUT_SHORT: a stop came before the driver took it.
    bool SendViaModx(OutboundItem& item, ItemOutcome& outcome, bool& cutShort);
    // CUT_SHORT: a stop came before the rest were tried, and none tried failed.
    bool SendViaHlnk(OutboundItem& item, ItemOutcome& outcome, bool& cutShort);
    // A send call the driver did not answer in time, and the release of
    // those whose status never came.
    void KeepUnanswered(const OutboundItem& item, ItemOutcome& outcome, const ComError& failure);
    void ReleaseUnanswered();
    // Ends the driver's process: it answered no call in time.
    void EndHungDriver(const ComError& failure);
    // Connector1Error, once, unless a stop ends the driver.
    void ReportDriverLost(qint32 number);
    // The driver is ended while the modem may still send a text of it: the
    // next start in this process says so if the modem is found busy.
    void NoteDriverEndedInSend();
    void ReleaseOthersClaims();
    // Carrier batches (outboundpoll.cpp, sendconnectors.cpp).
    void SendCarrierBatch(std::vector<OutboundItem>& items, qint16& failCount);
    void RouteToCarriers(CarrierWork& work);
    // Sends the batch's XML carrier recipients; `finish` settles each item
    // whose sends are over, as soon as they are.
    void SendXmlBatch(std::vector<CarrierWork>& batch, const std::function<void(CarrierWork&)>& finish);
    // The counters the claim took for the numbers, in their order; none
    // when any number has none.
    static QStringList ClaimedCounters(const OutboundItem& item, const QStringList& numbers);
    // Retry status with one attempt left, for an item some of whose XML
    // carrier recipients may have it already (`unknown`).
    void SetLastTryStatus(const OutboundItem& item, const QStringList& unknown, ItemOutcome& outcome);
    void FinishRouting(OutboundItem& item, const QStringList& invalid, bool sendFailed, qint16 failCount,
                       ItemOutcome& outcome);
    void KeepOutcome(ItemOutcome&& outcome);
    // Keeps a carrier send's outcome and writes it with the group it joins:
    // at once when the group is full, else within carrierFlushMs.
    void KeepCarrierOutcome(ItemOutcome&& outcome);
    // The outcomes kept so far are written within MS at the latest.
    void FlushWithin(int ms);
    bool SendViaMailCarrier(OutboundItem& item, ItemOutcome& outcome);
    // The item's recipients of the carrier's network, as the carrier is given
    // them, and the rest.
    void SplitForCarrier(quint8 bit, const OutboundItem& item, QStringList& targets, QStringList& numbers,
                         QStringList& others);
    // Writes the log entries of a carrier's answer and leaves in the item the
    // recipients still to be served; True when none of the numbers failed.
    bool RecordCarrierResult(const OutboundItem& item, const QStringList& numbers, const QStringList& others,
                             bool result, const QStringList& refused, QString& toAddress, ItemOutcome& outcome);
    bool ConnectCarrier(quint8 bit);
    void DisconnectCarrier(quint8 bit);
    QString ApplyCRLFConversion(const QString& text) const;
    // `taken`: a number taken already, used instead of a new one.
    QString AddReplySeqNum(const QString& source, const QString& targetAddress, QString& text, QString& seqNum,
                           const std::optional<QString>& taken = std::nullopt);
    void PauseSeconds(qint64 seconds);

    // ---- send status (sendstatus.cpp) ----
    void SegmentStatus(const QString& DateTime, const QString& Device, const QString& QueueID,
                       const QString& MessageID, const QString& ToAddress, QString Message, qint32 Status);
    void WholeMessageSent(const QString& DateTime, const QString& Device, const QString& QueueID,
                          const QString& MessageID, const QString& ToAddress);
    void WholeMessageFailed(const QString& DateTime, const QString& QueueID, const QString& MessageID,
                            const QString& ToAddress, const QString& SeqNum, qint32 Status);
    void SendReceipt(const QString& MessageID);
    // Added to the failure line of a send whose outcome the modem could not learn.
    static QString MaySendTwiceNote();
    bool SentReceiptWanted();
    // Keeps a send status's outcome and writes it shortly, in one commit with
    // the others that came meanwhile and whatever else is waiting.
    void RecordStatus(ItemOutcome&& outcome);

    OutboundOptions options_;

    // Settings.
    qint32 VF1_PortOut = 0;
    QString VF1_SMTPSrv;
    QString VF2_XMLSrv;
    QString TC1_XMLSrv;
    QString VF1_SMTPUserName;
    QString VF1_DomainName;
    QString VF2_XMLUserName;
    QString VF2_XMLPassword;
    QString TC1_XMLUserName;
    QString TC1_XMLPassword;
    QString TC1_PartnerID;
    QString TC1_TemplatePath;
    qint32 G_PollingOut = 0;
    bool IncludeSeqNums = false;
    qint16 ConvertCRLFs = 0;
    QString CnvtCRLFTo;
    qint16 SendTimeOut = 20;
    qint16 RetryCount = 3;
    quint8 ConnectedCarriers = 0;

    std::unique_ptr<rpc::RemoteObject> oConnector1;
    std::unique_ptr<handlink::SMSManager> oConnector2;
    // The phone adaptor's back-end, chosen by GetConfig.
    std::shared_ptr<phoneadaptor::AdaptorBackend> phoneBackend_;
    // The setting its library refused, named; empty when none.
    std::function<QString()> phoneRefusal_;
    std::unique_ptr<DataHandler> oQueueHandler;
    // Commits the carrier's outcomes beside its posts; made at its first use.
    std::unique_ptr<class OutcomeWriter> writer_;
    // Puts the outcomes, committed without a flush, on disk soon after.
    std::unique_ptr<class LogFlush> logFlush_;
    // Network and cost lookups over rows kept for one scan.
    class LookupCache* lookupCache_ = nullptr;
    std::unique_ptr<DataHandler> lookups_;
    std::unique_ptr<Telecom_NZ> oConnector4;
    std::unique_ptr<Sendrel> oConnector5;
    std::unique_ptr<RegLib> registry_;

    QTimer pollTimer_;
    QTimer modxCheckTimer_;
    QTimer outcomeFlushTimer_;
    QDeadlineTimer flushDue_; // when outcomeFlushTimer_ fires
    qint16 modxCheckTicks_ = 0;
    // Connector1Error has been raised.
    bool driverLost_ = false;
    // The connectors it was started with: the service's own change at a stop
    // never reroutes what a scan has in hand.
    quint8 mask_ = 0;
    // StopService has run; a scan beneath it still has to return; the
    // connectors are being shut down; they are.
    bool stopping_ = false;
    bool stopDue_ = false;
    bool finishingStop_ = false;
    bool stopped_ = false;
    // Counted in StopsUnderWay.
    bool stopCounted_ = false;
    // Items the modem driver has taken whose send status has not come.
    QSet<QString> withDriver_;
    bool polling_ = false;
    bool flushing_ = false;
    bool lastFlushFailed_ = false;
    // The gate of the XML carrier's posts while a batch of them runs.
    carrow::PostGate* xmlGate_ = nullptr;
    // A wake-up came that no scan has answered yet.
    bool woken_ = false;
    // Where the next scan goes on: after this SMSQID ("0": at the oldest item).
    QString scanAfter_ = QStringLiteral("0");
    // The last scan read a full page and the pass went through it: the next
    // scan comes at once rather than after the poll interval.
    bool scanContinues_ = false;

    // Outcomes not yet written, oldest first, and the items they hold back
    // from the next scans.
    std::deque<ItemOutcome> pending_;
    QSet<QString> heldItems_;
    // Items in flight when the service started, claimed by whoever sent
    // before it: never claimed here, and given back once that one must
    // have stopped (takeoverGraceOver).
    QSet<QString> othersClaims_;
    // Until that grace ends: the items in flight are listed again then,
    // since that one may have claimed more after the first listing; all but
    // those claimed here meanwhile go back.
    bool relistAtGraceEnd_ = false;
    QSet<QString> ownClaimsInGrace_;
    // Items whose send call timed out: the driver may have them. Their
    // claim stays until a send status comes, or until `due`.
    struct Unanswered {
        QString claimedFrom;
        QDeadlineTimer due;
    };
    QHash<QString, Unanswered> unanswered_;
    // Log events raised while a batch is open wait here until it ends.
    bool deferLogs_ = false;
    QList<QStringList> deferredLogs_;
    QHash<QString, qint16> networkCache_;
    // The prefixes as read under the lookup tables' generation prefixesGeneration_.
    std::unique_ptr<class PrefixTable> prefixes_;
    quint64 prefixesGeneration_ = 0;
    // By network, for the second costSecond_ under the lookup tables'
    // generation costGeneration_.
    QHash<qint16, QString> costCache_;
    QString costSecond_;
    quint64 costGeneration_ = 0;
    StartFailure startFailure_ = StartFailure::None;
    // MsgSentReceipt as last read; read again on each scan.
    std::optional<bool> sentReceiptWanted_;
};

} // namespace tessel::linkwell
