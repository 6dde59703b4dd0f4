#pragma once

#include "modemsim/atcommand.h"
#include "modemsim/atreply.h"
#include "modemsim/messagestore.h"
#include "modemsim/storedmessage.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace tessel::modemsim {

// One write of the modem, made delayMs after the write before it.
struct OutputChunk {
    QByteArray bytes;
    int delayMs = 0;
};

struct Identity {
    QByteArray manufacturer = "TESSELSIM";
    QByteArray model = "GSM Modem Simulator";
    QByteArray revision = "1.0";
    QByteArray serial = "356938035643809";
};

// A scripted answer for command lines that match a pattern. The pattern is the
// whole command line (any case), or a prefix when it ends with '*'.
struct Rule {
    enum class Action {
        Reply,  // answer `result` (or the `raw` chunks as they stand) instead of the command
        Silent, // answer nothing
        Midway, // run the command, but end its answer with `result` instead of "OK"
        Late,   // run the command, and answer as usual `delayMs` later
        Reboot, // restart instead of answering, and write `result` (a banner) `delayMs` later
    };

    QByteArray pattern;
    Action action = Action::Reply;
    QByteArray result = "ERROR";
    QList<OutputChunk> raw;
    int times = -1; // matches left; -1 for every match
    int after = 0;  // matches answered as usual before the rule applies
    int delayMs = 0; // Late: how long the answer takes

    bool matches(const QByteArray& line) const;
};

// What the modem did with one AT+CMGS exchange.
struct SentMessage {
    enum class Outcome { Accepted, Refused, Cancelled };

    bool textMode = false;
    QByteArray command;        // the AT+CMGS line as received
    QByteArray destination;    // text mode: the number, without quotes
    int typeOfAddress = -1;    // text mode: the number's type, when given
    int declaredLength = -1;   // PDU mode: the length of the command
    QByteArray body;           // the text or PDU, without Ctrl-Z or ESC
    QByteArray text;           // text mode: the body read in the character set then in force, as Latin-1
    Outcome outcome = Outcome::Accepted;
    int reference = -1;        // the +CMGS reference of an accepted message
};

// One unit the modem received.
struct Received {
    enum class Kind {
        Command,   // a line ended by CR (CR and LF not included)
        Body,      // message text ended by Ctrl-Z (not included)
        Cancelled, // message text ended by ESC (not included)
    };
    Kind kind = Kind::Command;
    QByteArray bytes;
};

// The behaviour of a GSM modem as a function of the bytes it receives: no
// port, no thread and no clock of its own (the caller passes the time).
// Script it with the set... and store... calls, feed it the received bytes,
// and take the writes it makes with takeOutput().
class ModemCore {
public:
    enum class SendFailStage { Command, Body };
    // What a text-mode header shows of its text's length: as AT+CSDH asks,
    // never (AT+CSDH=1 is answered OK, but headers stay short), never with
    // AT+CSDH refused, or as asked except in +CMT deliveries.
    enum class TextLengths { AsAsked, OmittedAfterOk, CommandRefused, OmittedInDeliveries };

    ModemCore();

