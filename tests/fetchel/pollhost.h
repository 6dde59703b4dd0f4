#pragma once

#include "fetchel/fetchel.h"
#include "platform/net/logcapture.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>

namespace tessel::test {

// What a host of the POP3 client does with its events: keeps each message,
// answers Remove as the test says, remembers the unique ids it has seen and
// answers CheckUID from them (only ever setting Duplicate, never clearing it,
// as a host may), and records the log.
struct PollHost : LogCapture {
    struct Message {
        QString MsgDate, MsgID, ContentType, FromName, FromAddress, ToAddress, Subject, Body, RawData, UID;
    };
    explicit PollHost(Fetchel& client);

    std::function<bool(const Message&)> store = [](const Message&) { return true; };
    std::function<void(const Message&)> afterStore; // runs inside the handler
    // Answers Remove later: each handler takes the client's deferred answer
    // and leaves it here, in order, for the test to give.
    bool defer = false;
    QList<std::function<void(bool)>> deferred;
    int answersAwaited = 0; // RemoveAnswersAwaited raised

    QList<Message> messages;
    QList<QString> checkedUIDs;
    QSet<QString> seenUIDs;
    int sessionsCompleted = 0;
};

} // namespace tessel::test
