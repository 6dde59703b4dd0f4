#include "router/controllink.h"

#include "router/controltarget.h"
#include "router/logsources.h"
#include "router/peeruser.h"
#include "router/portsettings.h"
#include "router/routersettings.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <unistd.h>

namespace tessel::router {

namespace {

const QString kRemoteControl = QStringLiteral("Router: (Remote Control)");

const char* ClientWord(int slot)
{
    return slot == 0 ? "Console" : "Manager";
}

} // namespace

ControlLink::ControlLink(ControlTarget& target, QObject* parent)
    : QObject(parent), target_(target)
{
    for (int i = 0; i < 2; ++i) {
        Slot& slot = slots_[size_t(i)];
        // A client that does not read its Quit does not keep the newcomer out.
        slot.takeoverTimer.setSingleShot(true);
        slot.takeoverTimer.setInterval(2000);
        connect(&slot.takeoverTimer, &QTimer::timeout, this, [this, i] { CompleteTakeover(i); });
        slot.runTimer.setSingleShot(true);
        connect(&slot.runTimer, &QTimer::timeout, this, [this, i] { RunCommands(i); });
    }
}

ControlLink::~ControlLink() = default;

void ControlLink::Load()
{
    PortSettings ports;
    ports.Load();
    if (Listen(0, ports.ConsolePortNumber()))
        Listen(1, ports.ManagerPortNumber());
}

bool ControlLink::Listen(int index, int port)
{
    Slot& slot = slots_[size_t(index)];
    slot.listener = new QTcpServer(this);
    if (!slot.listener->listen(QHostAddress::LocalHost, quint16(port))) {
        if (slot.listener->serverError() == QAbstractSocket::AddressInUseError)
            target_.WriteLog(NowText(), 3, kRemoteControl, QStringLiteral("Cannot open local control port. Address in use"));
        else
            ReportLinkError(QStringLiteral("Cannot listen on port %1: %2").arg(port).arg(slot.listener->errorString()));
        const QString setting = index == 0 ? QStringLiteral("ConsolePort") : QStringLiteral("ManagerPort");
        target_.WriteLog(NowText(), 3, kRemoteControl,
                         QStringLiteral("Port %1 is the setting %2; change it with: tessel-setting set '' %2 PORT, "
                                        "then start the Router again.")
                             .arg(port)
                             .arg(setting));
        return false;
    }
    connect(slot.listener, &QTcpServer::newConnection, this, [this, index] { OnNewConnection(index); });
    return true;
}

quint16 ControlLink::ConsolePort() const
{
    return slots_[0].listener ? slots_[0].listener->serverPort() : 0;
}

quint16 ControlLink::ManagerPort() const
{
    return slots_[1].listener ? slots_[1].listener->serverPort() : 0;
}

bool ControlLink::PeerAllowed(QTcpSocket* socket, QString* why) const
{
    // Settled here, before any line is read: only a client still holding
    // its socket can be proven.
    const std::optional<uid_t> uid = LoopbackPeerUser(int(socket->socketDescriptor()));
    if (!uid) {
        *why = QStringLiteral("its user cannot be proven (the client must keep its connection open)");
        return false;
    }
    if (*uid == 0 || *uid == ::geteuid())
        return true;
    *why = QStringLiteral("it runs as user %1").arg(*uid);
    return false;
}

void ControlLink::OnNewConnection(int index)
{
    Slot& slot = slots_[size_t(index)];
    while (QTcpSocket* socket = slot.listener->nextPendingConnection()) {
        // A client already reset has no address left: it is refused below.
        const QString address =
            socket->peerAddress().isNull() ? QStringLiteral("a client already gone") : socket->peerAddress().toString();
        if (!socket->peerAddress().isNull() && socket->peerAddress() != QHostAddress(QHostAddress::LocalHost)) {
            target_.WriteLog(NowText(), 4, kRouter,
                             QStringLiteral("An external attempt to connect by client %1 has been detected").arg(address));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QString why;
        if (!PeerAllowed(socket, &why)) {
            target_.WriteLog(NowText(), 4, kRouter,
                             QStringLiteral("A connection to the %1 control port from %2 has been refused: %3")
                                 .arg(QLatin1String(ClientWord(index)), address, why));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        target_.WriteLog(NowText(), 6, kRouter,
                         QStringLiteral("Remote %1 connected on IP Address: %2").arg(QLatin1String(ClientWord(index)), address));
        if (!slot.socket || slot.socket->state() != QAbstractSocket::ConnectedState) {
            Attach(index, socket);
            continue;
        }
        // Take the slot over: the old client is told to quit and closed once
        // that has gone out. What it sent and no command has run yet is
        // dropped, and nothing more is read from it.
        DropWaitingLines(index);
        if (slot.pending) {
            slot.pending->abort();
            slot.pending->deleteLater();
        }
        slot.pending = socket;
        SendToClient(index, QStringLiteral("CONTROL:Quit"));
        target_.WriteLog(NowText(), 6, kRouter,
                         QStringLiteral("Connection to remote %1 has been closed due to another client connection request")
                             .arg(QLatin1String(ClientWord(index))));
        if (slot.socket->bytesToWrite() == 0)
            CompleteTakeover(index);
        else
            slot.takeoverTimer.start();
    }
}

void ControlLink::CompleteTakeover(int index)
{
    Slot& slot = slots_[size_t(index)];
    slot.takeoverTimer.stop();
    if (!slot.pending)
        return;
    QTcpSocket* next = slot.pending;
    slot.pending = nullptr;
    if (slot.socket) {
        QTcpSocket* old = slot.socket;
        slot.socket = nullptr;
        old->disconnect(this);
        old->disconnectFromHost();
        old->deleteLater();
    }
    if (next->state() != QAbstractSocket::ConnectedState) {
        next->deleteLater();
        return;
    }
    Attach(index, next);
}

void ControlLink::Attach(int index, QTcpSocket* socket)
{
    Slot& slot = slots_[size_t(index)];
    slot.socket = socket;
    slot.framer = LineFramer();
    slot.malformedReported = false;
    connect(socket, &QTcpSocket::readyRead, this, [this, index, socket] { OnReadyRead(index, socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, index, socket] { OnDisconnected(index, socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [socket](QAbstractSocket::SocketError) {
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, index, socket](qint64) {
        Slot& s = slots_[size_t(index)];
        if (s.socket == socket && s.pending && socket->bytesToWrite() == 0)
            CompleteTakeover(index);
    });
    if (socket->bytesAvailable() > 0)
        OnReadyRead(index, socket);
}

void ControlLink::DropWaitingLines(int index)
{
    Slot& slot = slots_[size_t(index)];
    slot.lines.clear();
    slot.framer = LineFramer();
}

void ControlLink::OnReadyRead(int index, QTcpSocket* socket)
{
    TakeLines(index, socket);
    // A command may wait in a nested event loop, in which the client can go
    // and its socket be deleted: commands never run inside a signal of the
    // socket.
    Slot& slot = slots_[size_t(index)];
    if (!slot.lines.isEmpty() && !slot.runTimer.isActive())
        slot.runTimer.start(0);
}

void ControlLink::TakeLines(int index, QTcpSocket* socket)
{
    Slot& slot = slots_[size_t(index)];
    // A client being taken over (pending set) is not read any more.
    if (slot.socket != socket || slot.pending || socket->bytesAvailable() <= 0)
        return;
    for (const QString& text : slot.framer.Feed(socket->readAll()))
        slot.lines.append({text, socket});
}

void ControlLink::RunCommands(int index)
{
    Slot& slot = slots_[size_t(index)];
    // Only from the base loop: one command at a time, never in the middle of
    // another or of a start that waits for its service. Lines that come
    // meanwhile are handled after it, in the order they came.
    if (QThread::currentThread()->loopLevel() > 1) {
        slot.runTimer.start(50);
        return;
    }
    while (!slot.lines.isEmpty()) {
        const Line line = slot.lines.takeFirst();
        ProcessCommand(index, line.text, line.from);
    }
}

void ControlLink::OnDisconnected(int index, QTcpSocket* socket)
{
    Slot& slot = slots_[size_t(index)];
    if (slot.socket != socket)
        return;
    // What the client sent before it closed is still done.
    OnReadyRead(index, socket);
    target_.WriteLog(NowText(), 7, kRouter,
                     QStringLiteral("Connection to remote %1 has been closed").arg(index == 0 ? "console" : "manager"));
    slot.socket = nullptr;
    socket->deleteLater();
    if (slot.pending)
        CompleteTakeover(index);
}

void ControlLink::SendToClient(int index, const QString& text)
{
    Slot& slot = slots_[size_t(index)];
    if (!slot.socket || slot.socket->state() != QAbstractSocket::ConnectedState)
        return;
    slot.socket->write(text.toUtf8() + '\n');
}

void ControlLink::SendUIData(const QString& message)
{
    SendToClient(0, StripCRLF(message));
}

void ControlLink::ReportLinkError(const QString& description)
{
    target_.WriteLog(NowText(), 3, kRemoteControl, QStringLiteral("Control link: %1").arg(description));
}

void ControlLink::ProcessCommand(int index, const QString& line, const QPointer<QTcpSocket>& from)
{
    QString error;
    const std::optional<Command> command = ParseCommand(line, &error);
    if (!command) {
        // Any local client can send such lines: a warning, once per
        // connection, so that they can neither raise error mail and SMS nor
        // flood the log.
        Slot& slot = slots_[size_t(index)];
        if (!slot.malformedReported) {
            slot.malformedReported = true;
            target_.WriteLog(NowText(), 4, kRemoteControl,
                             QStringLiteral("Control link: %1; further malformed lines from this %2 are not logged")
                                 .arg(error, QLatin1String(ClientWord(index))));
        }
        return;
    }
    switch (command->kind) {
    case CommandKind::Ignored:
    case CommandKind::Ping:
        return;
    case CommandKind::Shutdown:
        target_.RemoteServerShutdown();
        return;
    case CommandKind::Restart:
        target_.RemoteRestartGateway();
        return;
    case CommandKind::QueryServices:
        target_.RemoteQueryServices();
        return;
    case CommandKind::QueryDB:
        target_.RemoteCheckDBConnection();
        return;
    case CommandKind::StartService:
        target_.StartService(command->service);
        return;
    case CommandKind::StopService:
        target_.StopService(command->service);
        return;
    case CommandKind::QueryService: {
        const bool running = target_.QueryService(command->service);
        // A Manager that took the slot over meanwhile did not ask.
        if (index == 0 || slots_[1].socket == from)
            SendToClient(1, ServiceStatusReply(command->service, running));
        return;
    }
    case CommandKind::Log:
        target_.WriteLog(command->dateTime, command->level, command->source, command->message);
        return;
    }
}

} // namespace tessel::router
