/*
 * Publishes a service's state and operations under the names that its client calls, each bound to
 * this object by a lambda. StartService and StopService wrap the derived class's hooks and keep or
 * drop the database hold by running_, which the hooks are expected to set through SetRunning. Log
 * lines pass the logging mode first and then go to the outlet.
 */
#include "platform/service/servicecomponent.h"

#include "platform/log/loggingmode.h"
#include "platform/rpc/serverprocess.h"
#include "platform/service/instancelock.h"

#include <QDateTime>
#include <atomic>

namespace tessel::service {

namespace {
// Never counted down: an object made after the first was deleted still gets ordinal 2.
std::atomic<int> objectsMade{0};
}

ServiceComponent::ServiceComponent(const QString& serviceName)
    : serviceName_(serviceName), ordinal_(++objectsMade), log_(*this, serviceName)
{
    addProperty(QStringLiteral("ServiceName"), [this] { return QCborValue(serviceName_); },
                [this](const QCborValue& v) { serviceName_ = v.toString(); });
    addProperty(QStringLiteral("LoggingMode"), [this] { return QCborValue(loggingMode_); },
                [this](const QCborValue& v) {
                    // Stored before the hook runs, so an override that asks LoggingMode() sees the
                    // new value.
                    loggingMode_ = qint16(v.toInteger());
                    OnLoggingModeChanged(loggingMode_);
                });
    addProperty(QStringLiteral("IsRunning"), [this] { return QCborValue(running_); },
                [this](const QCborValue& v) { running_ = v.toBool(); });
    addMethod(QStringLiteral("CheckPrevInstance"), [this](QCborArray&) {
        CheckPrevInstance();
        return QCborValue();
    });
    addMethod(QStringLiteral("KillService"), [this](QCborArray&) {
        endProcessAfterReply(50);
        return QCborValue();
    });
    addMethod(QStringLiteral("QueryServiceInfo"), [this](QCborArray&) { return QCborValue(OnQueryServiceInfo()); });
    addMethod(QStringLiteral("StartService"), [this](QCborArray&) { return StartService(); });
    addMethod(QStringLiteral("StopService"), [this](QCborArray&) { return StopService(); });
}

QCborValue ServiceComponent::StartService()
{
    // The hold is in place before the hook runs. A start of a service that already runs keeps the
    // hold it has.
    if (!database_)
        database_.emplace();
    bool started = false;
    try {
        started = OnStartService();
    } catch (...) {
        // A failed start drops the hold only when nothing runs; a service still running from an
        // earlier start keeps its database.
        if (!running_)
            database_.reset();
        throw;
    }
    // Judged by running_, not by the hook's result: a hook that returns true without
    // SetRunning(true) loses the hold, and one that returns false while the service runs keeps it.
    if (!running_)
        database_.reset();
    return QCborValue(started);
}

QCborValue ServiceComponent::StopService()
{
    // If the hook throws, the lines below are skipped and the hold stays. It also stays when the
    // hook returns with running_ still true.
    const bool stopped = OnStopService();
    if (!running_)
        database_.reset();
    return QCborValue(stopped);
}

ServiceComponent::~ServiceComponent() = default;

void ServiceComponent::CheckPrevInstance()
{
    // A process that already served a service object may still hold what the
    // earlier one left; it ends, and the caller tries again with a new one.
    if (ordinal_ > 1)
        rpc::endProcessNow(0);
    OnCheckPrevInstance();
}

std::unique_ptr<QLockFile> ServiceComponent::LockForStart(const QString& lockName, int waitMs, const QString& source,
                                                          const QString& what)
{
    InstanceLock taken = LockInstance(lockName, waitMs);
    // A holder of 0 in the line means that the lock file did not name the process.
    if (!taken.lock)
        RaiseEventLog(3, source,
                      taken.heldElsewhere
                          ? QStringLiteral("A previous instance of the %1 is running (process %2); not started.")
                                .arg(what)
                                .arg(taken.holder)
                          : QStringLiteral("The %1's instance lock cannot be taken (%2); not started.").arg(what, taken.why));
    // The caller owns the lock from here and must keep it while the service runs. The move is
    // spelled out because a member of a local is not moved by a plain return.
    return std::move(taken.lock);
}

QString ServiceComponent::OnQueryServiceInfo() const
{
    return QStringLiteral("%1 service, %2").arg(serviceName_, running_ ? QStringLiteral("running") : QStringLiteral("stopped"));
}

bool ServiceComponent::Passes(qint16 loggingMode, qint32 MessageType)
{
    return logging::Passes(loggingMode, MessageType);
}

bool ServiceComponent::RaiseEventLog(qint32 MessageType, const QString& Source, const QString& Message)
{
    // A line the mode drops is not even dated.
    if (!Passes(loggingMode_, MessageType))
        return false;
    return RaiseEventLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), MessageType,
                         Source, Message);
}

bool ServiceComponent::RaiseEventLog(const QString& DateTime, qint32 MessageType, const QString& Source,
                                     const QString& Message)
{
    // Tested here too, since callers with a time of their own come straight to this overload.
    // False may therefore mean that the mode dropped the line, or that the outlet did not send it.
    if (!Passes(loggingMode_, MessageType))
        return false;
    return log_.Raise(DateTime, MessageType, Source, Message);
}

} // namespace tessel::service