    // --- script -----------------------------------------------------------
    void setIdentity(const Identity& identity) { identity_ = identity; }
    // The SIM asks for this PIN; an empty PIN means the SIM is ready.
    void requirePin(const QByteArray& pin);
    // Until `commands` AT commands have come in and until `ms` have passed,
    // every command is answered with ERROR, or with nothing when `silent`.
    void setLateReady(int commands, qint64 ms, bool silent);
    void setEcho(bool on) { echo_ = on; }
    // ATE0 is answered OK, but the modem goes on echoing every command.
    void setEchoKept(bool kept) { echoKept_ = kept; }
    void setSupportedModes(bool pdu, bool text);
    void setStorage(const QByteArray& name, int capacity) { store_.setStorage(name, capacity); }
    // The storages in use for reading/deleting, writing/sending and receiving.
    bool setMemories(const QList<QByteArray>& names);
    void setServiceCentre(const QByteArray& number);
    void setSignal(int rssi, int ber) { signal_ = {rssi, ber}; }
    void setBattery(int chargerState, int level) { battery_ = {chargerState, level}; }
    void setNextReference(int reference) { nextReference_ = reference % 256; }
    void addRule(const Rule& rule) { rules_.append(rule); }
    void clearRules() { rules_.clear(); }
    // The next `count` sends are refused with `result` (nothing at all when it
    // is empty): at the AT+CMGS line, or after the prompt once the text has come.
    void failNextSends(int count, SendFailStage stage, const QByteArray& result);
    // Replies (not echo, not notices, not raw rule chunks) go out in pieces of
    // `bytes` bytes, `gapMs` apart. 0 bytes writes each reply whole.
    void setSplit(int bytes, int gapMs);
    // Every reply that ends in a result code goes out in one write with
    // `before` in front of it and `after` behind it (unsolicited lines such as
    // "\r\nRING\r\n"), as real modules write their notices.
    void setReplyNotices(const QByteArray& before, const QByteArray& after);
    // Replies and notices end their lines with `lineEnd` instead of CR LF
    // (such as "\r"); message texts keep theirs.
    void setLineEnd(const QByteArray& lineEnd) { lineEnd_ = lineEnd; }
    // The network's answer to a sent text comes `ms` after the text.
    void setSendAnswerDelay(int ms) { sendAnswerDelayMs_ = qMax(0, ms); }
    // The "+CMGS" answer carries `extra` behind the reference, such as
    // ",\"24/01/01,10:00:00+04\"" (time stamp) or ",<ackpdu>" of a phase 2+ modem.
    void setSendAnswerExtra(const QByteArray& extra) { sendAnswerExtra_ = extra; }
    // The next `commands` commands that need the SIM (storage, messages,
    // service centre, PIN query) answer "+CME ERROR: 14", SIM busy, as a SIM
    // still starting up after its PIN does.
    void setSimBusy(int commands) { simBusy_ = qMax(0, commands); }
    // The modem restarts: echo on, text mode and notices off, and it says
    // `banner` (such as "\r\nRDY\r\n").
    void reboot(const QByteArray& banner);
    // The modem takes the next text it is sent and restarts `delayMs` later,
    // before the network's answer: no answer comes, `banner` does. The
    // text counts as sent.
    void rebootAfterNextSend(const QByteArray& banner, int delayMs);
    // A silent modem reads and records, but writes nothing at all.
    void setSilent(bool silent) { silent_ = silent; }

