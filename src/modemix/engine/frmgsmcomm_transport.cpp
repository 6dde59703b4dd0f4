// The command transport: the command lock, writing a command, waiting for its
// reply, and the receive buffer with its poll.
#include "modemix/engine/frmgsmcomm.h"

#include "common/text/windows1252.h"
#include "modemix/engine/eventpump.h"
#include "modemix/engine/modemclock.h"
#include "common/text/trimcrlf.h"
#include "modemix/engine/unsolicited.h"
#include "modemix/serial/serialport.h"

#include <QTimer>

namespace tessel::modemix {

namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kTimeoutError = QStringLiteral("TIMEOUT ERROR");
const QString kPrompt = QStringLiteral("> ");
const QString kTagEscape = QStringLiteral("ESC");
const QString kTagSend = QStringLiteral("+CMGS");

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
            ExpectedReply = expected;

            const QByteArray bytes = windows1252::fromUnicode(line);
            if (mySettings_->TransmitPacing() == 1) {
                for (char c : bytes)
                    oSerialComm->Write(QByteArray(1, c));
            } else {
                oSerialComm->Write(bytes);
            }

            if (tag == kTagEscape) {
                if (final)
                    WaitSeconds(1, true);
            } else {
                const qint64 start = options_.clock->Now();
                while (ReplyText.isEmpty()) {
                    PumpEvents(PumpSliceMs());
                    if (!PortReady)
                        return {};
                    if (ReplyText.isEmpty())
                        ProcessBuffer(false, false);
                    if (ReplyText.isEmpty() && options_.clock->SecondsSince(start) > iTimeOut)
                        ReplyText = kTimeoutError;
                    if (!PortReady)
                        return {};
                }
                result = TrimCRLF(ReplyText);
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
    if (PortReady && oSerialComm->IsOpen())
        RxBuffer += windows1252::toUnicode(oSerialComm->ReadAll());
}

void frmGSMComm::DiscardStaleInput()
{
    ReadPort();
    ReplyText.clear();
    ExpectedReply.clear();
    if ((bDEVICESTATE & dsCommsLost) != 0) {
        RxBuffer.clear();
        return;
    }
    // The modem's error reports are logged even when no command waits for them.
    while (const std::optional<ErrorReport> report = TakeErrorReport(RxBuffer))
        RaiseLog(4, report->label + report->value);
    // New-message notices are not stale: they go to the receive side, and
    // one still arriving stays.
    const qsizetype held = TakeNewMessageReports(RxBuffer, newMessageReports_);
    RxBuffer = held < 0 ? QString() : RxBuffer.mid(held);
}

void frmGSMComm::ProcessBuffer(bool flush, bool acceptAny)
{
    if (flush) {
        // A notice still arriving is kept; everything else goes.
        const qsizetype held = TakeNewMessageReports(RxBuffer, newMessageReports_);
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

    if (const std::optional<ErrorReport> report = TakeErrorReport(RxBuffer))
        RaiseLog(4, report->label + report->value);
    const qsizetype held = TakeNewMessageReports(RxBuffer, newMessageReports_);

    // Replies are matched on the text before a notice that is still arriving.
    QString avail = held < 0 ? RxBuffer : RxBuffer.left(held);
    const QString rest = held < 0 ? QString() : RxBuffer.mid(held);
    if (ExpectedReply == kPrompt && !avail.isEmpty() && avail.contains(kPrompt)) {
        ReplyText = kPrompt;
        avail.clear();
        ExpectedReply.clear();
    } else if ((!ExpectedReply.isEmpty() && avail.endsWith(ExpectedReply)) || (acceptAny && !avail.isEmpty())) {
        ReplyText = avail;
        avail.clear();
        ExpectedReply.clear();
    } else if (avail.endsWith(QStringLiteral("ERROR") + kCRLF)) {
        ReplyText = avail;
        avail.clear();
    }
    RxBuffer = avail + rest;

    if (IsReady())
        StartBufferCheck();
}

void frmGSMComm::OnBufferTimer()
{
    StopBufferCheck();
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
