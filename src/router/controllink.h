#pragma once

#include "router/controlprotocol.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <array>

class QTcpServer;
class QTcpSocket;

namespace tessel::router {

class ControlTarget;

// The Router's control server: the Console (slot 0) and the Manager (slot 1)
// each hold one TCP connection on 127.0.0.1 and exchange lines with the
// Router. A second client of a slot takes it over: the first gets
// "CONTROL:Quit" and is closed once that has gone out, and its lines not yet
// handled are dropped. The lines of a client that closed on its own are still
// handled. Only peers that run as the Router's own user or as root are
// accepted.
class ControlLink : public QObject {
    Q_OBJECT
public:
    ControlLink(ControlTarget& target, QObject* parent = nullptr);
    ~ControlLink() override;

    // Listens on both ports (from the port settings).
    void Load();

    // One ConsoleLogLine to the Console, CR and LF removed; nothing when no
    // Console is connected.
    void SendUIData(const QString& message);

    quint16 ConsolePort() const;
    quint16 ManagerPort() const;

private:
    struct Line {
        QString text;
        QPointer<QTcpSocket> from; // null once its client has gone
    };
    struct Slot {
        QTcpServer* listener = nullptr;
        QPointer<QTcpSocket> socket;
        QPointer<QTcpSocket> pending; // waiting for the old client's Quit to go out
        LineFramer framer;
        QList<Line> lines; // read, not yet handled
        QTimer takeoverTimer;
        QTimer runTimer; // lines are handled from the base loop
        bool malformedReported = false; // for the connection in socket
    };

    bool Listen(int slot, int port);
    void OnNewConnection(int slot);
    void Attach(int slot, QTcpSocket* socket);
    // Drops what the slot's client sent and no command has run yet.
    void DropWaitingLines(int slot);
    void CompleteTakeover(int slot);
    void OnReadyRead(int slot, QTcpSocket* socket);
    void TakeLines(int slot, QTcpSocket* socket);
    void RunCommands(int slot);
    void OnDisconnected(int slot, QTcpSocket* socket);
    void SendToClient(int slot, const QString& text);
    // FROM: the client that sent LINE; null once it has gone.
    void ProcessCommand(int slot, const QString& line, const QPointer<QTcpSocket>& from);
    void ReportLinkError(const QString& description);
    bool PeerAllowed(QTcpSocket* socket, QString* why) const;

    ControlTarget& target_;
    std::array<Slot, 2> slots_;
};

} // namespace tessel::router
