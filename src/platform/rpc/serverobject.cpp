/*
 * Links a served object to its client: events go out through the object's ObjectSession, and
 * incoming calls are looked up in a table of functions. Raising an event without a session logs a
 * warning and reports failure rather than throwing.
 */
#include "platform/rpc/serverobject.h"

#include "platform/rpc/objectsession.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/rpclog.h"
#include "platform/rpc/serverprocess.h"

namespace tessel::rpc {

ServerObject::~ServerObject() = default;

ServerObject::EventReply ServerObject::emitEvent(const QString& name, const QCborArray& args)
{
    EventReply out{false, args};
    if (!session_) {
        qCWarning(lcRpc) << "Event" << name << "raised by an object that has no client";
        return out;
    }
    return session_->raiseEvent(name, args, eventTimeoutMs_);
}

bool ServerObject::emitEventNoWait(const QString& name, const QCborArray& args, int timeoutMs,
                                   EventAnswered answered)
{
    if (!session_) {
        qCWarning(lcRpc) << "Event" << name << "raised by an object that has no client";
        return false;
    }
    return session_->raiseEventNoWait(name, args, timeoutMs, std::move(answered));
}

bool ServerObject::emitNotice(const QString& name, const QCborArray& args)
{
    if (!session_) {
        qCWarning(lcRpc) << "Event" << name << "raised by an object that has no client";
        return false;
    }
    return session_->raiseNotice(name, args);
}

// Without a session DONE is discarded and never runs.
void ServerObject::whenUnsentAtMost(qint64 bytes, std::function<void()> done)
{
    if (session_)
        session_->whenUnsentAtMost(bytes, std::move(done));
}

void ServerObject::endProcessAfterReply(int delayMs)
{
    // Inside a call the delay is only noted, for use once the reply is out. Negative delays become
    // 0, because -1 is the field's value while no end is requested.
    if (session_ && session_->inCall())
        endAfterReplyMs_ = qMax(0, delayMs);
    else
        endProcessSoon(delayMs);
}

qint64 ServerObject::unsentBytes() const
{
    return session_ ? session_->unsentBytes() : 0;
}

bool ServerObject::hasClient() const
{
    return session_ && session_->hasClient();
}

void DispatchObject::addMethod(const QString& name, Method method)
{
    methods_.insert(name.toLower(), std::move(method));
}

void DispatchObject::addProperty(const QString& name, Getter get, Setter set)
{
    const QString label = name;
    // A property is stored as an ordinary method that tells reading from writing by the argument
    // count, so it shares the methods' names: whichever is added last under a name wins.
    addMethod(name, [label, get = std::move(get), set = std::move(set)](QCborArray& args) -> QCborValue {
        if (args.isEmpty())
            return get();
        if (args.size() == 1 && set) {
            set(args.at(0));
            return {};
        }
        // Reached with two or more arguments, or with one when the property has no setter.
        throw ComError(rpcerror::MethodNotSupported, label,
                       QStringLiteral("Wrong number of arguments or invalid property assignment"));
    });
}

QCborValue DispatchObject::invoke(const QString& method, QCborArray& args)
{
    const auto it = methods_.constFind(method.toLower());
    if (it == methods_.constEnd())
        throw methodNotSupported(method, method);
    // ARGS is passed on by reference, so the function's changes reach the caller.
    return it.value()(args);
}

} // namespace tessel::rpc
