#pragma once

#include "ui/lineframer.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <utility>

// The client end of the Router's loopback control link, one asynchronous
// state machine: closed, connecting, connected. At most one connect is in
// flight; lines sent while the link is down wait for it and are written in
// order once it is up, or all fail together when the connect has not
// succeeded within the time-out (the "not running" error 40006). Nothing
// here runs a nested event loop.
namespace tessel::ui {

class ControlLinkClient : public QObject {
    Q_OBJECT

public:
    enum class State { Closed, Connecting, Connected };
    static constexpr int kNotRunningError = 40006;

    // Reads the port; 0 when the setting is not usable. Called at each
    // connect until it gives a port, which is then kept.
    using PortReader = std::function<quint16()>;
    // Told whether the line was handed to the socket (false: error 40006).
    using SendDone = std::function<void(bool sent)>;

    explicit ControlLinkClient(PortReader readPort, QObject* parent = nullptr);
    ~ControlLinkClient() override;

    void setConnectTimeout(int milliseconds) { timeout_.setInterval(milliseconds); }
    State state() const { return state_; }
    bool isConnected() const { return state_ == State::Connected; }

    // Starts a connect unless one is in flight or the link is up.
    void connectToRouter();
    // Sends the text and CR LF, connecting first when the link is down.
    void sendLine(const QString& text, SendDone done = {});
    // Closes the socket; waiting lines fail.
    void close();

signals:
    void connected();
    // The Router closed the link (byPeer) or the socket failed.
    void disconnected(bool byPeer);
    // A connect did not succeed within the time-out.
    void connectTimedOut();
    void lineReceived(const QString& line);
    // Every change of state(), for windows that show it.
    void stateChanged(tessel::ui::ControlLinkClient::State state);

private:
    struct Waiting {
        QByteArray bytes;
        SendDone done;
    };

    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onReadyRead();
    void onTimeout();
    void failWaiting();
    void dropSocket();
    void setState(State state)
    {
        if (std::exchange(state_, state) != state)
            emit stateChanged(state);
    }

    PortReader readPort_;
    quint16 port_ = 0;
    QTcpSocket* socket_ = nullptr;
    QTimer timeout_;
    State state_ = State::Closed;
    LineFramer framer_;
    QList<Waiting> waiting_;
};

} // namespace tessel::ui
