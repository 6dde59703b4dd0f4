#include "dropbay/server/smtpsession.h"

#include "drawbox/serverhandler/eventproxy.h"
#include "drawbox/serverhandler/serverhandler.h"
#include "platform/com/comerror.h"

#include <QHostInfo>
#include <QTcpSocket>

namespace tessel {

namespace {

constexpr qint64 kReadChunk = 16384;

QString FailureText(const std::exception& error)
{
    if (const auto* com = dynamic_cast<const ComError*>(&error))
        return QStringLiteral("%1: %2. %3").arg(com->source()).arg(com->number()).arg(com->description());
    return QStringLiteral("SMTP Session: 0. ") + QString::fromLocal8Bit(error.what());
}

} // namespace

SmtpSession::SmtpSession(QObject* parent)
    : frmServer(parent)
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
        Log(7, FailureText(error));
    }
    // A client may have sent before the greeting went out.
    if (!IsReleased() && !HasEnded() && Socket() && Socket()->bytesAvailable() > 0)
        Pump();
}

void SmtpSession::Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    Log(7, QStringLiteral("SMTP server socket %1 destroyed").arg(Index));
}

void SmtpSession::OnDataArrival()
{
    Pump();
}

void SmtpSession::OnClientClosed()
{
    // What arrived before the close is still handled: a complete message is
    // a complete message.
    if (!pumping_)
        Pump();
    EndSession();
}

void SmtpSession::OnConnectionTimer()
{
    if (closing_) {
        // The client does not take the last reply; stop waiting for it.
        if (Socket())
            Socket()->abort();
        EndSession();
        return;
    }
    if (++ticks_ < kTicksAllowed)
        return;
    ticks_ = 0;
    if (pumping_) {
        // The host is still answering for a message; its reply goes first.
        timeUpPending_ = true;
        return;
    }
    HandleTimeUp();
}

void SmtpSession::HandleTimeUp()
{
    timeUpPending_ = false;
    if (!dialogue_ || closing_ || IsReleased())
        return;
    dialogue_->TimeUp();
    CloseWhenDone();
}

void SmtpSession::Pump()
{
    if (pumping_ || !dialogue_)
        return;
    pumping_ = true;
    while (!IsReleased() && !HasEnded() && !closing_) {
        LineReader::Line line;
        if (reader_.Next(line, dialogue_->LineLimit())) {
            try {
                dialogue_->HandleLine(line);
            } catch (const std::exception& error) {
                Log(7, FailureText(error));
                dialogue_->InternalError();
            }
            if (dialogue_->CurrentState() == SmtpDialogue::Closing)
                CloseWhenDone();
            continue;
        }
        QTcpSocket* socket = Socket();
        if (!socket)
            break;
        const QByteArray chunk = socket->read(kReadChunk);
        if (chunk.isEmpty())
            break;
        reader_.Append(chunk);
    }
    pumping_ = false;
    if (timeUpPending_)
        HandleTimeUp();
}

void SmtpSession::CloseWhenDone()
{
    if (closing_ || IsReleased())
        return;
    closing_ = true;
    // Sends what is queued, then closes; the disconnected event ends the session.
    Disconnect();
    if (!Socket() || Socket()->state() == QAbstractSocket::UnconnectedState)
        EndSession();
}

void SmtpSession::Reply(const QString& Text)
{
    if (closing_ || IsReleased() || HasEnded())
        return;
    if (!SendLine(Text)) {
        Log(5, QStringLiteral("Connection lost, terminating socket %1").arg(Index));
        closing_ = true;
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
