#pragma once

#include "drawbox/pop3/maildropstore.h"
#include "drawbox/pop3/pop3dialogue.h"
#include "drawbox/serverhandler/frmserver.h"
#include "drawbox/serverhandler/linereader.h"

#include <memory>

namespace tessel {

class SessionLedger;

// The POP3 server's session: one client connection driven by Pop3Dialogue
// over its own store. Input is split into lines at every CR LF. The
// connection is closed after ten ticks of the connection timer, however busy
// the client is. However the session ends, without QUIT its mail-drop items
// go back to the drop unmarked: also when the pool unloads it because the
// server stops or its listener restarts.
class Pop3Session : public frmServer, private Pop3Dialogue::Connection {
    Q_OBJECT

public:
    static constexpr int kTicksAllowed = 10;

    Pop3Session(MailDropStoreFactory storeFactory, std::shared_ptr<SessionLedger> ledger,
                QObject* parent = nullptr);
    ~Pop3Session() override;

    void AcceptConnection(QTcpSocket* Request, const QString& RemoteHostIP) override;
    void Unload() override;

protected:
    void OnDataArrival() override;
    void OnClientClosed() override;
    void OnConnectionTimer() override;

private:
    // Pop3Dialogue::Connection
    void Reply(const QString& Text) override;
    void WriteLog(qint32 MessageType, const QString& Message) override;
    bool Yield() override;

    // Reads and handles every complete line that has arrived; not re-entered.
    void Pump();
    // Closes the connection once the last reply has gone out.
    void CloseWhenDone();
    // The end of the session: items released unless QUIT ran, then the pool
    // is told. Once.
    void Finish();
    void ReleaseItems();

    MailDropStoreFactory storeFactory_;
    std::shared_ptr<SessionLedger> ledger_;
    std::unique_ptr<MailDropStore> store_;
    std::unique_ptr<Pop3Dialogue> dialogue_;
    LineReader reader_;
    int ticks_ = 0;
    bool pumping_ = false;
    bool closing_ = false;
    bool clientGone_ = false;
    bool unloaded_ = false;
};

} // namespace tessel