    // --- behaviours of real modules (all off by default) -------------------
    // Numeric result codes (ATV0) from the start and after every reset, until
    // ATV1: information lines end in CR LF with none in front, and the final
    // result is "0\r" for OK, "4\r" for ERROR, "+CMS ERROR: n\r" and the like.
    void setNumericResults(bool on);
    // Written inside every reply that holds information lines, just before
    // its final result code (such as "\r\n+CMTI: \"SM\",3\r\n").
    void setNoticeInsideReply(const QByteArray& bytes) { noticeInside_ = bytes; }
    // The message arrives from the network while the modem writes its next
    // reply that holds information lines (a read's answer, a send's
    // "+CMGS"): it is stored in the receiving storage, and its +CMTI goes
    // inside that reply, just before the final result code, once.
    void receiveInsideNextReply(const StoredMessage& message) { arrivingInside_.append(message); }
    // Written right after the send prompt, in the same write, before the
    // text comes.
    void setNoticeAfterPrompt(const QByteArray& bytes) { noticeAfterPrompt_ = bytes; }
    // Written in front of the send prompt, in the same write (such as a +CMT
    // delivery that came while the command was on its way).
    void setNoticeBeforePrompt(const QByteArray& bytes) { noticeBeforePrompt_ = bytes; }
    // The prompt for message text: "\r\n> " unless set (some modules write
    // "\r\n>" without the blank).
    void setPrompt(const QByteArray& prompt) { prompt_ = prompt; }
    // Phase 2+ message service (AT+CSMS=1) from the start and after every
    // reset: each +CMT delivery must be acknowledged with AT+CNMA within
    // `timeoutMs`; a delivery left unacknowledged turns direct delivery off
    // (+CNMI mt and ds become 0), and no other +CMT comes while one waits.
    // 0 means phase 2 (no acknowledgement), the default.
    void requireAcks(int timeoutMs);
    // AT+CPMS? shows each storage's used count `shortBy` lower than it is,
    // and 0 for the next `zeroQueries` queries (a SIM still loading).
    void setUsedCountQuirk(int shortBy, int zeroQueries);
    // The next `answers` answers to AT+CPMS= and AT+CPMS? show every used
    // count and size as 0, as a SIM still loading does; the storage itself
    // takes and announces messages as usual.
    void setStorageLoading(int answers) { loadingAnswers_ = qMax(0, answers); }
    // AT+CMGD=? answers the whole range of the storage ("(1-30)") instead of
    // the locations in use, as many modules do.
    void setDeleteTestRange(bool whole) { deleteTestRange_ = whole; }
    // AT+CMGD=? lists no location in use ("+CMGD: (),(0-4)") for the next
    // `queries` queries, as a SIM that lags behind its storage does.
    void setEmptyUsedLists(int queries) { emptyUsedLists_ = qMax(0, queries); }
    // Listings with a blank line after each entry, and blanks after each PDU.
    void setListingQuirks(bool blankLines, bool trailingBlanks);
    // Notices follow AT+CNMI as a real modem's do: +CMTI only while its mt
    // is 1 to 3, +CMT only while it is 2 or 3 (off by default: notices are
    // written whenever a test asks).
    void setIndicationsHonoured(bool on) { indicationsHonoured_ = on; }
    void setTextLengths(TextLengths lengths) { textLengths_ = lengths; }
    // The character sets AT+CSCS offers (none: the command is refused) and
    // the one in force from now and after every reset. Texts are given as
    // Latin-1: "GSM" writes and reads them as default-alphabet septets, one a
    // byte ("@" is 0), "IRA" as ASCII ("?" beyond it); any other set leaves
    // their bytes as they are. By default "8859-1", among "GSM", "IRA" and
    // "8859-1".
    void setCharacterSets(const QList<QByteArray>& offered, const QByteArray& initial);
    // No SIM in the modem: the commands that need one answer "+CME ERROR: 10".
    void setSimAbsent(bool absent) { simAbsent_ = absent; }
    // The time now, in the same count as feed() gets it (for acknowledgements).
    void setNow(qint64 nowMs);
    // The modem falls silent once `commands` more AT commands have been answered.
    void goSilentAfter(int commands);

    // --- messages ---------------------------------------------------------
    // Stores a received message in `storage` (empty: the receiving storage);
    // returns its index, or -1 when the storage is full or unknown. With
    // `notify`, the modem writes a +CMTI notice for it.
    int storeMessage(const StoredMessage& message, bool notify, const QByteArray& storage = {});
    // Writes +CMTI notices for the given indexes, all in one write.
    void sendNotices(const QByteArray& storage, const QList<int>& indexes);
    // Delivers a message directly with +CMT; false when the message is not in
    // the form of the current mode.
    bool deliver(const StoredMessage& message);
    // A message arrives from the network and goes where AT+CNMI routes it,
    // as a real modem's does: delivered directly (+CMT) while its mt is 2 or
    // 3, else stored in the receiving storage, with +CMTI while mt is 1.
    // False when it could not be taken (a full storage): the network keeps it.
    bool receive(const StoredMessage& message);
    // Writes bytes as they stand, silent or not.
    void writeRaw(const QByteArray& bytes, int delayMs = 0);

    // --- wire -------------------------------------------------------------
    void feed(const QByteArray& bytes, qint64 nowMs);
    QList<OutputChunk> takeOutput();
    bool hasOutput() const { return !output_.isEmpty() || !echoPending_.isEmpty(); }

