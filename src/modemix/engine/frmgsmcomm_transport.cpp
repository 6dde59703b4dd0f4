// The command transport: the command lock, writing a command, waiting for its
// reply, and the receive buffer with its poll.
#include "modemix/engine/frmgsmcomm.h"

#include "modemix/engine/atwords.h"
#include "platform/text/windows1252.h"
#include "modemix/engine/eventpump.h"
#include "modemix/engine/modemclock.h"
#include "common/text/trimcrlf.h"
#include "modemix/engine/replyscan.h"
#include "modemix/engine/unsolicited.h"
#include "modemix/serial/serialport.h"

#include <QTimer>
#include <utility>

namespace tessel::modemix {

namespace {

// How long the modem must stay silent before an answer that ends at its
// last final result code is taken (the engine's milliseconds).
constexpr int kQuietMs = 500;
// The quiet a read waits for once the modem has paused inside that
// location's answer and then gone on.
constexpr int kLongQuietMs = 3000;

// No PIN command reaches the port trace, whatever case it is written in,
// and neither does its echo.
bool IsPinCommand(const QString& command)
{
    return command.contains(QStringLiteral("+CPIN"), Qt::CaseInsensitive);
}

bool EchoesPin(const QString& line)
{
    return line.contains(QStringLiteral("+CPIN="), Qt::CaseInsensitive);
}

} // namespace

QString frmGSMComm::SendATCommand(const QString& command, QString expected, const QString& tag, bool final)
{
    // The command lock: a command of another sequence is refused, except that
    // an escape may always take over.
    if (PendingCommand.isEmpty())
        PendingCommand = tag;
    else if (PendingCommand != tag) {
        if (tag != kTagEscape)
            return {};
        PendingCommand = tag;
    }

    QString result;
    bool replyTaken = false;
    lastWriteDone_ = false;
    // The port went away during the command: the command is given up and the
    // device left idle, to be set up again when its port is back.
    auto abandon = [this] {
        PendingCommand.clear();
        ReplyText.clear();
        ExpectedReply.clear();
        SetStateFlag(dsIdle);
        return QString();
    };
    try {
        const bool sendBody = tag == kTagSend && final;
        if (IsReady() && !(tag != kTagSend && bShutdown) && PortReady) {
            SetStateFlag(dsBusy);

            QString line = command;
            if (!sendBody) {
                if (globalSettings_->COMPortLogging() != 0 && !IsPinCommand(command))
                    RaiseLog(6, mySettings_->COMPort() + QStringLiteral(" [TX] ") + command);
                line += u'\r';
            }
            if (expected.isEmpty() || expected == u"OK")
                expected = QStringLiteral("OK") + kCRLF;

            // The poll stops while the command runs: the wait below polls itself.
            StopBufferCheck();
            // A reply that came while no command waited, or after an earlier
            // command gave up, must not answer this one.
            DiscardStaleInput();
            if (!PortReady)
                return abandon();
            ExpectedReply = expected;
            currentCommand_ = command;

            const QByteArray bytes = windows1252::fromUnicode(line);
            if (mySettings_->TransmitPacing() == 1) {
                for (char c : bytes)
                    oSerialComm->Write(QByteArray(1, c));
            } else {
                oSerialComm->Write(bytes);
            }
            lastWriteDone_ = true;

            if (tag == kTagEscape) {
                if (final)
                    WaitSeconds(1, true);
            } else {
                const qint64 start = options_.clock->Now();
                while (ReplyText.isEmpty()) {
                    PumpEvents(PumpSliceMs());
                    if (!PortReady)
                        return abandon();
                    if (ReplyText.isEmpty())
                        ProcessBuffer(false, false);
                    if (!PortReady)
                        return abandon();
                    // A modem that restarts after taking a text, or while it
                    // reads or lists its storage, never answers.
                    if (ReplyText.isEmpty() && (sendBody || ((tag == u"+CMGR" || tag == u"+CMGL") && Initialised
                                                             && !Initialising))
                        && TakeRestartBanner())
                        ReplyText = kRestartedError;
                    if (ReplyText.isEmpty() && options_.clock->SecondsSince(start) > iTimeOut)
                        ReplyText = kTimeoutError;
                }
                // A reply that holds a text of unknown end is passed on as it came.
                result = std::exchange(replyRaw_, false) ? ReplyText : TrimCRLF(ReplyText);
                replyTaken = true;
                if (result == kTimeoutError)
                    ProcessBuffer(true, false);
                if (globalSettings_->COMPortLogging() != 0) {
                    static const QStringList kQuietTags{QStringLiteral("+CMGL"), QStringLiteral("+CMGR"), kTagSend,
                                                        QStringLiteral("+CPIN")};
                    if (!kQuietTags.contains(PendingCommand))
                        LogReceived(result);
                    else if (PendingCommand == kTagSend && !result.contains(QChar(26)))
                        LogReceived(result);
                }
            }
            ReplyText.clear();
            SetStateFlag(dsIdle);
            StartBufferCheck();
        }
    } catch (...) {
        PendingCommand.clear();
        ReplyText.clear();
        // A write to a device that went away is the loss itself, logged once.
        if (oSerialComm->IsLost())
            NoteDeviceLost();
        else if (!portGone_)
            ReportError(3, std::current_exception());
        SetStateFlag(dsIdle);
        StartBufferCheck();
        return replyTaken ? result : QString();
    }

    // The first step of a two-step sequence keeps the lock for its second.
    if (!(!final && !PendingCommand.isEmpty() && (tag == kTagSend || !bShutdown)))
        PendingCommand.clear();
    return result;
}

void frmGSMComm::ReadPort()
{
    if (!PortReady || !oSerialComm->IsOpen())
        return;
    const QByteArray bytes = oSerialComm->ReadAll();
    if (!bytes.isEmpty())
        lastInputAt_ = options_.clock->Now();
    RxBuffer += windows1252::toUnicode(bytes);
    if (oSerialComm->IsLost())
        NoteDeviceLost();
}

bool frmGSMComm::InputQuiet() const
{
    return options_.clock->Now() - lastInputAt_ >= options_.clock->Scale(longQuiet_ ? kLongQuietMs : kQuietMs);
}

void frmGSMComm::DiscardStaleInput()
{
    ReadPort();
    // A delivered text of unknown length still arriving is let end before a
    // command's answer can mix with it.
    if (TextBodies() && HoldsDeliveryOfUnknownEnd(RxBuffer)) {
        const qint64 start = options_.clock->Now();
        while (!InputQuiet() && PortReady && options_.clock->SecondsSince(start) <= iTimeOut) {
            PumpEvents(PumpSliceMs());
            ReadPort();
        }
    }
    ReplyText.clear();
    ExpectedReply.clear();
    lastErrorReport_.clear();
    if ((bDEVICESTATE & dsCommsLost) != 0) {
        RxBuffer.clear();
        return;
    }
    // The modem's error reports are logged and its notices kept even when no
    // command waits for them; a notice still arriving stays.
    const bool textBodies = TextBodies();
    while (const std::optional<ErrorReport> report = TakeErrorReport(RxBuffer, textBodies))
        RaiseLog(4, report->label + report->value);
    const qsizetype held = TakeNewMessageReports(RxBuffer, newMessageReports_, textBodies, InputQuiet());
    const QString stale = held < 0 ? RxBuffer : RxBuffer.left(held);
    CheckQuietAnswerEnded(stale);
    for (const ModemLine& line : SplitModemLines(stale, textBodies)) {
        const QString text = stale.mid(line.begin, line.end - line.begin);
        if (!line.body && IsUnsolicitedLine(text))
            NoteUnsolicited(text);
    }
    RxBuffer = held < 0 ? QString() : RxBuffer.mid(held);
}

void frmGSMComm::ProcessBuffer(bool flush, bool acceptAny)
{
    if (flush) {
        // A notice still arriving is kept; everything else goes.
        const qsizetype held = TakeNewMessageReports(RxBuffer, newMessageReports_, TextBodies());
        RxBuffer = held < 0 ? QString() : RxBuffer.mid(held);
        return;
    }

    // The receive side's turn: notices taken earlier, then the storage walk.
    ProcessReceived();

    ReadPort();
    if ((bDEVICESTATE & dsCommsLost) != 0)
        RxBuffer.clear();
    if (RxBuffer.isEmpty()) {
        if (IsReady())
            StartBufferCheck();
        return;
    }

    const bool textBodies = TextBodies();
    bool restOfCutReply = false;
    if (ExpectedReply == kPrompt) {
        const std::optional<std::pair<qsizetype, qsizetype>> prompt = FindPrompt(RxBuffer, textBodies);
        const std::optional<qsizetype> refused = FindReplyEnd(RxBuffer, textBodies);
        if (prompt && (!refused || prompt->first < *refused)) {
            TakeReply(RxBuffer.left(prompt->first), textBodies);
            ReplyText = kPrompt;
            // What came after the prompt (a notice, say) is the modem's own
            // and is looked at below, not thrown away.
            RxBuffer.remove(0, prompt->second);
            ExpectedReply.clear();
        } else if (refused) {
            TakeReply(RxBuffer.left(*refused), textBodies);
            RxBuffer.remove(0, *refused);
            ExpectedReply.clear();
        }
    } else if (ExpectedReply == kQuietEnd) {
        // Only an answer that holds a text waits for the quiet: one without
        // (an empty location, an error) is complete at its final result.
        const std::optional<qsizetype> end = FindLastResultEnd(RxBuffer);
        if (end && (InputQuiet() || !HoldsTextHeader(RxBuffer.left(*end)))) {
            TakeQuietReply(RxBuffer.left(*end), textBodies);
            RxBuffer.remove(0, *end);
            ExpectedReply.clear();
        }
    } else if (ExpectedReply == kCRLF && RxBuffer.endsWith(kCRLF)) {
        // A modem that ends this answer without a result code.
        TakeReply(RxBuffer, textBodies);
        RxBuffer.clear();
        ExpectedReply.clear();
    } else if (!ExpectedReply.isEmpty() || acceptAny) {
        const std::optional<qsizetype> end = FindReplyEnd(RxBuffer, textBodies);
        if (end) {
            TakeReply(RxBuffer.left(*end), textBodies);
            // A line of a text without its length may have ended the reply:
            // what follows is its rest, set aside by the reader, not notices.
            restOfCutReply = textBodies && HoldsUncertainText(RxBuffer.left(*end));
            RxBuffer.remove(0, *end);
            ExpectedReply.clear();
        } else if (acceptAny) {
            TakeReply(RxBuffer, textBodies);
            RxBuffer.clear();
        }
    }
    if (ExpectedReply.isEmpty() && !restOfCutReply) {
        // Nothing waits: notices are taken, error reports logged and lines
        // the modem wrote on its own noted (a restart is seen at once); the
        // rest stays for a late reply's reader until the next command. A
        // notice still arriving, a delivered text among them, is not looked
        // into.
        const qsizetype held = TakeNewMessageReports(RxBuffer, newMessageReports_, textBodies, InputQuiet());
        const QString arriving = held < 0 ? QString() : RxBuffer.mid(held);
        RxBuffer.chop(arriving.size());
        if (const std::optional<ErrorReport> report = TakeErrorReport(RxBuffer, textBodies))
            RaiseLog(4, report->label + report->value);
        TakeUnsolicitedLines();
        RxBuffer += arriving;
    }

    if (IsReady())
        StartBufferCheck();
}

bool frmGSMComm::TextBodies() const
{
    return mySettings_->Mode() != 0 && !pduFormatNow_;
}

void frmGSMComm::TakeUnsolicitedLines()
{
    const std::vector<ModemLine> lines = SplitModemLines(RxBuffer, TextBodies());
    if (lines.empty())
        return;
    // The answer of the last command, late, is not the modem's own, and
    // nothing in a message text is.
    const QString commandName = CommandName(currentCommand_);
    QString kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString text = RxBuffer.mid(lines[i].begin, lines[i].end - lines[i].begin);
        if (lines[i].body) {
            kept += RxBuffer.mid(lines[i].begin, lines[i].next - lines[i].begin);
        } else if (IsTwoLineReport(text) && i + 1 < lines.size()) {
            NoteUnsolicited(text);
            ++i;
        } else if (IsUnsolicitedLine(text, commandName)) {
            NoteUnsolicited(text);
        } else {
            kept += RxBuffer.mid(lines[i].begin, lines[i].next - lines[i].begin);
        }
    }
    RxBuffer = kept + RxBuffer.mid(lines.back().next);
}

