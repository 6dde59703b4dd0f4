#pragma once

#include <QCborArray>
#include <QCborValue>
#include <QHash>
#include <QString>
#include <functional>

namespace tessel::rpc {

class ObjectSession;

// An object that a client in another process created by its class name.
// The host calls invoke() for each of the client's calls, on the object's
// thread, one at a time, except that a call may arrive while the object itself
// waits in emitEvent().
class ServerObject {
public:
    ServerObject() = default;
    virtual ~ServerObject();
    ServerObject(const ServerObject&) = delete;
    ServerObject& operator=(const ServerObject&) = delete;

    // Runs METHOD. ARGS hold the caller's arguments; what the method leaves in
    // them goes back to the caller, which takes it for the by-reference ones.
    // Throw ComError to fail the call: the caller receives it unchanged.
    virtual QCborValue invoke(const QString& method, QCborArray& args) = 0;

    // Called once, on the object's thread, as soon as the client's link has
    // closed, even while the object's own code still waits in a nested event
    // loop (the object is released only once that has returned): work done
    // for the client can stop here rather than run on unsupervised.
    virtual void clientGone() {}

    // Called once, on the object's thread, when the program is told to end
    // (SIGTERM) while the client is still there, before the object goes:
    // work under way may finish and report to the client here. The program
    // ends within ServerHost::kEndGraceMs whether it has returned or not;
    // events raised here are sent but not waited for.
    virtual void programEnding() {}

    struct EventReply {
        bool answered = false; // false: no client, no answer in time, or its handler failed
        QCborArray args;       // as the client's handler left them; unchanged when not answered
    };

protected:
    // Raises NAME at the client and waits until its handler has returned.
    // Must be called on the object's thread.
    EventReply emitEvent(const QString& name, const QCborArray& args);

    // Raises NAME at the client and returns at once; the client's handler may
    // answer later. ANSWERED runs once on the object's thread, from its event
    // loop: with the handler's answers, or unanswered when the client does
    // not answer within TIMEOUTMS, its handler fails or its link closes. It
    // never runs once the object is being released. False when the event
    // could not be sent (no client): ANSWERED never runs then.
    using EventAnswered = std::function<void(const EventReply&)>;
    bool emitEventNoWait(const QString& name, const QCborArray& args, int timeoutMs, EventAnswered answered);

    // Ends the whole server process DELAYMS after the reply to the call now
    // running has been sent (outside a call: DELAYMS from now).
    void endProcessAfterReply(int delayMs = 50);

    // How long emitEvent() waits for the client's handler.
    void setEventTimeout(int ms) { eventTimeoutMs_ = ms; }

    bool hasClient() const;

private:
    friend class ObjectSession;
    friend class NoticeOutlet;
    // Bytes of events and replies queued on the link that the client has not taken.
    qint64 unsentBytes() const;
    // An event whose answers nobody uses: the client handles it in order and
    // sends nothing back.
    bool emitNotice(const QString& name, const QCborArray& args);
    // DONE runs once, from the event loop, when the unsent bytes have fallen
    // to BYTES or below; never once the client has gone.
    void whenUnsentAtMost(qint64 bytes, std::function<void()> done);

    ObjectSession* session_ = nullptr;
    int endAfterReplyMs_ = -1;
    int eventTimeoutMs_ = 5 * 60 * 1000;
};

// A ServerObject whose methods and properties are a table of functions,
// looked up by name regardless of case.
class DispatchObject : public ServerObject {
public:
    using Method = std::function<QCborValue(QCborArray& args)>;
    using Getter = std::function<QCborValue()>;
    using Setter = std::function<void(const QCborValue&)>;

    QCborValue invoke(const QString& method, QCborArray& args) override;

protected:
    void addMethod(const QString& name, Method method);
    // A call with no argument reads the property, one with one argument
    // writes it (when SET is given).
    void addProperty(const QString& name, Getter get, Setter set = {});

private:
    QHash<QString, Method> methods_;
};

} // namespace tessel::rpc