    // Called with each received unit ("RX", "RX-BODY", "RX-ESC") and each
    // write ("TX") as it is made.
    void setSink(std::function<void(const QByteArray& tag, const QByteArray& bytes)> sink) { sink_ = std::move(sink); }

    // --- what happened ----------------------------------------------------
    const QByteArray& rawReceived() const { return rawReceived_; }
    const QList<Received>& received() const { return received_; }
    QList<QByteArray> commandLines() const;
    const QList<SentMessage>& sentMessages() const { return sent_; }
    const MessageStore& store() const { return store_; }
    MessageStore& store() { return store_; }
    int commandCount() const { return commandCount_; }
    bool echo() const { return echo_; }
    bool textMode() const { return textMode_; }
    QByteArray characterSet() const { return characterSet_; }
    bool pinReady() const { return pinState_ == PinState::Ready; }
    bool inPrompt() const { return state_ == State::Prompt; }
    bool numericResults() const { return !verbose_; }
    int messageService() const { return service_; }
    // +CMT deliveries acknowledged, left unacknowledged, and not made
    // (direct delivery off, or one still waiting for its acknowledgement).
    int acknowledged() const { return acknowledged_; }
    int missedAcks() const { return missedAcks_; }
    int undelivered() const { return undelivered_; }
    std::array<int, 5> indications() const { return cnmi_; }
    QByteArray serviceCentre() const { return serviceCentre_; }
    QList<QByteArray> memories() const { return {memories_[0], memories_[1], memories_[2]}; }

private:
    enum class State { Command, Prompt };
    enum class PinState { Ready, SimPin, SimPuk };

    struct Signal {
        int rssi = 0;
        int ber = 0;
    };
    struct Battery {
        int chargerState = 0;
        int level = 0;
    };
    struct SendFailure {
        int count = 0;
        SendFailStage stage = SendFailStage::Command;
        QByteArray result;
    };
    struct LateReady {
        int commands = 0;
        qint64 untilMs = 0;
        bool silent = false;
    };

    // framing
    void commandByte(char c);
    void promptByte(char c);
    void lineComplete();
    void submitBody();
    void cancelBody();
    bool quiet() const;
    bool lateReadyActive() const;

    // output
    void echoByte(char c);
    void flushEcho();
    void write(const QByteArray& bytes, int delayMs = 0);
    void reply(const QByteArray& bytes, int delayMs = 0);
    void record(Received::Kind kind, const QByteArray& bytes);

    // commands
    QByteArray execute(const AtCommand& command, const QByteArray& line);
    QByteArray basicCommand(const AtCommand& command);
    QByteArray identityCommand(const AtCommand& command, const QByteArray& value);
    QByteArray pinCommand(const AtCommand& command);
    QByteArray signalCommand(const AtCommand& command);
    QByteArray batteryCommand(const AtCommand& command);
    bool simLocked() const { return pinState_ != PinState::Ready; }
    bool needsSim(const AtCommand& command) const;
    void reset();

    // SMS commands (smscommands.cpp)
    QByteArray smsCommand(const AtCommand& command, const QByteArray& line, bool* handled);
    QByteArray formatCommand(const AtCommand& command);
    QByteArray serviceCommand(const AtCommand& command);
    QByteArray storageCommand(const AtCommand& command);
    QByteArray indicationCommand(const AtCommand& command);
    QByteArray centreCommand(const AtCommand& command);
    QByteArray sendCommand(const AtCommand& command, const QByteArray& line);
    QByteArray listCommand(const AtCommand& command);
    QByteArray readCommand(const AtCommand& command);
    QByteArray deleteCommand(const AtCommand& command);
    QByteArray storageUsage() const;
    QByteArray ackCommand(const AtCommand& command);
    void expireAck();
    QByteArray shapeReply(const QByteArray& reply);
    // A text-form message whose text is held back while its reply is framed;
    // its length stays that of the text.
    StoredMessage shownText(const StoredMessage& message);
    // A text-form message that also has its PDU shows that in PDU mode.
    StoredMessage inMode(const StoredMessage& message) const;
    // The modem's line end in place of CR LF, and the held texts put back.
    QByteArray framed(const QByteArray& bytes);
    QByteArray acceptBody(SentMessage& message);
    QByteArray characterSetCommand(const AtCommand& command);
    // A Latin-1 text as the character set in force writes it, and back.
    QByteArray toCharacterSet(const QByteArray& text) const;
    QByteArray fromCharacterSet(const QByteArray& bytes) const;

