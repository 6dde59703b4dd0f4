/*
 * Accepts connections for a mail server and runs each one as a session in a numbered slot.
 * StartServer sizes the slots and opens the listener; OnConnectionRequest then checks each
 * client's address, wraps the descriptor in a StreamSocket and passes it to CreateServerInstance.
 * Sessions report back through the shared proxy, whose KillServer signal leads to
 * KillServerInstance with the slot's index. A slot is emptied before its session is told to end,
 * so a second request for the same index finds nothing to do.
 */
#include "drawbox/serverhandler/serverhandler.h"

#include "drawbox/serverhandler/addressfilter.h"
#include "drawbox/serverhandler/eventproxy.h"
#include "drawbox/serverhandler/localhostname.h"
#include "drawbox/serverhandler/streamsocket.h"
#include "drawbox/serverhandler/tcplistener.h"
#include "platform/com/comerror.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QHostInfo>

#include <unistd.h>

namespace tessel {

namespace {

const QString kSource = QStringLiteral("ServerHandler Class");
const QString kErrorSource = QStringLiteral("ServerHandler");

// Sends the one line, then closes; the socket goes once it is closed.
void CloseBusy(StreamSocket* socket, const QString& line)
{
    // Connected first, because flush can send the line and close at once, and the signal would be
    // missed. With the line still queued, disconnectFromHost only marks the socket as closing; the
    // close follows once all of it is sent.
    QObject::connect(socket, &StreamSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(line.toLatin1() + "\r\n");
    socket->disconnectFromHost();
    socket->flush();
}

} // namespace

ServerHandler::ServerHandler(const QString& Protocol, QObject* parent)
    : QObject(parent), protocol_(Protocol), oEProxy_(new EventProxy(this))
{
    connect(oEProxy_, &EventProxy::EventLog, this,
            [this](qint32 type, const QString&, const QString& message) { RaiseLog(type, message); });
    connect(oEProxy_, &EventProxy::KillServer, this, &ServerHandler::KillServerInstance);
    connect(oEProxy_, &EventProxy::MessageReceived, this, &ServerHandler::MessageReceived);
}

ServerHandler::~ServerHandler()
{
    ReleaseAllSessions(false);
    CloseListener();
}

StoreAnswer ServerHandler::DeferStored()
{
    return oEProxy_->DeferStored();
}

void ServerHandler::SetLogFilter(std::function<bool(qint32 MessageType)> filter)
{
    oEProxy_->SetLogFilter(std::move(filter));
}

QString ServerHandler::ClientAddressText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    return address.toString();
}

bool ServerHandler::IsListening() const
{
    return oListener_ && oListener_->isListening();
}

frmServer* ServerHandler::Session(qint16 Index) const
{
    if (Index < 0 || Index >= slots_.size())
        return nullptr;
    return slots_[Index];
}

void ServerHandler::RaiseLog(qint32 MessageType, const QString& Message)
{
    emit EventLog(MessageType, kSource, Message);
}

void ServerHandler::ReportError(const ComError& error)
{
    RaiseLog(3, QStringLiteral("%1: %2. %3").arg(error.source()).arg(error.number()).arg(error.description()));
}

bool ServerHandler::AdmitsClient(const QString& RemoteHostIP) const
{
    return IsClientAccepted(acceptAddresses_, RemoteHostIP);
}

QString ServerHandler::ListeningMessage(quint16 PortNumber) const
{
    return QStringLiteral("%1 server listening on port %2").arg(protocol_).arg(PortNumber);
}

bool ServerHandler::StartServer(quint16 PortNumber)
{
    if (IsListening()) {
        // The running sessions keep their slots; listening twice would orphan them.
        ReportError(ComError(5, kErrorSource,
                             QStringLiteral("The %1 server is already listening on port %2.").arg(protocol_).arg(port_)));
        return false;
    }
    if (maxConnections_ < 1)
        throw ComError(9, kErrorSource,
                       QStringLiteral("Subscript out of range: the pool needs at least one connection slot, not %1.")
                           .arg(maxConnections_));
    // Sessions can remain if the listener closed without StopServer. They are ended before the
    // list is replaced, which would otherwise drop the only pointers the pool has to them.
    ReleaseAllSessions(true);
    slots_ = QList<QPointer<frmServer>>(maxConnections_);
    // Kept even if listening fails below, so Port() gives the port last asked for; OnListenerError
    // restarts with it.
    port_ = PortNumber;

    if (PortNumber == 0) {
        ReportError(ComError(5, kErrorSource, QStringLiteral("Invalid port number 0; ports run from 1 to 65535.")));
        return false;
    }

    CloseListener();
    auto* listener = new TcpListener(this);
    connect(listener, &TcpListener::newConnection, this, &ServerHandler::OnConnectionRequest);
    // oListener_ is set only after listen succeeds, so an error signal from a listener still
    // starting, or already replaced, is ignored.
    connect(listener, &TcpListener::acceptError, this, [this, listener](int error) {
        if (listener == oListener_)
            OnListenerError(error, listener->errorString());
    });
    if (!listener->listen(PortNumber)) {
        if (listener->error() == QAbstractSocket::AddressInUseError) {
            RaiseLog(3, QStringLiteral("Cannot start %1 server. Port number %2 is currently in use")
                            .arg(protocol_)
                            .arg(PortNumber));
        } else {
            ReportError(ComError(listener->error(), kErrorSource,
                                 QStringLiteral("Listening on port %1 failed: %2.")
                                     .arg(PortNumber)
                                     .arg(listener->errorString())));
        }
        delete listener;
        return false;
    }
    oListener_ = listener;

    SaveLocalHostName(QHostInfo::localHostName());
    RaiseLog(6, ListeningMessage(PortNumber));
    return true;
}

void ServerHandler::StopServer()
{
    // Tests for the object, not IsListening: OnListenerError closes the listener first and still
    // needs this call to end the sessions.
    if (!oListener_)
        throw ComError(91, kErrorSource,
                       QStringLiteral("Object variable not set: the %1 server is not listening.").arg(protocol_));
    // The listener goes first, so no new connection can take a slot that the release has just
    // emptied.
    CloseListener();
    ReleaseAllSessions(true);
}

void ServerHandler::CloseListener()
{
    if (!oListener_)
        return;
    TcpListener* listener = oListener_;
    // Cleared before the close, so IsListening is already false for whatever the close sets off.
    oListener_ = nullptr;
    listener->disconnect(this);
    listener->close();
    listener->deleteLater(); // may be inside its own signal
}

void ServerHandler::ReleaseAllSessions(bool unload)
{
    for (qsizetype i = 0; i < slots_.size(); ++i) {
        QPointer<frmServer> session = slots_[i];
        slots_[i] = nullptr;
        if (!session)
            continue;
        if (unload)
            session->Unload();
        // Asked again because the session may have been deleted during Unload; the QPointer is
        // null then.
        if (session)
            session->Release();
    }
}

void ServerHandler::OnConnectionRequest(int descriptor, const QHostAddress& peer)
{
    const QString address = ClientAddressText(peer);
    // No StreamSocket exists yet, so a refused descriptor is closed by hand; once constructed
    // below, the socket owns it and closes it.
    if (!AdmitsClient(address)) {
        RaiseLog(4, QStringLiteral("Unauthorised connection attempted by host: ") + address);
        ::close(descriptor);
        return;
    }
    auto* request = new StreamSocket(descriptor, peer, this);
    if (!CreateServerInstance(request, address)) {
        RaiseLog(4, QStringLiteral("All %1 %2 connections are in use; refused host: %3")
                        .arg(slots_.size())
                        .arg(protocol_, address));
        CloseBusy(request, BusyReply());
    }
}

bool ServerHandler::CreateServerInstance(StreamSocket* Request, const QString& RemoteHostIP)
{
    qsizetype free = -1;
    for (qsizetype i = 0; i < slots_.size(); ++i) {
        if (!slots_[i]) {
            free = i;
            break;
        }
    }
    if (free < 0)
        return false;

    frmServer* session = CreateSession();
    session->Index = qint16(free);
    session->Proxy = oEProxy_;
    session->MyDomain = myDomain_;
    session->ForceDelete = forceDelete_;
    session->TimerInterval = sessionTimerInterval_;
    // The slot is taken and the fields are set before AcceptConnection, so a session that ends
    // inside that call can already be found by its Index.
    slots_[free] = session;
    // A failure is logged, yet the result stays true: false means a full pool, and the caller
    // would then write the busy line to a socket already handed to the session.
    try {
        session->AcceptConnection(Request, RemoteHostIP);
    } catch (const ComError& error) {
        ReportError(error);
    } catch (const std::exception& error) {
        ReportError(ComError(0, kErrorSource, QString::fromLocal8Bit(error.what())));
    }
    return true;
}

void ServerHandler::KillServerInstance(qint16 Index)
{
    if (Index < 0 || Index >= slots_.size())
        return;
    QPointer<frmServer> session = slots_[Index];
    slots_[Index] = nullptr;
    if (!session)
        return;
    session->Disconnect();
    session->Unload();
    if (session)
        session->Release();
}

void ServerHandler::OnListenerError(int Number, const QString& Description)
{
    // Closed but not cleared, so StopServer below still finds a listener and does not throw.
    if (oListener_)
        oListener_->close();
    RaiseLog(3, QStringLiteral("Listener Error: %1. %2").arg(Number).arg(Description));
    // Checked again, since a receiver of the log line may have stopped the server.
    if (oListener_)
        StopServer();
    // The pool is sized anew from the current MaxConnections. A port that cannot be opened is
    // logged by StartServer, and nothing here tries again.
    StartServer(port_);
}

} // namespace tessel
