#include "drawbox/pop3/pop3session.h"

#include "common/crypto/cryptosettings.h"
#include "common/text/utils.h"
#include "drawbox/pop3/sessionledger.h"
#include "drawbox/serverhandler/serverhandler.h"
#include "drawbox/serverhandler/streamsocket.h"
#include "platform/text/windows1252.h"
#include <QCoreApplication>
#include <QHostInfo>

#include <utility>

namespace tessel {

namespace {

const QString kFailureSource = QStringLiteral("POP3 Session");

} // namespace

Pop3Session::Pop3Session(MailDropStoreFactory storeFactory, std::shared_ptr<SessionLedger> ledger, QObject* parent)
    : LineSession(kTicksAllowed, parent), storeFactory_(std::move(storeFactory)), ledger_(std::move(ledger))
{
    pause_.setSingleShot(true);
    pause_.setInterval(kFailedLoginPause);
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, [this] {
        Busy busy(*this);
        EndPause();
    });
}

Pop3Session::~Pop3Session() = default;

void Pop3Session::AcceptConnection(StreamSocket* Request, const QString& RemoteHostIP)
{
    Busy busy(*this);
    QString hostName = QHostInfo::localHostName();
    if (!MyDomain.isEmpty())
        hostName += QLatin1Char('.') + MyDomain;
    Log(7, QStringLiteral("POP3 server socket %1 created").arg(Index));
    AttachSocket(Request);
    // A client's ordinary close is not an error; it ends the session through
    // the close event, after what it sent has been handled.
    connect(Request, &StreamSocket::errorOccurred, this, [this](int error) {
        if (IsReleased() || HasEnded() || !Socket())
            return;
        Busy busy(*this);
        Log(7, QStringLiteral("Socket %1 Error: %2. %3").arg(Index).arg(error).arg(Socket()->errorString()));
        Finish();
    });
    try {
        Pop3Dialogue::Settings settings;
        settings.HostName = hostName;
        settings.ForceDelete = ForceDelete;
        settings.SessionID = modUtils::CreateGUIDString();
        settings.ClientAddress = RemoteHostIP;
        settings.Salt = cryptosettings::PasswordSalt();
        settings.EarlierSalt = cryptosettings::BuiltInPasswordSalt();
        settings.Ledger = ledger_.get();
        store_ = storeFactory_ ? storeFactory_() : DataHandlerMailDropStore::Create();
        connect(store_.get(), &MailDropStore::EventLog, this,
                [this](qint32 MessageType, const QString& Message) { Log(MessageType, Message); });
        Pop3Dialogue::Connection& connection = *this;
        dialogue_ = std::make_unique<Pop3Dialogue>(connection, *store_, settings);
        Log(7, RemoteHostIP + QStringLiteral(" Connected"));
        dialogue_->Greet();
        StartConnectionTimer();
    } catch (const std::exception& error) {
        SendLine(QStringLiteral("-ERR Internal server error occured. Closing transmission channel"));
        Log(7, FailureText(error, kFailureSource));
        dialogue_.reset();
        CloseWhenDone();
        return;
    }
    PumpEarlyInput();
}

void Pop3Session::Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    // Unloaded by a stopping server, the session still gives back what it
    // holds: nothing stays locked to a session that no longer exists.
    ReleaseItems();
    Log(7, QStringLiteral("POP3 server socket %1 destroyed").arg(Index));
}

void Pop3Session::ReleaseItems()
{
    if (dialogue_ && !dialogue_->QuitReceived())
        dialogue_->ReleaseItems();
}

void Pop3Session::OnClientClosed()
{
    if (!IsClosing()) {
        // Lines that arrived before the close are still handled; a QUIT
        // among them still removes what was marked.
        clientGone_ = true;
        Pump();
    }
    Finish();
}

void Pop3Session::OnTimeUp()
{
    // Closed without a reply, also in the middle of a listing.
    SetClosing();
    Disconnect();
    Finish();
}

bool Pop3Session::CanPump() const
{
    return dialogue_ != nullptr && !pause_.isActive();
}

qsizetype Pop3Session::LineLimit() const
{
    return Pop3Dialogue::kMaxInputLine;
}

bool Pop3Session::HandleLine(const LineReader::Line& line)
{
    try {
        dialogue_->HandleLine(windows1252::toUnicode(line.text));
    } catch (const std::exception& error) {
        if (!IsReleased() && !HasEnded())
            dialogue_->InternalError(error);
    }
    if (pause_.isActive())
        return false; // the rest waits for the paused reply
    if (IsReleased() || HasEnded()) {
        // Ended while the command ran (a lost connection, the server
        // stopping): what the command locked after that goes back too.
        ReleaseItems();
        return false;
    }
    if (dialogue_->CurrentState() == Pop3Dialogue::Closing)
        CloseWhenDone();
    return true;
}

void Pop3Session::Finish()
{
    if (HasEnded() || IsReleased())
        return;
    SetClosing();
    ReleaseItems();
    EndSession();
}

void Pop3Session::Reply(const QString& Text)
{
    if (IsReleased() || HasEnded() || clientGone_)
        return;
    if (!SendLine(Text)) {
        Log(5, QStringLiteral("Connection lost, terminating socket %1").arg(Index));
        Finish();
    }
}

void Pop3Session::WriteLog(qint32 MessageType, const QString& Message)
{
    Log(MessageType, Message);
}

void Pop3Session::ReplyAfterPause(const QString& Text)
{
    // A timer, not a sleep: the other sessions go on meanwhile.
    pausedReply_ = Text;
    pause_.start();
}

void Pop3Session::EndPause()
{
    if (IsReleased() || HasEnded() || !dialogue_)
        return;
    Reply(std::exchange(pausedReply_, QString()));
    if (IsReleased() || HasEnded())
        return;
    if (dialogue_->CurrentState() == Pop3Dialogue::Closing)
        CloseWhenDone();
    else
        Pump();
}

bool Pop3Session::Yield()
{
    if (IsReleased() || HasEnded())
        return false;
    QCoreApplication::processEvents();
    return !IsReleased() && !HasEnded();
}

} // namespace tessel