    Identity identity_;
    QByteArray pin_;
    PinState pinState_ = PinState::Ready;
    int wrongPins_ = 0;
    bool echo_ = true;
    bool echoKept_ = false;
    bool pduSupported_ = true;
    bool textSupported_ = true;
    bool textMode_ = false;
    std::array<int, 5> cnmi_{};
    QByteArray serviceCentre_;
    Signal signal_{15, 99};
    Battery battery_{0, 80};
    int nextReference_ = 1;
    QByteArray sendAnswerExtra_;
    QList<Rule> rules_;
    SendFailure sendFailure_;
    QByteArray noticesBefore_;
    QByteArray noticesAfter_;
    QByteArray lineEnd_ = "\r\n";
    QList<QByteArray> heldTexts_;
    int sendAnswerDelayMs_ = 0;
    std::optional<std::pair<QByteArray, int>> rebootOnSend_; // banner and delay
    int simBusy_ = 0;
    bool numericProfile_ = false;
    bool verbose_ = true;
    QByteArray noticeInside_;
    QList<StoredMessage> arrivingInside_;
    QByteArray noticeAfterPrompt_;
    QByteArray noticeBeforePrompt_;
    QByteArray prompt_ = promptText();
    int ackTimeoutMs_ = 0;
    int service_ = 0; // AT+CSMS
    bool awaitingAck_ = false;
    qint64 ackDeadline_ = 0;
    int acknowledged_ = 0;
    int missedAcks_ = 0;
    int undelivered_ = 0;
    bool listingBlankLines_ = false;
    bool deleteTestRange_ = false;
    int emptyUsedLists_ = 0;
    int usedShortBy_ = 0;
    int usedZeroQueries_ = 0;
    int loadingAnswers_ = 0;
    bool listingTrailingBlanks_ = false;
    bool simAbsent_ = false;
    bool indicationsHonoured_ = false;
    bool headerDetails_ = false; // AT+CSDH
    TextLengths textLengths_ = TextLengths::AsAsked;
    QList<QByteArray> characterSets_{"GSM", "IRA", "8859-1"};
    QByteArray initialCharacterSet_ = "8859-1";
    QByteArray characterSet_ = "8859-1";
    // Whether text-mode headers show their details and the text's length.
    bool showsDetails() const
    {
        return headerDetails_
               && (textLengths_ == TextLengths::AsAsked || textLengths_ == TextLengths::OmittedInDeliveries);
    }
    int splitBytes_ = 0;
    int splitGapMs_ = 0;
    bool silent_ = false;
    int silentAfter_ = -1;
    LateReady lateReady_;
    MessageStore store_;
    std::array<QByteArray, 3> memories_{"SM", "SM", "SM"};

    State state_ = State::Command;
    QByteArray line_;
    bool lineOverflow_ = false;
    QByteArray body_;
    bool bodyOverflow_ = false;
    SentMessage pendingSend_;
    bool failBody_ = false;
    QByteArray failBodyResult_;
    qint64 now_ = 0;
    int commandCount_ = 0;

    QByteArray echoPending_;
    QList<OutputChunk> output_;
    QByteArray rawReceived_;
    QList<Received> received_;
    QList<SentMessage> sent_;
    std::function<void(const QByteArray&, const QByteArray&)> sink_;
};

} // namespace tessel::modemsim
