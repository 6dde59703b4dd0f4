#include "dropbay/server/smtpsession.h"

#include "drawbox/serverhandler/eventproxy.h"
#include "drawbox/serverhandler/serverhandler.h"

#include <QHostInfo>
#include <QTcpSocket>

namespace tessel {

namespace {

const QString kFailureSource = QStringLiteral("SMTP Session");

} // namespace

SmtpSession::SmtpSession(QObject* parent)
    : LineSession(kTicksAllowed, parent)
{
}

SmtpSession::~SmtpSession() = default;

void SmtpSession::AcceptConnection(QTcpSocket* Request, const QString& RemoteHostIP)
{
    Busy busy(*this);
    try {
        Log(7, QStringLiteral("SMTP server socket %1 created").arg(Index));
        AttachSocket(Request);
        clientAddress_ = RemoteHostIP;
        SmtpDialogue::Settings settings;
        settings.LocalHostName = QHostInfo::localHostName();
        settings.MyDomain = MyDomain;
        settings.AuthDomain = AuthDomain;
        settings.ClientAddress = RemoteHostIP;
        SmtpDialogue::Connection& connection = *this;
        dialogue_ = std::make_unique<SmtpDialogue>(connection, settings);
        Log(7, RemoteHostIP + QStringLiteral(" Connected"));
        dialogue_->Greet();
        if (!HasEnded())
            StartConnectionTimer();
    } catch (const std::exception& error) {
        Log(7, FailureText(error, kFailureSource));
    }
    PumpEarlyInput();
}

void SmtpSession::Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    Log(7, QStringLiteral("SMTP server socket %1 destroyed").arg(Index));
}

void SmtpSession::OnClientClosed()
{
    // What arrived before the close is still handled: a complete message is
    // a complete message.
    if (!IsPumping())
        Pump();
    EndSession();
}

void SmtpSession::Finish()
{
    EndSession();
}

void SmtpSession::OnTimeUp()
{
    if (IsPumping()) {
        // The host is still answering for a message; its reply goes first.
        timeUpPending_ = true;
        return;
    }
    HandleTimeUp();
}

void SmtpSession::HandleTimeUp()
{
    timeUpPending_ = false;
    if (!dialogue_ || IsClosing() || IsReleased())
        return;
    dialogue_->TimeUp();
    CloseWhenDone();
}

bool SmtpSession::CanPump() const
{
    return dialogue_ != nullptr;
}

qsizetype SmtpSession::LineLimit() const
{
    return dialogue_->LineLimit();
}

bool SmtpSession::HandleLine(const LineReader::Line& line)
{
    try {
        dialogue_->HandleLine(line);
    } catch (const std::exception& error) {
        Log(7, FailureText(error, kFailureSource));
        dialogue_->InternalError();
    }
    if (dialogue_->CurrentState() == SmtpDialogue::Closing)
        CloseWhenDone();
    return true;
}

void SmtpSession::OnPumped()
{
    if (timeUpPending_)
        HandleTimeUp();
}

void SmtpSession::Reply(const QString& Text)
{
    if (IsClosing() || IsReleased() || HasEnded())
        return;
    if (!SendLine(Text)) {
        Log(5, QStringLiteral("Connection lost, terminating socket %1").arg(Index));
        SetClosing();
        EndSession();
    }
}

void SmtpSession::WriteLog(qint32 MessageType, const QString& Message)
{
    Log(MessageType, Message);
}

bool SmtpSession::HandOver(const QString& FromAddress, const QString& ToAddress, const QString& MsgData)
{
    if (!Proxy)
        return false;
    if (Socket() && !Socket()->peerAddress().isNull())
        clientAddress_ = ServerHandler::ClientAddressText(Socket()->peerAddress());
    bool safeStored = false;
    Proxy->ProxMessageReceived(clientAddress_, FromAddress, ToAddress, MsgData, MsgData, safeStored);
    return safeStored;
}

} // namespace tessel
