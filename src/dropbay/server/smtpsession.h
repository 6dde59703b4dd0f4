#pragma once

#include "drawbox/serverhandler/frmserver.h"
#include "drawbox/serverhandler/linereader.h"
#include "dropbay/server/smtpdialogue.h"

#include <memory>

namespace tessel {

// The SMTP server's session: one client connection driven by SmtpDialogue.
// Input is read in chunks and split into lines at every CR LF; a complete
// message is handed to the pool's relay, and the host's answer decides the
// reply. The connection is closed after two ticks of the connection timer,
// however busy the client is.
class SmtpSession : public frmServer, private SmtpDialogue::Connection {
    Q_OBJECT

public:
    static constexpr int kTicksAllowed = 2;

    explicit SmtpSession(QObject* parent = nullptr);
    ~SmtpSession() override;

    // Refuse recipients outside MyDomain.
    bool AuthDomain = false;

    void AcceptConnection(QTcpSocket* Request, const QString& RemoteHostIP) override;
    void Unload() override;

protected:
    void OnDataArrival() override;
    void OnClientClosed() override;
    void OnConnectionTimer() override;

private:
    // SmtpDialogue::Connection
    void Reply(const QString& Text) override;
    void WriteLog(qint32 MessageType, const QString& Message) override;
    bool HandOver(const QString& FromAddress, const QString& ToAddress, const QString& MsgData) override;

    // Reads and handles everything that has arrived; not re-entered.
    void Pump();
    void HandleTimeUp();
    void CloseWhenDone();

    std::unique_ptr<SmtpDialogue> dialogue_;
    LineReader reader_;
    QString clientAddress_;
    int ticks_ = 0;
    bool pumping_ = false;
    bool timeUpPending_ = false;
    bool closing_ = false;
    bool unloaded_ = false;
};

} // namespace tessel
