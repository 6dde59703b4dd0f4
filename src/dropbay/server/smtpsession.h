#pragma once

#include "drawbox/serverhandler/linesession.h"
#include "dropbay/server/smtpdialogue.h"

#include <memory>
#include <optional>

namespace tessel {

// The SMTP server's session: one client connection driven by SmtpDialogue.
// A complete message is handed to the pool's relay, and the host's answer
// decides the reply. The connection is closed after two ticks of the
// connection timer, however busy the client is.
class SmtpSession : public LineSession, private SmtpDialogue::Connection {
    Q_OBJECT

public:
    static constexpr int kTicksAllowed = 2;

    explicit SmtpSession(QObject* parent = nullptr);
    ~SmtpSession() override;

    // Refuse recipients outside MyDomain.
    bool AuthDomain = false;

    void AcceptConnection(StreamSocket* Request, const QString& RemoteHostIP) override;
    void Unload() override;

protected:
    void OnClientClosed() override;
    bool CanPump() const override;
    qsizetype LineLimit() const override;
    bool HandleLine(const LineReader::Line& line) override;
    void OnPumped() override;
    void OnTimeUp() override;
    void Finish() override;

private:
    // SmtpDialogue::Connection
    void Reply(const QString& Text) override;
    void WriteLog(qint32 MessageType, const QString& Message) override;
    bool Logs(qint32 MessageType) const override;
    Outcome HandOver(const QString& FromAddress, const QString& ToAddress, const QString& MsgData) override;

    void HandleTimeUp();
    // The host's deferred answer for the message handed over as number handOver.
    void OnStoreAnswered(quint64 handOver, bool stored);

    std::unique_ptr<SmtpDialogue> dialogue_;
    QString clientAddress_;
    bool timeUpPending_ = false;
    quint64 handOvers_ = 0;
    bool handingOver_ = false;
    std::optional<bool> answeredEarly_;
    // Bytes of the next reply that the store's thread sent already.
    qsizetype replySent_ = 0;
    bool unloaded_ = false;
};

} // namespace tessel
