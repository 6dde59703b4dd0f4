#pragma once

#include "platform/net/scriptedserver.h"

#include <QByteArray>
#include <QList>
#include <functional>

namespace tessel::test {

// An SMTP server inside the test process whose replies the test writes, for
// what real servers will not do: odd greetings, silence, oversized replies,
// replies broken over several chunks.
class ScriptedSmtpServer : public ScriptedServer {
    Q_OBJECT

public:
    // The reply to one command line (without its CR LF). Unset: the usual
    // positive replies.
    std::function<Reply(const QByteArray& line)> onCommand;
    Reply greeting{{"220 scripted.test ready\r\n"}, false};

    QList<QByteArray> messages;  // each message's data, up to its "." line

    static Reply standardReply(const QByteArray& line);

private:
    void greet() override;
    void handleInput() override;

    bool inData_ = false;
};

} // namespace tessel::test
