// Bringing a modem up: identity, SIM PIN, reset and echo, the user's own
// commands, SMS capabilities and message format, storages, battery probe,
// service centre and the PDU codec.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/engine/atwords.h"
#include "modemix/codec/atreply.h"
#include "modemix/codec/pdudecoder.h"
#include "modemix/codec/pduencoder.h"
#include "modemix/engine/gsmcommevents.h"
#include "modemix/engine/modemclock.h"
#include "common/text/trimcrlf.h"
#include "modemix/settings/commandvalues.h"
#include "modemix/settings/wholenumber.h"

namespace tessel::modemix {

namespace {

// Init runs a fixed chain of AT exchanges and gives up at the first required step that fails.
// Later steps read what earlier ones stored: the manufacturer read first steers the PIN query, the
// default storages and the battery probe, and pduOffered_ from the capability check decides how a
// text-mode modem without lengths is read. Several steps report through a bool reference that
// starts false and turns true only where they succeed. Commands that touch the SIM mostly go
// through SendWhenSimReady, which repeats them while the SIM says it is busy. SetUpAgain runs the
// same chain after a restart, and SizeMemoryTable then carries pending deletions and offers over.
constexpr int kPinTimeOut = 20;
// Waited only after CheckPIN has entered the PIN itself; a SIM that already answers READY goes
// straight on.
constexpr int kPinSettleSeconds = 20;
// How long a SIM that says it is busy or not ready is waited for.
constexpr int kSimReadySeconds = 60;

// OK and ERROR must be the whole line, while the two coded errors match by prefix because a number
// or words follow them, as in "+CME ERROR: 14".
bool IsResultCode(const QString& line)
{
    return line == u"OK" || line == u"ERROR" || line.startsWith(QStringLiteral("+CME ERROR"))
           || line.startsWith(QStringLiteral("+CMS ERROR"));
}

// The value of an identity command: the first line that is neither the
// command's echo nor a result code, so that it is found with echo on or off.
QString IdentityValue(const QString& reply, const QString& command)
{
    // Carriage returns and line feeds both separate lines and empty parts are dropped, so
    // "\r\nACME\r\n\r\nOK\r\n" gives just "ACME" and "OK".
    const QStringList lines = QString(reply).replace(u'\r', u'\n').split(u'\n', Qt::SkipEmptyParts);
    for (const QString& raw : lines) {
        // A late echo of the escape may still lead the reply.
        QString line;
        // Control characters are dropped before the comparison, so an escape character (27) stuck
        // to the front of an echoed "AT+GMI" does not make the echo pass for the value.
        for (QChar c : raw) {
            if (c.unicode() >= 0x20)
                line += c;
        }
        line = line.trimmed();
        if (line.isEmpty() || line.compare(command, Qt::CaseInsensitive) == 0 || IsResultCode(line))
            continue;
        return line;
    }
    // A reply holding nothing but echo and result codes gives an empty value, which Init later
    // treats as an unknown manufacturer or model.
    return {};
}

// The reply without the command's echo: the PIN query runs before the echo
// is switched off, and its "ERROR" must be seen as such.
QString WithoutEcho(const QString& reply, const QString& command)
{
    // Only an echo ended by a carriage return is taken off; any other reply comes back unchanged.
    // With "AT+CPIN?\r\r\nERROR" the command and its return go first, then the leading line ends,
    // leaving "ERROR" for CheckPIN's exact comparison.
    if (!reply.startsWith(command + u'\r', Qt::CaseInsensitive))
        return reply;
    QString rest = reply.mid(command.size() + 1);
    while (rest.startsWith(u'\r') || rest.startsWith(u'\n'))
        rest.remove(0, 1);
    return TrimCRLF(rest);
}

// The reply without the command's echo line, on one line, for a log line.
QString WithoutEchoLine(const QString& reply, const QString& command)
{
    // simplified() turns line ends and runs of blanks into single spaces, so a reply of several
    // lines fits in one log entry.
    QString text = reply;
    if (text.startsWith(command, Qt::CaseInsensitive))
        text = text.mid(command.size());
    return text.simplified();
}

// A user command as it may appear in a log line: a PIN in it is hidden.
QString LoggableCommand(const QString& command)
{
    // "+CPIN=" is six characters long, so left(pin + 6) keeps the command's name and drops the
    // entire rest of the line, later commands on it included: AT+CPIN="1234" is shown as
    // AT+CPIN=****.
    const qsizetype pin = command.indexOf(QStringLiteral("+CPIN="), 0, Qt::CaseInsensitive);
    QString shown = pin < 0 ? command : command.left(pin + 6) + QStringLiteral("****");
    for (QChar& c : shown) {
        if (c.unicode() < 0x20)
            c = u'?';
    }
    return shown;
}

} // namespace

// Must be asked right after the exchange that gave the reply, since it also looks at
// lastErrorReport_, which belongs to the latest failure. A "+CPIN: NOT READY" counts on its own,
// because it comes as a normal answer and not as an error.
bool frmGSMComm::IsSimBusyAnswer(const QString& reply) const
{
    static const QStringList kBusy{QStringLiteral("+CME ERROR: 14"), QStringLiteral("+CMS ERROR: 314"),
                                   QStringLiteral("+CME ERROR: 515"), QStringLiteral("+CMS ERROR: 515"),
                                   QStringLiteral("+CMS ERROR: 512")};
    if (reply.contains(QStringLiteral("+CPIN: NOT READY")))
        return true;
    // A modem set to verbose errors (AT+CMEE=2) names the state in words.
    const bool busyInWords = lastErrorReport_.section(u':', 1).trimmed().compare(u"SIM busy", Qt::CaseInsensitive) == 0;
    // The reply must itself end in ERROR, so a busy code still held in lastErrorReport_ does not
    // turn a successful answer into a busy one.
    return reply.endsWith(QStringLiteral("ERROR")) && (kBusy.contains(lastErrorReport_) || busyInWords);
}

// Sends the same command again, a second apart, until the answer is no longer a busy one, the
// engine shuts down or kSimReadySeconds have passed. The last reply is returned even if it still
// says busy, so callers must check it as they would any other. The limit is tested after each
// exchange: the command goes out at least once, and the whole wait can run over by the length of
// the last exchange. Only commands that may be repeated without harm belong here.
QString frmGSMComm::SendWhenSimReady(const QString& command, const QString& expected, const QString& tag, bool final)
{
    const qint64 start = options_.clock->Now();
    bool told = false;
    for (;;) {
        const QString reply = SendATCommand(command, expected, tag, final);
        if (!IsSimBusyAnswer(reply) || bShutdown || options_.clock->SecondsSince(start) >= kSimReadySeconds)
            return reply;
        // The wait is logged once per call, not on each of up to sixty rounds.
        if (!told) {
            LogEvent(6, QStringLiteral("The SIM is not ready yet (%1); waiting up to %2 seconds for it")
                            .arg(lastErrorReport_.isEmpty() ? QStringLiteral("+CPIN: NOT READY") : lastErrorReport_)
                            .arg(kSimReadySeconds));
            told = true;
        }
        WaitSeconds(1, true);
    }
}

// For steps where only OK will do. The failure is already logged when this returns false, so the
// caller just has to stop.
bool frmGSMComm::InitCommand(const QString& command)
{
    const QString reply = SendWhenSimReady(command, QString(), QString(), false);
    if (IsOK(reply))
        return true;
    LogInitFailure(command, reply);
    return false;
}

// Shows the modem's own error report if there is one, else the reply without its echo, else "no
// answer". Call it before sending anything further, as another command may replace
// lastErrorReport_.
void frmGSMComm::LogInitFailure(const QString& command, const QString& reply)
{
    QString answer = !lastErrorReport_.isEmpty() ? lastErrorReport_ : WithoutEchoLine(reply, command);
    if (answer.isEmpty())
        answer = QStringLiteral("no answer");
    LogEvent(3, QStringLiteral("Initialisation stopped: %1 answered \"%2\"").arg(command, answer.left(80)));
}

// An early return of false leaves Initialising set; only success and the exception path clear it
// here, and SetUpAgain clears it itself after a failure.
bool frmGSMComm::Init()
{
    const WorkScope work(*this);
    try {
        Initialising = true;
        SetStateFlag(dsIdle);
        // A modem set up afresh waits for no acknowledgement, and its
        // message service is asked again when it matters.
        acksDue_ = 0;
        directAcks_.reset();
        // This has to be false again before the AT+CSDH=1 step: NoteLengthsMissing returns at once
        // when it is already set, and would then neither log the cause nor make sure a decoder
        // exists.
        lengthsMissing_ = false;
        lengthsShown_ = false;
        storageFullLogged_ = false;
        pduFormatNow_ = false;
        restartSuspected_ = false;
        echoOffAsked_ = false;
        echoKept_ = false;
        SendEscape();

        QString manufacturer, model, revision, serialNo;
        // The result is not used: values that could not be read stay empty, and the steps that
        // need the manufacturer or model cope with that.
        GetDeviceInfo(manufacturer, model, revision, serialNo);
        mySettings_->SetManufacturer(manufacturer);
        mySettings_->SetModel(model);
        mySettings_->SetRevision(revision);
        mySettings_->SetSerialNo(serialNo);

        bool pinOK = false;
        CheckPIN(pinOK);
        if (!pinOK)
            return false;

        // ATZ comes first because it restores the modem's stored profile, which may switch echo on
        // again and would undo any setting sent before it. That is also why the user's commands,
        // the format and the storages all follow it.
        if (!InitCommand(QStringLiteral("ATZ")) || !InitCommand(QStringLiteral("ATE0")))
            return false;
        echoOffAsked_ = true;

        SendUserInit();

        const bool automatic = globalSettings_->CommsMode() == 0;
        if (automatic && !mySettings_->Manufacturer().isEmpty() && !mySettings_->Model().isEmpty())
            mySettings_->SetDeviceName(mySettings_->Manufacturer() + QStringLiteral(": ") + mySettings_->Model());

        bool capable = false;
        CheckCapabilities(capable);
        if (!capable) {
            RaiseLog(4, QStringLiteral("Incompatible device found on ") + mySettings_->COMPort());
            return false;
        }

        // Mode 0 is PDU and any other value is handled as text. In text mode a refused AT+CSDH=1
        // does not stop the set-up; NoteLengthsMissing picks another way of reading from
        // pduOffered_, so CheckCapabilities must have run before this.
        if (mySettings_->Mode() == 0) {
            if (!InitCommand(QStringLiteral("AT+CMGF=0")))
                return false;
        } else if (!InitCommand(QStringLiteral("AT+CMGF=1"))) {
            RaiseLog(2, QStringLiteral("Device does not support Text mode. Try PDU mode"));
            return false;
        } else {
            // Text-mode headers then give each text's length, by which it is read.
            if (!IsOK(SendATCommand(QStringLiteral("AT+CSDH=1"), QString(), QString(), false)))
                NoteLengthsMissing(QStringLiteral("it refused AT+CSDH=1"));
            SetCharacterSet();
        }

        // In automatic mode the maker's defaults replace the configured storages before
        // SetMemoryConfig sends them.
        if (automatic)
            SetMemoryDefaults(true, true);
        bool memoryOK = false;
        SetMemoryConfig(memoryOK);
        if (!memoryOK)
            return false;

        // Any value other than 0 asks for the probe, and the outcome is written back as 1 or 0. A
        // WAVECOM modem ends at 0 even when it answers OK.
        if (globalSettings_->BatteryLevelCheck() != 0) {
            const QString reply = SendATCommand(QStringLiteral("AT+CBC=?"), QString(), QString(), false);
            if (!IsOK(reply) || mySettings_->Manufacturer().toUpper().contains(QStringLiteral("WAVECOM"))) {
                LogEvent(6, QStringLiteral("Device does not support battery querying"));
                globalSettings_->SetBatteryLevelCheck(0);
            } else {
                globalSettings_->SetBatteryLevelCheck(1);
            }
        } else {
            globalSettings_->SetBatteryLevelCheck(0);
        }

        // scOK is not looked at: a service centre that can be neither set nor read does not stop
        // the set-up.
        bool scOK = false;
        SetSCAddress(scOK);

        // The encoder must exist before SetPDUCoding, which does nothing without one. A text-mode
        // modem gets no encoder here, though NoteLengthsMissing may already have given it a
        // decoder for reading.
        if (mySettings_->Mode() == 0) {
            encoder_ = std::make_unique<PDUEncoder>();
            SetPDUCoding();
            decoder_ = std::make_unique<PDUDecoder>();
        }
        // Started only after the format, storages and codec are in place, since sending depends on
        // them.
        StartSendTimer();
        Initialising = false;
        Initialised = true;
        return true;
    } catch (...) {
        Initialising = false;
        ReportError(3, std::current_exception());
        return false;
    }
}

// restartSeen_ is cleared on entry and once more after success, so a restart noted during the
// set-up itself is not left standing. After a failure it keeps whatever the attempt set.
void frmGSMComm::SetUpAgainAfterRestart()
{
    restartSeen_ = false;
    LogEvent(4, QStringLiteral("The device has restarted; setting it up again"));
    if (!SetUpAgain()) {
        LogEvent(2, QStringLiteral("The device could not be set up again after its restart"));
        return;
    }
    restartSeen_ = false;
}

bool frmGSMComm::SetUpAgain()
{
    // Taken before Init runs, so that notices are switched on again only if they were on before
    // the restart.
    const bool wasListening = listening_;
    if (!Init()) {
        // A first start that fails ends the device; this one is tried again,
        // and the device must not refuse messages and line events meanwhile.
        Initialising = false;
        return false;
    }
    // Messages stored while the notices were off are found by a new listing.
    if (wasListening && StartListening())
        ListMessages();
    return true;
}

// A modem still waiting for the text of a message would take the next command as part of that
// text; the escape character ends such an entry without sending it. The empty command after it
// closes the line, and neither reply is examined.
void frmGSMComm::SendEscape()
{
    SendATCommand(QString(QChar(27)), QString(), kTagEscape, false);
    SendATCommand(QString(), QString(), kTagEscape, true);
}

// A command that fails leaves the caller's string as it was. Only a timeout on the first command,
// AT+GMI, ends the round early, so a silent modem costs one timeout instead of four.
bool frmGSMComm::GetDeviceInfo(QString& Manufacturer, QString& Model, QString& Revision, QString& SerialNo)
{
    const WorkScope work(*this);
    try {
        const struct {
            const char* command;
            QString* value;
        } kIdentity[] = {{"AT+GMI", &Manufacturer}, {"AT+GMM", &Model}, {"AT+GMR", &Revision}, {"AT+GSN", &SerialNo}};
        for (const auto& item : kIdentity) {
            const QString command = QLatin1String(item.command);
            const QString reply = SendATCommand(command, QString(), QString(), false);
            if (IsOK(reply)) {
                *item.value = IdentityValue(reply, command);
            } else if (item.value == &Manufacturer && reply.endsWith(kTimeoutError)) {
                return false;
            }
        }
        return true;
    } catch (...) {
        ReportError(3, std::current_exception());
        return false;
    }
}

// Gives a slow modem one more second and takes whatever has come in, which may be nothing.
// ReplyText is emptied afterwards so the same text is not read twice. Raising attempts is what
// limits CheckPIN to one such wait.
QString frmGSMComm::LateReply(int& attempts)
{
    WaitSeconds(1);
    ProcessBuffer(false, true);
    ++attempts;
    const QString reply = ReplyText;
    LogReceived(reply);
    ReplyText.clear();
    return reply;
}

// Judges one reply per round and goes round again only with a late reply. As attempts starts at 1
// and LateReply raises it, both places that ask for a late reply share a single extra try.
void frmGSMComm::CheckPIN(bool& outcome)
{
    outcome = false;
    const QString query = QStringLiteral("AT+CPIN?");
    QString reply;
    if (mySettings_->Manufacturer().toUpper().contains(QStringLiteral("WAVECOM")))
        reply = WithoutEcho(SendWhenSimReady(query, kCRLF, QString(), false), query) + kCRLF;
    else
        reply = WithoutEcho(SendWhenSimReady(query, QStringLiteral("OK") + kCRLF, QString(), false), query);
    int attempts = 1;
    bool pinEntered = false;

    for (;;) {
        if (reply == kTimeoutError) {
            LogEvent(4, QStringLiteral("PIN status query failed"));
            LogInitFailure(query, reply);
            break;
        }
        if (reply == u"ERROR") {
            // Kept now because the AT+CPIN=? test below may replace lastErrorReport_, while the
            // closing log line must show the answer to the status query.
            const QString pinAnswer = lastErrorReport_.isEmpty() ? reply : lastErrorReport_;
            if (attempts == 1) {
                const QString late = LateReply(attempts);
                if (!late.isEmpty()) {
                    reply = late;
                    continue;
                }
            }
            // Tells two failures apart: a modem that refuses even the test form does not know the
            // command and is incompatible, while one that accepts it probably lacks a usable SIM.
            // Both leave outcome false.
            const QString testCommand = QStringLiteral("AT+CPIN=?");
            const QString test = WithoutEcho(SendATCommand(testCommand, QStringLiteral("OK") + kCRLF, QString(), false),
                                             testCommand);
            if (test == u"ERROR")
                RaiseLog(4, QStringLiteral("Incompatible device found on ") + mySettings_->COMPort());
            else
                LogEvent(3, QStringLiteral("PIN status query failed, please make sure the device has a valid SIM installed"));
            LogEvent(3, QStringLiteral("Initialisation stopped: AT+CPIN? answered \"%1\"").arg(pinAnswer));
            return;
        }

        qint16 start = 0;
        qint16 length = 0;
        const QString state = GetATValue(reply, QStringLiteral("+CPIN"), start, length, 1, false);
        if (state == u"SIM PIN") {
            const QString pin = mySettings_->PIN();
            if (pin.isEmpty()) {
                LogEvent(1, QStringLiteral("Cannot continue. Device requires a PIN number yet none has been "
                                           "configured. Please check your SMS device settings"));
                return;
            }
            // Only digits go into the command: anything else could end it early.
            if (!IsValidPIN(pin)) {
                LogEvent(1, QStringLiteral("Cannot continue. The configured PIN number is not valid, it must be 4 "
                                           "to 8 digits. Please check your SMS device settings"));
                return;
            }
            // The longer timeout is for the PIN entry alone; the former value is put back before
            // the answer is judged, so it holds again on each return below.
            const qint16 kept = iTimeOut;
            iTimeOut = kPinTimeOut;
            const QString answer = SendATCommand(QStringLiteral("AT+CPIN=\"") + pin + u'"', QString(),
                                                 QStringLiteral("+CPIN"), true);
            iTimeOut = kept;
            // The PIN goes out through plain SendATCommand and is not repeated within this call,
            // because a SIM blocks itself after a few wrong entries.
            if (!IsOK(answer)) {
                LogEvent(1, QStringLiteral("Cannot continue. PIN number entry failed"));
                return;
            }
            LogEvent(6, QStringLiteral("PIN entry successful"));
            pinEntered = true;
            break;
        }
        if (state == u"READY")
            break;
        // Covers an empty state as well as one this code cannot answer, such as "SIM PUK". The
        // real state may still be on its way, so a late reply is read once; if that is neither SIM
        // PIN nor READY, the set-up stops.
        if (attempts == 1) {
            reply = LateReply(attempts);
            continue;
        }
        LogEvent(1, QStringLiteral("Cannot continue. Unsupported PIN mode encountered: ") + reply);
        return;
    }

    if (pinEntered) {
        LogEvent(6, QStringLiteral("Waiting %1 seconds for device to initialise").arg(kPinSettleSeconds));
        WaitSeconds(kPinSettleSeconds);
    }
    outcome = true;
}

// Each line of the setting goes out as a command of its own. A refused or withheld one is logged
// and the rest still follow, so a bad user command does not stop the set-up.
void frmGSMComm::SendUserInit()
{
    const QString userInit = mySettings_->UserInit();
    if (userInit.isEmpty())
        return;
    const QStringList pieces = userInit.split(kCRLF);
    for (const QString& piece : pieces) {
        if (piece.isEmpty())
            continue;
        // A piece with a control character in it could end the command and
        // start another; one that restarts the modem would leave the set-up
        // talking to a modem that is not there.
        if (const QString problem = InitLineProblem(piece); !problem.isEmpty() && IsSafeCommandLine(piece)) {
            LogEvent(4, QStringLiteral("User init string '%1' not sent: %2").arg(LoggableCommand(piece), problem));
            continue;
        }
        // The safety test stands first so that || skips the send for an unsafe piece; it is logged
        // as failed, just like one the modem refused.
        if (!IsSafeCommandLine(piece)
            || !IsOK(SendATCommand(piece, QString(), QString(), false)))
            LogEvent(4, QStringLiteral("User init string '") + LoggableCommand(piece) + QStringLiteral("' failed"));
    }
}

void frmGSMComm::CheckCapabilities(bool& outcome)
{
    outcome = false;
    const QString reply = SendATCommand(QStringLiteral("AT+CMGF=?"), QString(), QString(), false);
    if (!IsOK(reply)) {
        LogInitFailure(QStringLiteral("AT+CMGF=?"), reply);
        return;
    }
    qint16 start = 0;
    qint16 length = 0;
    // The answer lists the modes on offer: "+CMGF: (0,1)" contains both digits, while "(1)" leaves
    // pduOffered_ false. Either digit is enough here; whether the configured mode works is found
    // out when Init sends AT+CMGF.
    const QString modes = GetATValue(reply, QStringLiteral("+CMGF"), start, length, 1, false);
    pduOffered_ = modes.contains(u'0');
    if (!modes.contains(u'1') && !modes.contains(u'0')) {
        LogEvent(1, QStringLiteral("GSM device does not support PDU Mode or Text Mode"));
        return;
    }
    // All four must answer OK, and the first that does not ends the check, so DeviceFound is
    // raised only for a modem that passed every test.
    for (const char* test : {"AT+CNMI=?", "AT+CSMS=?", "AT+CMGS=?", "AT+CMGL=?"}) {
        const QString answer = SendATCommand(QLatin1String(test), QString(), QString(), false);
        if (!IsOK(answer)) {
            LogInitFailure(QLatin1String(test), answer);
            return;
        }
    }
    if (events_) {
        events_->DeviceFound(mySettings_->Manufacturer(), mySettings_->Model(), mySettings_->Revision(),
                             mySettings_->SerialNo(), mySettings_->COMPort());
    }
    outcome = true;
}

// The maker must equal one of the two names once in upper case; a longer name that merely contains
// one gets the general defaults. The flags let SetMemoryConfig fall back to default storages
// without touching the indication settings.
void frmGSMComm::SetMemoryDefaults(bool setMemories, bool setIndications)
{
    const QString maker = mySettings_->Manufacturer().toUpper();
    const bool ericsson = maker == u"ERICSSON";
    const bool siemens = maker == u"SIEMENS";
    if (setMemories) {
        if (ericsson || siemens) {
            mySettings_->SetMemory1(QStringLiteral("ME"));
            mySettings_->SetMemory2(QStringLiteral("ME"));
        } else {
            mySettings_->SetMemory1(QStringLiteral("SM"));
            mySettings_->SetMemory2(QString());
        }
        mySettings_->SetMemory3(QString());
    }
    if (setIndications) {
        mySettings_->SetMI(ericsson ? 3 : siemens ? 1 : 2);
        mySettings_->SetMT(1);
        // A stored value the modem refuses must not outlive the defaults.
        mySettings_->SetBFR(siemens ? 1 : 0);
    }
}

QString frmGSMComm::MemoryList() const
{
    // Each storage keeps its place: an empty one before a set one stays
    // empty between the commas, and the list is never sent.
    QStringList list;
    // Names are quoted and trailing empty ones removed: ME, ME and an empty third give "ME","ME",
    // while an empty first before SM gives ,"SM".
    for (const QString& memory : {mySettings_->Memory1(), mySettings_->Memory2(), mySettings_->Memory3()})
        list.append(memory.isEmpty() ? QString() : u'"' + memory + u'"');
    while (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
    return list.join(u',');
}

// Two separate rules: no empty storage before one that is set, and each name that is set must be
// well formed. SetMemoryConfig sends the configured list only if both hold.
bool frmGSMComm::MemoriesAreValid() const
{
    if (EmptyStorageBeforeSet(mySettings_->Memory1(), mySettings_->Memory2(), mySettings_->Memory3()) != 0)
        return false;
    for (const QString& memory : {mySettings_->Memory1(), mySettings_->Memory2(), mySettings_->Memory3()}) {
        if (!memory.isEmpty() && !IsValidStorageName(memory))
            return false;
    }
    return true;
}

void frmGSMComm::SizeMemoryTable(const QString& capacity)
{
    // A capacity that is no number, or a negative one, leaves the present table and its pending
    // entries alone.
    const std::optional<qint16> size = ToInt16(capacity);
    if (!size || *size < 0)
        return;
    // A SIM still loading shows a size of 0: the size is asked again.
    storageSizeUnknown_ = *size == 0;
    storageSizeAskedAt_ = ClockSeconds();
    // One slot more than the capacity, so a location number serves directly as the index: a
    // storage of 20 gets 21 slots, and location 20 is still in range.
    std::vector<MemorySlot> fresh(size_t(*size) + 1);
    // A modem set up again keeps its storage: a message the host has
    // stored is still to be deleted, and one offered still waits for its
    // answer (a host that stored it answers stored after the restart), not
    // offered again.
    const bool sameStorage = fresh.size() == MemoryTable.size();
    // Equal size is the only sign used for the same storage. Just ToDelete and OfferId are carried
    // over; the other fields of a slot start afresh.
    if (sameStorage) {
        for (size_t i = 0; i < fresh.size(); ++i) {
            fresh[i].ToDelete = MemoryTable[i].ToDelete;
            fresh[i].OfferId = MemoryTable[i].OfferId;
        }
    }
    MemoryTable = std::move(fresh);
    answerWentOn_.clear();
    // With the same storage the offers stay open and only the remembered listing is dropped; with
    // another size the old locations mean nothing, so the offers go too.
    if (sameStorage)
        listedContent_.clear();
    else
        ForgetOffers();
}

// Tries the configured storages, then the maker's defaults, and finally keeps what the modem
// already uses. A refusal of both lists is therefore no failure; outcome stays false only when
// AT+CPMS=? or the closing AT+CPMS? gets no usable answer.
void frmGSMComm::SetMemoryConfig(bool& outcome)
{
    outcome = false;
    QString reply = SendWhenSimReady(QStringLiteral("AT+CPMS=?"), QString(), QString(), false);
    if (!IsOK(reply)) {
        LogInitFailure(QStringLiteral("AT+CPMS=?"), reply);
        return;
    }
    qint16 start = 0;
    qint16 length = 0;
    const QString offered = GetATValue(reply, QStringLiteral("+CPMS"), start, length, 1, false);

    // The answer to a set command carries numbers without names, used before total: "+CPMS:
    // 3,20,3,20" gives 20 from field 1. With fewer than two fields the table keeps its size and
    // the set-up still goes on.
    auto sizeFromSetReply = [&](const QString& setReply) {
        const QStringList fields = GetATValue(setReply, QStringLiteral("+CPMS"), start, length, 1, false).split(u',');
        if (fields.size() >= 2)
            SizeMemoryTable(fields.at(1));
    };

    QString list = MemoryList();
    // Storage names that are not plain names never reach the modem; they
    // count as refused.
    if (MemoriesAreValid()) {
        reply = SendWhenSimReady(QStringLiteral("AT+CPMS=") + list, QString(), QString(), false);
        if (IsOK(reply)) {
            sizeFromSetReply(reply);
            outcome = true;
            return;
        }
    }
    if (const int empty = EmptyStorageBeforeSet(mySettings_->Memory1(), mySettings_->Memory2(), mySettings_->Memory3()))
        LogEvent(4, QStringLiteral("Memory configuration (%1) leaves Memory%2 empty before a storage that is set. "
                                   "Trying default memory configuration")
                        .arg(list)
                        .arg(empty));
    else
        LogEvent(4, QStringLiteral("Memory configuration (") + list
                        + QStringLiteral(") was rejected by the device. Trying default memory configuration"));
    // This overwrites the configured storages in the settings, so the log line naming the rejected
    // list has to come before it.
    SetMemoryDefaults(true, false);
    list = MemoryList();
    reply = SendWhenSimReady(QStringLiteral("AT+CPMS=") + list, QString(), QString(), false);
    if (IsOK(reply)) {
        sizeFromSetReply(reply);
        outcome = true;
        return;
    }

    reply = SendWhenSimReady(QStringLiteral("AT+CPMS?"), QString(), QString(), false);
    const QStringList fields = reply.split(u',');
    if (!IsOK(reply) || fields.size() < 3) {
        LogInitFailure(QStringLiteral("AT+CPMS?"), reply);
        LogEvent(3, QStringLiteral("Unable to change or determine memory configuration"));
        return;
    }
    // Here the storage name leads, as in +CPMS: "SM",3,20, so the total is field 2 and not field 1
    // as in the answer to a set command.
    SizeMemoryTable(fields.at(2));
    LogEvent(6, QStringLiteral("Memory configuration (") + list + QStringLiteral(") was rejected by the device"));
    LogEvent(6, QStringLiteral("Supported memory configuration for this device is: (Memory1),(Memory2),(Memory3) = ")
                    + offered);
    LogEvent(6, QStringLiteral("Unable to change memory configuration, leaving device in it's default state"));
    outcome = true;
}

// A configured address that is malformed or refused is logged, and the modem's own is read
// instead. Outcome is true if either way yields an address.
void frmGSMComm::SetSCAddress(bool& outcome)
{
    outcome = false;
    const QString address = mySettings_->SCAddress();
    if (!address.isEmpty()) {
        // Only a plain number goes into the command.
        if (IsValidServiceCentre(address)
            && IsOK(SendWhenSimReady(QStringLiteral("AT+CSCA=\"") + address + u'"', QString(), QString(), false))) {
            LogEvent(6, QStringLiteral("SC address set to: ") + address);
            outcome = true;
            return;
        }
        LogEvent(4, QStringLiteral("Unable to set SC address: ") + address);
    }
    const QString reply = SendWhenSimReady(QStringLiteral("AT+CSCA?"), QStringLiteral("OK"), QString(), false);
    if (!IsOK(reply))
        return;
    qint16 start = 0;
    qint16 length = 0;
    // An answer such as +CSCA: "+1234567",145 has the number first and its type second; with fewer
    // than two fields the setting is left as it is.
    const QStringList fields = GetATValue(reply, QStringLiteral("+CSCA"), start, length, 1, false).split(u',');
    if (fields.size() < 2)
        return;
    // Replaces a configured address that could not be set, so the settings then show what the
    // modem really uses.
    mySettings_->SetSCAddress(StripQuotes(fields.at(0)));
    outcome = true;
}

// Maps the setting to the data coding octet in hex: 00 for the 7-bit GSM alphabet, 04 for 8-bit
// data, 08 for UCS2. Any other value leaves the encoder's own coding in place, and without an
// encoder, as in text mode, nothing happens.
void frmGSMComm::SetPDUCoding()
{
    if (!encoder_)
        return;
    switch (mySettings_->Encoding()) {
    case 0: encoder_->SetDataCoding(QStringLiteral("00")); break;
    case 1: encoder_->SetDataCoding(QStringLiteral("04")); break;
    case 2: encoder_->SetDataCoding(QStringLiteral("08")); break;
    default: break;
    }
}

} // namespace tessel::modemix
