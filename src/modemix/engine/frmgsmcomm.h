#pragma once

#include "modemix/codec/messageprep.h"
#include "modemix/codec/splitpairs.h"
#include "modemix/engine/devicestate.h"
#include "modemix/engine/pendingmessage.h"
#include "modemix/engine/receivedmessage.h"
#include "modemix/engine/replyscan.h"
#include "modemix/engine/storeretry.h"
#include "modemix/settings/globaldvcsettings.h"
#include "modemix/settings/gsmdevicesettings.h"

#include <QObject>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace tessel::modemix {

class GSMCommEvents;
class LocalNumberTest;
class ModemClock;
class OfferAnswers;
class PDUDecoder;
class PDUEncoder;
class PrefixSource;
class SerialPort;

// The AT command engine of one modem: its serial port, its three timers and
// everything that goes over the line. It lives on the device's worker
// thread, and every wait inside it runs that thread's events, so that its
// timers, its port's line events and calls from the manager are served while
// a command waits for its reply. The command lock, the state flags and the
// activity flags keep these nested runs apart.
class frmGSMComm : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Makes the engine's serial port; by default a termios port over the
        // port map of the settings.
        std::function<std::unique_ptr<SerialPort>()> portFactory;
        // The clock of every wait and timer; real time by default.
        std::shared_ptr<const ModemClock> clock;
        // Where the local-number test reads the number prefixes from.
        std::function<std::unique_ptr<PrefixSource>()> prefixSource;
    };

    explicit frmGSMComm(Options options = {}, QObject* parent = nullptr);
    ~frmGSMComm() override;

    void SetEventSink(GSMCommEvents* sink) { events_ = sink; }

    // Public values of the engine.
    GSMDeviceSettings& oMySettings() { return *mySettings_; }
    GlobalDvcSettings& oGlobalSettings() { return *globalSettings_; }
    qint16 TimeOut() const { return iTimeOut; }
    void SetTimeOut(qint16 v) { iTimeOut = v; }
    quint8 DeviceState() const { return bDEVICESTATE; }
    void SetDeviceState(quint8 v) { bDEVICESTATE = v; }
    bool ShutdownNow() const { return bShutdown; }
    // While a shutdown waits for the engine's idle point, the commands up
    // to it still go to the modem.
    void SetShutdownNow(bool v)
    {
        if (!shutdownAsked_)
            bShutdown = v;
    }
    qint16 MyIndex() const { return iMyIndex; }
    void SetMyIndex(qint16 v) { iMyIndex = v; }

    // Public operations.
    bool OpenPort();
    bool Init();
    bool GetDeviceInfo(QString& Manufacturer, QString& Model, QString& Revision, QString& SerialNo);
    void StartStateCheck();
    // Called while a command or a step of the engine runs (from a call
    // served inside its wait), it returns at once and the shutdown is done
    // at the engine's next idle point.
    bool Shutdown();
    bool ShutdownComms();

    // Sending (frmgsmcomm_send.cpp): takes one message into the send slot.
    qint16 QueueMessage(QString& QueueID, QString& MessageID, QString& Content, QString ToAddress,
                        QString Message, QString& SeqNum);
    // Receiving (frmgsmcomm_receive.cpp, frmgsmcomm_store.cpp).
    bool StartListening();
    bool StopListening();
    bool ListMessages();

    // Complete new-message notices taken out of the input, oldest first,
    // waiting for the receive side.
    const QStringList& NewMessageReports() const { return newMessageReports_; }