void frmGSMComm::TakeReply(const QString& reply, bool textBodies)
{
    CleanedReply cleaned = CleanReply(reply, textBodies, CommandName(currentCommand_));
    newMessageReports_.append(cleaned.notices);
    for (const QString& line : std::as_const(cleaned.unsolicited))
        NoteUnsolicited(line);
    if (!cleaned.errorReport.isEmpty()) {
        lastErrorReport_ = cleaned.errorReport;
        // A read of an empty location (invalid memory index) is no fault.
        const bool emptyLocation = CommandName(currentCommand_) == u"+CMGR"
                                   && cleaned.errorReport.simplified() == u"+CMS ERROR: 321";
        const bool cms = cleaned.errorReport.startsWith(QStringLiteral("+CMS"));
        if (!emptyLocation)
            RaiseLog(4, (cms ? QStringLiteral("CMS Error: ") : QStringLiteral("CME Error: "))
                            + cleaned.errorReport.mid(cleaned.errorReport.indexOf(u':') + 1).trimmed());
    }
    NoteEchoAfterInit(reply);
    ReplyText = cleaned.text;
}

void frmGSMComm::TakeQuietReply(const QString& reply, bool textBodies)
{
    // Cleaning would read the lines of a text of unknown end as the modem's
    // own: such a reply goes to its reader whole.
    if (!textBodies || !HoldsUncertainText(reply)) {
        TakeReply(reply, textBodies);
        return;
    }
    NoteEchoAfterInit(reply);
    ReplyText = reply;
    replyRaw_ = true;
}

