#pragma once

#include <QTimer>

#include "drawbox/pop3/maildropstore.h"
#include "drawbox/pop3/pop3dialogue.h"
#include "drawbox/serverhandler/linesession.h"

#include <memory>

namespace tessel {

class SessionLedger;

// The POP3 server's session: one client connection driven by Pop3Dialogue
// over its own store. The connection is closed after ten ticks of the
// connection timer, however busy the client is. However the session ends, without QUIT its mail-drop items
// go back to the drop unmarked: also when the pool unloads it because the
// server stops or its listener restarts.
class Pop3Session : public LineSession, private Pop3Dialogue::Connection {
    Q_OBJECT

public:
    static constexpr int kTicksAllowed = 10;
    // How long the answer to a failed login is held back, in ms.
    static constexpr int kFailedLoginPause = 1000;

    Pop3Session(MailDropStoreFactory storeFactory, std::shared_ptr<SessionLedger> ledger,
                QObject* parent = nullptr);
    ~Pop3Session() override;

    void AcceptConnection(StreamSocket* Request, const QString& RemoteHostIP) override;
    void Unload() override;

protected:
    void OnClientClosed() override;
    bool CanPump() const override;
    qsizetype LineLimit() const override;
    bool HandleLine(const LineReader::Line& line) override;
    void OnTimeUp() override;
    // The end of the session: items released unless QUIT ran, then the pool
    // is told. Once.
    void Finish() override;

private:
    // Pop3Dialogue::Connection
    void Reply(const QString& Text) override;
    void WriteLog(qint32 MessageType, const QString& Message) override;
    bool Yield() override;
    void ReplyAfterPause(const QString& Text) override;

    void ReleaseItems();
    void EndPause();

    MailDropStoreFactory storeFactory_;
    std::shared_ptr<SessionLedger> ledger_;
    std::unique_ptr<MailDropStore> store_;
    std::unique_ptr<Pop3Dialogue> dialogue_;
    QTimer pause_;
    QString pausedReply_;
    bool clientGone_ = false;
    bool unloaded_ = false;
};

} // namespace tessel