private:
    friend class GSMCommTestAccess;

    // transport (frmgsmcomm_transport.cpp)
    QString SendATCommand(const QString& command, QString expected, const QString& tag, bool final);
    void ProcessBuffer(bool flush, bool acceptAny);
    // The answer still owed for the command last written (a send's prompt
    // after a late answer of the send before), writing nothing.
    QString AwaitFurtherAnswer(const QString& expected);
    void TakeReply(const QString& reply, bool textBodies);
    void TakeQuietReply(const QString& reply, bool textBodies);
    void NoteUnsolicited(const QString& line);
    void TakeUnsolicitedLines();
    // The modem is in text mode: message texts follow their headers and are
    // never read as modem lines.
    bool TextBodies() const;
    void NoteEchoAfterInit(const QString& reply);
    // A start-up banner has come while a sent text's answer, or a read's or
    // listing's (readAnswer), is awaited: the banner and what came before it
    // are taken out of the input.
    bool TakeRestartBanner(bool readAnswer);
    void SetUpAgainAfterRestart();
    bool SetUpAgain();
    // upkeep (frmgsmcomm_upkeep.cpp)
    void CheckSetUpKept();
    void AcknowledgeDirectDelivery();
    void SendDueAcknowledgements();
    void DiscardStaleInput();
    // The modem has written nothing for the quiet time of an answer.
    bool InputQuiet() const;
    void ReadPort();
    void LogReceived(const QString& reply);
    void OnBufferTimer();
    // No command, storage walk, send step or state check under way, or a
    // set-up, which a shutdown may cut short.
    bool AtIdlePoint() const;
    void ShutdownIfAsked();

    // port and line supervision (frmgsmcomm_port.cpp)
    void OnComm(int code);
    QString PortSettingsText() const;
    void NoteDeviceLost();
    void TryReopenPort();

    // initialisation (frmgsmcomm_init.cpp)
    void SendEscape();
    bool IsSimBusyAnswer(const QString& reply) const;
    QString SendWhenSimReady(const QString& command, const QString& expected, const QString& tag, bool final);
    bool InitCommand(const QString& command);
    void LogInitFailure(const QString& command, const QString& reply);
    void CheckPIN(bool& outcome);
    QString LateReply(int& attempts);
    void CheckCapabilities(bool& outcome);
    void SetMemoryDefaults(bool setMemories, bool setIndications);
    void SetMemoryConfig(bool& outcome);
    QString MemoryList() const;
    bool MemoriesAreValid() const;
    void SizeMemoryTable(const QString& capacity);

    // The storage's size while a SIM loads (frmgsmcomm_size.cpp).
    // A notice names a location: it is noted for the walk, or kept until
    // the size has been asked again when it lies beyond the known size.
    void NoteStoredNotice(qint16 location, const QString& notice);
    void MarkNotified(qint16 location);
    // In the walk: asks the size again when it is due, then acts on the
    // notices kept for it.
    void ResolveStorageSize();
    // AT+CPMS?: the table grows to the first storage's size.
    void AskStorageSize();
    // Before the start-up walk: false while the size is still unknown, the
    // walk then waiting for it.
    bool StorageSizeKnown();
    void SetSCAddress(bool& outcome);
    void SetPDUCoding();
    void SendUserInit();

    // sending (frmgsmcomm_send.cpp, frmgsmcomm_concat.cpp)
    void OnSendTimer();
    void SendPendingMessage();
    bool ReceiveTurnFirst();
    void PrepareFirstAttempt();
    qint32 ExchangeMessage(const QString& command, const QString& body, bool applySendDelay, QString& scRef);
    void SendConcatenated();
    void LogSendFailure(const QString& command, const QString& reply);
    void FinishPendingMessage(QString reported, const QString& scRef, qint32 status);
    void RaiseMessageStatus(const PendingMessageSlot& pending, const QString& message, const QString& scRef,
                            bool isSegment, qint32 status);
    void ClearPendingMessage();
    void AbandonPendingMessage();
    void FailPendingOnLostPort();

    // A sent text whose network answer did not come in its wait
    // (frmgsmcomm_latesend.cpp): the modem may still be inside that send, so
    // nothing is written to it until the answer has come, for a while
    // longer. An answer that the network took a whole message has it
    // reported sent (the slot's message, when it is that one queued again,
    // is not sent again). SEGMENT: the text was one part of a message.
    void AwaitLateSendAnswer(bool segment);
    // A reply to a command other than a send's text that holds a send's
    // answer ("+CMGS: n"): the modem was still busy with a send begun before.
    bool IsLateSendAnswer(const QString& reply, const QString& tag, bool final) const;
    void NoteLateSendAnswer(const QString& answer, const QString& where);
    // What the modem writes until it falls quiet (the answers of the commands
    // it held behind that send) is dropped.
    void DropUntilQuiet();
    // The slot's message is one a late answer reported sent: it is reported
    // sent again, not sent. True when it was.
    bool FinishIfSentLate();

    // receiving (frmgsmcomm_receive.cpp)
    bool DeliversDirectly() const;
    QString IndicationsCommand() const;
    // A text-mode header showed its text's length.
    void NoteLengthsShown();
    // A direct delivery showed no length: new messages are stored and
    // announced from now on.
    void StoreDeliveriesInstead();
    void ProcessReceived();
    void HandleNewMessageReports();
    void HandleNewMessageReport(const QString& report);
    void ProcessStoredMessages();
    bool RaiseReceivedPDU(const QString& pdu, bool& safeStored);
    void RaiseReceivedText(const QString& address, const QString& scDateTime, const QString& text,
                           std::optional<TextHeaderCoding> coding, bool& safeStored);
    // Nothing when the line holds no PDU, or (unless passUndecoded) one the
    // decoder cannot read.
    std::optional<ReceivedMessage> DecodeReceivedPDU(const QString& pdu, bool passUndecoded = true);
    // coding: what the text's full header names, if it has one; 8-bit data
    // and UCS2 come as hexadecimal octets and are read into their text.
    ReceivedMessage ReceivedText(const QString& address, const QString& scDateTime, const QString& text,
                                 std::optional<TextHeaderCoding> coding = std::nullopt) const;
    // A text-mode answer without the line noise a modem may write into it.
    QString WithoutTextNoise(const QString& reply) const;
    void RaiseReceived(const ReceivedMessage& message, bool& safeStored);

    // Surrogate pairs across parts (frmgsmcomm_pairs.cpp): read is the
    // part's text before it was mended.
    void NotePairEdges(const PartOfMessage& part, const QString& read, ReceivedMessage& message);
    // The stored part gave its half up to a part not yet stored: it waits
    // on the device (bounded), its half safe there across a restart.
    bool HoldsBackForPair(qint16 location, const ReceivedMessage& message);
    void NoteHalvesStored(const QStringList& edges);

    // The window of stored messages offered and not yet answered
    // (frmgsmcomm_offer.cpp).
    bool OfferWindowOpen() const;
    // Offers the notified messages whose turn has come while the window has room.
    void OfferDue();
    void OfferStored(qint16 location, const ReceivedMessage& message);
    void TakeOfferAnswers();
    void ApplyOfferAnswer(quint64 offerId, bool safeStored);
    void ExpireOffers();
    void ForgetOffers();
    qint64 ClockSeconds() const;

    // stored messages (frmgsmcomm_store.cpp)
    // Kept: read and passed on, but left on the device (its end is uncertain).
    enum class ReadOutcome { Confirmed, Unconfirmed, Failed, Kept };
    // TEXTLISTING: the listing came in text mode.
    QString ListStorage(bool& textListing);
    void ParseMessageListing(const QString& Listing, bool textMode);
    void HoldListed(std::optional<qint16> location, const std::optional<ReceivedMessage>& message);
    void DropNoticesOfListedMessages();
    // A text-mode modem without PDU mode whose texts show no length: its
    // storage is read location by location, never listed.
    bool ReadsLocationByLocation() const;
    void ReadEachLocation();
    QList<qint16> StoredLocations();
    QList<qint16> AllLocations() const;
    // Logs once, as an error, when the receiving storage is full.
    void CheckStorageRoom();
    void ApplyReadOutcome(qint16 location, ReadOutcome outcome);
    bool IsStorageLocation(qint16 location) const;
    ReadOutcome ReadStoredMessage(qint16 Location);
    // Nothing when the location could not be read.
    std::optional<ReceivedMessage> ReadStoredContent(qint16 Location);
    // The message of a text-mode read answer.
    ReceivedMessage ReadTextAnswer(const WholeTextAnswer& answer);
    void KeepAnswerNotices(const WholeTextAnswer& answer);
    // A stored status report found at location (its header), as the message
    // that has it removed.
    ReceivedMessage StoredStatusReport(qint16 location, const QString& header);
    // The last read ended in an error report other than an empty location's.
    bool ReadRefused(const QString& reply) const;
    // At the state check: locations that could not be read are read again.
    void ReadUnreadableAgain();
    bool DeleteStoredMessage(qint16 Location);
    bool DeleteDue(qint16 location) const;
    void ProcessOtherStorages();
    bool SelectReadStorage(const QString& storage);

    // answers taken at the modem's quiet (frmgsmcomm_quiet.cpp): one that
    // goes on after a pause has its location read again, not deleted
    void NoteQuietRead(qint16 location);
    // Its location's delete still waits for more of the answer.
    bool QuietReadWatched(qint16 location) const;
    // input: what came after the last such answer, outside any answer, or
    // the whole of a later answer that ends in its own final result.
    // True when it was more of that answer.
    bool CheckQuietAnswerEnded(const QString& input, bool endsInOwnResult = false);
    void NoteAnswerWentOn(qint16 location);
    // A read of a location whose answer went on before waits for a longer quiet.
    void ExpectLongQuietFor(qint16 location) { longQuiet_ = answerWentOn_.contains(location); }
    // Before an offer or a delete: more of the last such answer may have come.
    void WatchForMoreOfAnswer();
    // A read of this location comes right after another's answer taken at
    // the quiet, before the line has been quiet for long: the rest of that
    // answer may still come in this one's wait.
    bool FollowsQuietText(qint16 location) const;
    // Waits, bounded, until the modem has written nothing for the long quiet.
    void WaitForQuietLine();

    // the text-mode format (frmgsmcomm_format.cpp): texts without a length
    // are read in PDU mode where the modem offers it; the character set
    bool ReadsInPdu() const;
    void NoteLengthsMissing(const QString& cause);
    void NoteUncertainText(qint16 location);
    bool UseReadFormat();
    bool RestoreTextFormat();
    void DrainCutReply();
    void SetCharacterSet();

    // state check (frmgsmcomm_state.cpp)
    void OnStateTimer();
    void CheckSignal();
    void CheckBattery();

    // state, timers and logging (frmgsmcomm.cpp)
    bool IsReady() const;
    // Engine work under way: a timer's pass, or a call that runs commands.
    // Every wait inside it runs this thread's events (a command's reply, a
    // relayed event); a timer that fires there re-arms and returns, so that
    // no command is sent and no pass started from inside another's.
    class WorkScope {
    public:
        explicit WorkScope(frmGSMComm& engine) : engine_(engine) { ++engine_.workDepth_; }
        ~WorkScope() { --engine_.workDepth_; }
        WorkScope(const WorkScope&) = delete;
        WorkScope& operator=(const WorkScope&) = delete;

    private:
        frmGSMComm& engine_;
    };
    bool InsideWork() const { return workDepth_ > 0; }
    void SetStateFlag(quint8 bit);
    void ClearStateFlag(quint8 bit);
    void StartBufferCheck();
    void StopBufferCheck();
    void StartStateTimer();
    void StopStateTimer();
    void StartSendTimer();
    void StopSendTimer();
    QString DevicePrefix() const;
    void LogEvent(qint32 level, const QString& message);
    void RaiseLog(qint32 level, const QString& message);
    void ReportError(qint32 level, std::exception_ptr failure);
    void WaitSeconds(int seconds, bool atLeast = false);
    int PumpSliceMs() const;

    Options options_;
    GSMCommEvents* events_ = nullptr;

    std::unique_ptr<GSMDeviceSettings> mySettings_;
    std::unique_ptr<GlobalDvcSettings> globalSettings_;
    std::unique_ptr<SerialPort> oSerialComm;
    std::unique_ptr<PDUEncoder> encoder_;
    std::unique_ptr<PDUDecoder> decoder_;
    // Halves of a surrogate pair that a UCS2 message's parts split.
    SplitPairMender splitPairs_;
    // Edges whose whole character the host has stored, oldest first, and
    // since when (clock seconds) each held-back part has waited.
    QSet<QString> pairEdgesStored_;
    QStringList pairEdgeOrder_;
    QHash<qint16, qint64> pairHeldSince_;
    QTimer* tmrChkBuffer = nullptr;
    QTimer* tmrStateCheck = nullptr;
    QTimer* tmrSendMessage = nullptr;
    QTimer* idleShutdownTimer_ = nullptr;
    bool shutdownAsked_ = false;

    qint16 iTimeOut = 0;
    quint8 bDEVICESTATE = 0;
    bool bShutdown = false;
    qint16 iMyIndex = 0;
    QString PendingCommand;
    QString ReplyText;
    QString ExpectedReply;
    // The command whose reply is awaited, and the error report that ended the last reply.
    QString currentCommand_;
    QString lastErrorReport_;
    // The modem restarted (a banner, or a set-up it forgot): it is set up again.
    bool restartSeen_ = false;
    // ATE0 was answered in this set-up, and the modem went on echoing all
    // the same: its echo then tells nothing of a restart.
    bool echoOffAsked_ = false;
    bool echoKept_ = false;
    // A line that may mean a restart: whether the set-up is still in force
    // is checked, at most once in a while.
    bool restartSuspected_ = false;
    qint64 lastSetUpCheck_ = -1; // clock seconds
    // Directly delivered messages the modem waits to have acknowledged
    // (AT+CNMA), and whether it wants that at all (AT+CSMS? service 1).
    int acksDue_ = 0;
    std::optional<bool> directAcks_;
    // The port's device went away: it is closed, and opened again at the
    // same path every few seconds until it is back.
    bool portGone_ = false;
    qint64 lastReopenTry_ = 0; // clock milliseconds
    bool setUpFailureLogged_ = false;
    // The last command's bytes all reached the port.
    bool lastWriteDone_ = false;
    bool listening_ = false;
    // AT+CMGF=? lists PDU mode; a text-mode modem shows no length for its
    // texts (found at the set-up or in a header); a text-mode device's modem
    // is in PDU mode for a read just now.
    bool pduOffered_ = false;
    bool lengthsMissing_ = false;
    // A text-mode header has shown its text's length: answers are read by
    // it, without waiting for the modem to fall quiet.
    bool lengthsShown_ = false;
    bool deliveriesLengthless_ = false;
    // The modem took neither 8859-1 nor IRA for its texts: a control byte in
    // one may be a letter of its own set, not line noise.
    bool ownCharacterSet_ = false;
    // The receiving storage was found full (logged once until it has room),
    // and new messages came since it was last looked at.
    bool storageFullLogged_ = false;
    bool storageRoomDue_ = false;
    bool pduFormatNow_ = false;
    bool PortReady = false;
    bool Initialising = false;
    bool StateCheckActive = false;
    bool StoreProcessing = false;
    bool Sending = false;
    int workDepth_ = 0;
    std::vector<MemorySlot> MemoryTable;
    // AT+CPMS showed a size of 0 (a SIM still loading): the size is asked
    // again now and then, and the start-up walk waits until it is known.
    // Notices beyond the known size (location and line) wait for the size
    // to be asked again.
    bool storageSizeUnknown_ = false;
    qint64 storageSizeAskedAt_ = -1; // clock seconds
    bool walkMissedSize_ = false;
    QHash<qint16, QString> beyondSize_;
    QString RxBuffer;
    // When bytes last came from the port (clock milliseconds), and whether
    // the reply taken is passed on uncleaned.
    qint64 lastInputAt_ = 0;
    bool replyRaw_ = false;
    QStringList newMessageReports_;

    // Set once a modem initialisation has succeeded: only then are its
    // new-message notices handled.
    bool Initialised = false;
    PendingMessageSlot PendingMessage;
    // The sent text whose network answer did not come in its wait, with its
    // command, until that answer has come or been waited for long enough.
    struct LateSend {
        PendingMessageSlot message;
        QString command;
    };
    std::optional<LateSend> lateSend_;
    // Messages a late answer reported sent (queue and message key), with
    // their references, in case the host queues one again.
    QHash<QString, QString> sentLate_;
    // A command is written again after a late send's answer took its place.
    bool writingAgain_ = false;
    qint16 SendAttempts = 0;
    MessageCoding SendCoding = MessageCoding::None;
    std::unique_ptr<LocalNumberTest> localNumbers_;
    StoreRetryPlan storeRetry_;
    // Messages notified in a storage other than the first one.
    struct OtherStorageMessage {
        QString storage;
        qint16 location = 0;
        qint64 dueAt = 0; // clock seconds
        bool confirmed = false;
    };
    QList<OtherStorageMessage> otherStorage_;
    // Locations whose delete failed: when to try again, and whether that was logged.
    QHash<qint16, qint64> deleteRetryAt_;
    QSet<qint16> deleteFailureLogged_;
    // Locations the start-up listing has raised.
    QSet<qint16> listed_;
    // Locations that could not be read (logged once), read again at each state check.
    QSet<qint16> unreadable_;
    // Answers taken at the modem's quiet: when (clock ms), the last one
    // (watched for more of it), and locations whose answer went on while
    // their message was offered.
    QHash<qint16, qint64> quietReadAt_;
    std::optional<qint16> lastQuietRead_;
    QSet<qint16> readAgain_;
    // How often each location's answer went on after it was taken; its
    // reads wait for a longer quiet, and a bounded number of them is made.
    QHash<qint16, int> answerWentOn_;
    // The read under way waits for that longer quiet.
    bool longQuiet_ = false;
    // The line fell quiet for long after the last answer taken at the quiet.
    bool quietLineSeen_ = false;
    qint16 StateTicks = 0;

    // Stored messages offered to the host, by offer: where each is and since
    // when (clock seconds; location -1 for none). A location is deleted only
    // after the answer to its own offer said stored.
    struct Offer {
        qint16 location = -1;
        qint64 since = 0;
        bool keep = false; // its text may be cut short: never deleted
        QStringList halvesTaken; // pair edges whose whole character it carries
    };
    QHash<quint64, Offer> offers_;
    quint64 nextOfferId_ = 1;
    std::shared_ptr<OfferAnswers> offerAnswers_;
    // Messages the listing read, kept until their location's turn to be offered.
    QHash<qint16, ReceivedMessage> listedContent_;
    // Answers came in: the storage walk runs again soon.
    bool receiveDue_ = false;
    // Since when a send has waited for the storage walk's turn (-1: none waits).
    qint64 sendYieldSince_ = -1;
    // A message was queued while a send step ran (typically from the previous
    // message's status): the next step starts when this one ends.
    bool queuedDuringStep_ = false;
};

} // namespace tessel::modemix
