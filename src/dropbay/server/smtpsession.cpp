#include "dropbay/server/smtpsession.h"

#include "common/text/persecond.h"
#include "drawbox/serverhandler/eventproxy.h"
#include "drawbox/serverhandler/serverhandler.h"
#include "drawbox/serverhandler/streamsocket.h"

#include <QHostInfo>
#include <QPointer>

#include <utility>

namespace tessel {

namespace {

const QString kFailureSource = QStringLiteral("SMTP Session");

// Read once a second, not at every connection.
const QString& LocalHostName()
{
    thread_local modUtils::PerSecond<QString> name([] { return QHostInfo::localHostName(); });
    return name.Now();
}

} // namespace

SmtpSession::SmtpSession(QObject* parent)
    : LineSession(kTicksAllowed, parent)
{
}

SmtpSession::~SmtpSession() = default;

void SmtpSession::AcceptConnection(StreamSocket* Request, const QString& RemoteHostIP)
{
    Busy busy(*this);
    try {
        if (Logs(7))
            Log(7, QStringLiteral("SMTP server socket %1 created").arg(Index));
        AttachSocket(Request);
        clientAddress_ = RemoteHostIP;
        SmtpDialogue::Settings settings;
        settings.LocalHostName = LocalHostName();
        settings.MyDomain = MyDomain;
        settings.AuthDomain = AuthDomain;
        settings.ClientAddress = RemoteHostIP;
        SmtpDialogue::Connection& connection = *this;
        dialogue_ = std::make_unique<SmtpDialogue>(connection, settings);
        if (Logs(7))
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
    if (Logs(7))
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
    if (IsPumping() || (dialogue_ && dialogue_->AwaitsStore())) {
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
    // Input after a message waits for its answer: a pipelining client reads
    // the replies in order.
    return dialogue_ != nullptr && !dialogue_->AwaitsStore();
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
    return !dialogue_->AwaitsStore();
}

void SmtpSession::OnPumped()
{
    if (timeUpPending_ && !dialogue_->AwaitsStore())
        HandleTimeUp();
}

void SmtpSession::Reply(const QString& Text)
{
    if (IsClosing() || IsReleased() || HasEnded())
        return;
    if (const qsizetype sent = std::exchange(replySent_, 0); sent > 0 && Socket()) {
        // The store's thread sent the reply, or its first part.
        const QByteArray line = LineBytes(Text);
        if (sent >= line.size() || Socket()->write(QByteArrayView(line).sliced(sent)))
            return;
    } else if (SendLine(Text)) {
        return;
    }
    Log(5, QStringLiteral("Connection lost, terminating socket %1").arg(Index));
    SetClosing();
    EndSession();
}

void SmtpSession::WriteLog(qint32 MessageType, const QString& Message)
{
    Log(MessageType, Message);
}

bool SmtpSession::Logs(qint32 MessageType) const
{
    return frmServer::Logs(MessageType);
}

SmtpDialogue::Connection::Outcome SmtpSession::HandOver(const QString& FromAddress, const QString& ToAddress,
                                                       const QString& MsgData)
{
    if (!Proxy)
        return Outcome::NotStored;
    bool safeStored = false;
    const quint64 handOver = ++handOvers_;
    StoreAnswer later;
    later.Answer = [session = QPointer<SmtpSession>(this), handOver](bool stored) {
        if (session)
            session->OnStoreAnswered(handOver, stored);
    };
    if (Socket() && !HasUnreadInput()) {
        // Nothing else is written until the answer: the "250" may leave from
        // the store's thread, and the client goes on without waiting for this
        // one. A client that sent more needs this thread to answer that.
        static const QByteArray stored = LineBytes(SmtpDialogue::StoredReply());
        later.ReplyStored = [outlet = Socket()->OpenOutlet()] { return outlet->Send(stored) == stored.size(); };
    }
    handingOver_ = true;
    answeredEarly_.reset();
    const bool deferred =
        Proxy->ProxMessageReceived(clientAddress_, FromAddress, ToAddress, MsgData, MsgData, safeStored, later);
    handingOver_ = false;
    if (deferred && !answeredEarly_)
        return Outcome::Pending;
    if (deferred)
        safeStored = *answeredEarly_;
    return safeStored ? Outcome::Stored : Outcome::NotStored;
}

void SmtpSession::OnStoreAnswered(quint64 handOver, bool stored)
{
    // An answer for a client that has gone, or one already given, has no one
    // to reach.
    if (handOver != handOvers_)
        return;
    const qsizetype sent = Socket() ? Socket()->TakeOutlet() : 0;
    if (handingOver_) {
        // Answered before the hand-over returned.
        answeredEarly_ = stored;
        return;
    }
    if (!dialogue_ || !dialogue_->AwaitsStore() || IsReleased() || HasEnded())
        return;
    Busy busy(*this);
    replySent_ = sent;
    dialogue_->StoreAnswered(stored);
    replySent_ = 0;
    if (timeUpPending_) {
        HandleTimeUp();
        return;
    }
    // What the client sent meanwhile is read now.
    Pump();
}

} // namespace tessel
