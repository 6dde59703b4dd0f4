#pragma once

#include "fetchel/pop3reply.h"
#include "platform/net/socketcontroller.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tessel::fetchel {

// The POP3 client's connection and its reply handling. Every wait for a
// reply is a nested event loop, so the host's handlers of CheckUID and
// NewMessage run inside it. When the server takes commands ahead of their
// replies (CAPA lists PIPELINING), the mails are fetched, and later deleted,
// with several commands in flight.
class WinSockController : public net::SocketController {
    Q_OBJECT

public:
    static constexpr int kConnectTickSeconds = 15;
    static constexpr int kDefaultTickSeconds = 60;
    static constexpr int kTimeOutTicks = 5;
    // Commands sent ahead of their replies to a server that takes them.
    static constexpr int kPipelineWindow = 32;

    explicit WinSockController(QObject* parent = nullptr);

    // The status of the last reply ("+OK", "-ERR", ...), "ERROR" or
    // "TIMEOUTERROR"; empty while a reply is awaited.
    QString ReceivedData() const { return status(); }
    void SetReceivedData(const QString& data) { settle(data); }

    bool LeaveMessages() const { return leaveMessages_; }
    void SetLeaveMessages(bool value) { leaveMessages_ = value; }

    bool OpenConnection(const QString& Host, quint16 Port);
    bool Authenticate(const QString& UserName, const QString& Password);
    // STAT; when messages stay on the server, the UIDL listing and CheckUID
    // for each; RETR of every other message, each handed over with
    // NewMessage; once all are in, RemoveAnswersAwaited and the wait for the
    // answers the host deferred; DELE of those the host asked to remove
    // (never when messages stay on the server); and QUIT, also after a
    // failure once logged on, so that the server removes what was stored.
    bool GetMessages();
    bool CloseConnection();

    // Inside a NewMessage handler: the host answers Remove later, through the
    // function returned (once; later calls are ignored). A mail not answered
    // before the wait ends stays on the server. Outside a handler it returns
    // an empty function.
    std::function<void(bool remove)> DeferRemove();

signals:
    void CheckUID(QString Server, QString Account, QString UID, bool& Duplicate);
    void NewMessage(QString RawData, QString UID, bool& Remove);
    void RemoveAnswersAwaited();

private:
    enum class Kind { Open, User, Pass, Capa, Stat, UidList, Retr, Dele, Quit };
    struct Command {
        Kind kind;
        int number = 0; // the message of a RETR or DELE
    };
    struct Answer {
        int number = 0;
        bool given = false;
        bool remove = false;
    };

    bool SendCommand(const QString& line, Kind kind);
    // Sends the commands, up to the window ahead of their replies, and waits
    // for every reply; after a refused one nothing more is sent. False when
    // the connection failed or a reply did not come in time.
    bool RunPipeline(const QList<Command>& commands);
    bool AwaitRemoveAnswers();
    void AnswerGiven();
    void EndSession();
    void ProcessReply(const Command& command, const QString& reply);
    void HandOver(int number, const QString& text);
    void handleConnected() override;
    void handleReadyRead() override;
    static QString CommandLine(const Command& command);

    Pop3ReplyGatherer gatherer_;
    QList<Command> pending_; // sent, reply not yet in, oldest first
    int messageCount_ = 0;
    QHash<int, QString> uids_;
    QList<std::shared_ptr<Answer>> answers_; // of this poll's messages, in order
    std::shared_ptr<Answer> handedOver_;     // the message a NewMessage handler holds
    bool deferred_ = false;
    bool awaitingAnswers_ = false;
    bool pipelining_ = false;
    bool reading_ = false;
    int refusedNumber_ = 0; // the first refused RETR or DELE of a pipeline
    bool leaveMessages_ = false;
    bool connected_ = false;
    QString host_;
    QString userName_;
};

} // namespace tessel::fetchel