void frmGSMComm::NoteEchoAfterInit(const QString& reply)
{
    if (currentCommand_.isEmpty() || !currentCommand_.startsWith(u"AT"))
        return;
    const qsizetype end = reply.indexOf(u'\r');
    if (end <= 0 || reply.left(end).compare(currentCommand_, Qt::CaseInsensitive) != 0)
        return;
    if (Initialising) {
        // Some modems answer ATE0 with OK and echo on regardless.
        if (echoOffAsked_ && !echoKept_) {
            echoKept_ = true;
            LogEvent(6, QStringLiteral("The device goes on echoing commands after ATE0; its echo is passed over"));
        }
        return;
    }
    // Echo back after the set-up switched it off may mean the modem started
    // afresh; only a check of the set-up tells, since a modem may also just
    // echo again on its own.
    if (Initialised && !echoKept_)
        restartSuspected_ = true;
}

bool frmGSMComm::TakeRestartBanner()
{
    // A modem that echoes writes the text back first: a line of it is no
    // banner, only what comes after its Ctrl-Z.
    qsizetype from = 0;
    if (echoKept_) {
        from = RxBuffer.indexOf(QChar(26));
        if (from < 0)
            return false;
        ++from;
    }
    for (const ModemLine& line : SplitModemLines(RxBuffer, TextBodies())) {
        const QString text = RxBuffer.mid(line.begin, line.end - line.begin);
        if (line.begin < from || line.body || !IsStartUpBanner(text))
            continue;
        NoteUnsolicited(text);
        RxBuffer.remove(0, line.next);
        return true;
    }
    return false;
}

void frmGSMComm::NoteUnsolicited(const QString& line)
{
    if (IsStartUpBanner(line) && Initialised && !Initialising)
        restartSeen_ = true;
    else if (MayMeanRestart(line) && Initialised && !Initialising)
        restartSuspected_ = true;
    if (globalSettings_->COMPortLogging() != 0)
        RaiseLog(6, mySettings_->COMPort() + QStringLiteral(" [RX] ") + line);
}

void frmGSMComm::OnBufferTimer()
{
    StopBufferCheck();
    if (InsideWork()) {
        // Not from inside another pass's wait: once it has returned.
        tmrChkBuffer->start(options_.clock->Scale(100));
        return;
    }
    const WorkScope work(*this);
    try {
        ProcessBuffer(false, false);
    } catch (...) {
        if (!bShutdown)
            StartBufferCheck();
        ReportError(3, std::current_exception());
    }
}

void frmGSMComm::LogReceived(const QString& reply)
{
    const QStringList pieces = reply.split(kCRLF);
    for (const QString& piece : pieces) {
        if (!piece.isEmpty() && !EchoesPin(piece))
            RaiseLog(6, mySettings_->COMPort() + QStringLiteral(" [RX] ") + piece);
    }
}

} // namespace tessel::modemix
