#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <utility>

namespace tessel {

// A host's later answer to a message handed over: Answer, on the session's
// thread, with whether it is stored. ReplyStored, when given, may be called
// from any thread once the message is stored: it sends the client its reply
// at once if the connection allows, so that the client need not wait for
// the session's thread, and tells whether all of it went. Answer still
// follows, and sends what did not; once Answer has run, ReplyStored sends
// nothing.
struct StoreAnswer {
    std::function<void(bool stored)> Answer;
    std::function<bool()> ReplyStored;

    explicit operator bool() const { return bool(Answer); }
    void operator()(bool stored) const { Answer(stored); }
};

// The relay through which the sessions of a mail server reach their pool:
// each method raises its event with the same arguments and does nothing else.
// Logs tells a session whether a line of a type would be written at all, so
// that one that would not is not formatted.
// Every connection to it must be direct (same thread): MessageReceived
// carries the host's answer back by reference.
class EventProxy : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void ProxEventLog(qint32 MessageType, const QString& Source, const QString& Message);
    void ProxKillServer(qint16 Index);
    // Only the SMTP sessions hand over messages. A host that stores the
    // message later takes Later through DeferStored; true then, and Later
    // carries its answer instead of SafeStored.
    bool ProxMessageReceived(const QString& ServerIP, const QString& FromAddress, const QString& ToAddress,
                             const QString& MsgData, const QString& RawData, bool& SafeStored,
                             StoreAnswer Later = {});

    // Only inside a MessageReceived handler: SafeStored is answered later by
    // calling the function returned (once). Elsewhere it is empty.
    StoreAnswer DeferStored();

    // Without a filter every type is written.
    void SetLogFilter(std::function<bool(qint32 MessageType)> filter) { logFilter_ = std::move(filter); }
    bool Logs(qint32 MessageType) const { return !logFilter_ || logFilter_(MessageType); }

signals:
    void EventLog(qint32 MessageType, const QString& Source, const QString& Message);
    void KillServer(qint16 Index);
    void MessageReceived(const QString& ServerIP, const QString& FromAddress, const QString& ToAddress,
                         const QString& MsgData, const QString& RawData, bool& SafeStored);

private:
    StoreAnswer later_;
    bool deferred_ = false;
    std::function<bool(qint32)> logFilter_;
};

} // namespace tessel
