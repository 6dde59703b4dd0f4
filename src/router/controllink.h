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
// "CONTROL:Quit" and is closed once that has gone out. Only peers that run as
// the Router's own user or as root are accepted.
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
    struct Slot {
        QTcpServer* listener = nullptr;
        QPointer<QTcpSocket> socket;
        QPointer<QTcpSocket> pending; // waiting for the old client's Quit to go out
        LineFramer framer;
        QTimer takeoverTimer;
        bool reading = false; // lines are being handled; later data waits its turn
        bool malformedReported = false; // for the connection in socket
    };

    bool Listen(int slot, int port);
    void OnNewConnection(int slot);
    void Attach(int slot, QTcpSocket* socket);
    void CompleteTakeover(int slot);
    void OnReadyRead(int slot, QTcpSocket* socket);
    void OnDisconnected(int slot, QTcpSocket* socket);
    void SendToClient(int slot, const QString& text);
    void ProcessCommand(int slot, const QString& line);
    void ReportLinkError(const QString& description);
    bool PeerAllowed(QTcpSocket* socket, QString* why) const;

    ControlTarget& target_;
    std::array<Slot, 2> slots_;
};

} // namespace tessel::router
