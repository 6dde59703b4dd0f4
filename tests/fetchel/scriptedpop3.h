#pragma once

#include "platform/net/scriptedserver.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <optional>

namespace tessel::test {

// A POP3 server inside the test process whose replies the test can replace,
// for what dovecot will not do. Serves a mailbox of messages held in memory.
class ScriptedPop3Server : public ScriptedServer {
    Q_OBJECT

public:
    // A reply of the test's own for a command line (without CR LF); nullopt
    // leaves the line to the mailbox.
    std::function<std::optional<Reply>(const QByteArray& line)> onCommand;
    std::optional<Reply> greeting = Reply{{"+OK scripted ready\r\n"}, false};

    QList<QByteArray> mailbox;  // messages, CR LF line ends, not stuffed
    bool offersPipelining = true; // CAPA lists PIPELINING; otherwise CAPA is refused
    QList<int> deleted;         // numbers marked by DELE
    int mostCommandsAtOnce = 0; // command lines that arrived together
    bool quitReceived() const { return commands.contains("QUIT"); }

    // The standard answer to a line from the mailbox.
    Reply mailboxReply(const QByteArray& line);

private:
    void greet() override;
    void handleInput() override;
};

} // namespace tessel::test
