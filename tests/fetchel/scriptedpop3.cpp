/*
 * Answers POP3 command lines from a mailbox in memory, unless the test's onCommand supplies the
 * reply. Lines are recorded in commands before they are answered, so a test can check what arrived
 * even when it replaces the reply.
 */
#include "scriptedpop3.h"

#include <algorithm>

namespace tessel::test {

ScriptedPop3Server::Reply ScriptedPop3Server::mailboxReply(const QByteArray& line)
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray command = words.first().toUpper();
    // A missing or non-numeric argument gives 0, which fails the range check, so the command falls
    // through to -ERR.
    const int n = words.value(1).toInt();
    const bool valid = n >= 1 && n <= mailbox.size();
    if (command == "USER" || command == "PASS")
        return {{"+OK\r\n"}, false};
    if (command == "STAT") {
        qsizetype size = 0;
        for (const QByteArray& m : mailbox)
            size += m.size();
        return {{"+OK " + QByteArray::number(mailbox.size()) + " " + QByteArray::number(size) + "\r\n"}, false};
    }
    if (command == "CAPA" && offersPipelining)
        return {{"+OK\r\nUIDL\r\nPIPELINING\r\n.\r\n"}, false};
    if (command == "UIDL" && words.size() == 1) {
        QByteArray listing = "+OK\r\n";
        for (int i = 1; i <= mailbox.size(); ++i)
            listing += QByteArray::number(i) + " uid-" + QByteArray::number(i) + "\r\n";
        return {{listing + ".\r\n"}, false};
    }
    if (command == "UIDL" && valid)
        return {{"+OK " + QByteArray::number(n) + " uid-" + QByteArray::number(n) + "\r\n"}, false};
    if (command == "RETR" && valid) {
        QByteArray text = mailbox.at(n - 1);
        // Stuffs dots that follow a line break; the first line has none before it and is handled
        // next. ".a\r\n.b\r\n" goes out as "..a\r\n..b\r\n".
        text.replace("\r\n.", "\r\n..");
        if (text.startsWith('.'))
            text.prepend('.');
        return {{"+OK message follows\r\n" + text + ".\r\n"}, false};
    }
    if (command == "DELE" && valid) {
        // The mailbox itself is not shortened, so message numbers stay the same for the session.
        deleted.append(n);
        return {{"+OK marked\r\n"}, false};
    }
    if (command == "QUIT")
        return {{"+OK bye\r\n"}, true};
    return {{"-ERR what\r\n"}, false};
}

void ScriptedPop3Server::greet()
{
    if (greeting)
        send(*greeting);
}

void ScriptedPop3Server::handleInput()
{
    // Counts afresh on each call, so the maximum reflects commands waiting together, not the
    // session's total.
    int atOnce = 0;
    while (const std::optional<QByteArray> line = takeLine()) {
        mostCommandsAtOnce = std::max(mostCommandsAtOnce, ++atOnce);
        commands.append(*line);
        std::optional<Reply> reply = onCommand ? onCommand(*line) : std::nullopt;
        send(reply ? *reply : mailboxReply(*line));
    }
}

} // namespace tessel::test
