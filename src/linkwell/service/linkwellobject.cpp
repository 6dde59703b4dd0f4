#include "linkwell/service/linkwellobject.h"

#include "linkwell/core/logtext.h"
#include "platform/log/loggingmode.h"
#include "platform/rpc/serverprocess.h"

#include <QCborArray>

namespace tessel::linkwell {

namespace {

QCborArray ToArray(const QStringList& list)
{
    QCborArray array;
    for (const QString& text : list)
        array.append(text);
    return array;
}

} // namespace

LinkwellObject::LinkwellObject() : log_(*this, kConnectionHandlerSource)
{
    Linkwell::Options options;
    // The caller's call fails when the process ends under it, as the Router expects.
    options.endProcess = [] { rpc::endProcessNow(); };
    // Benchmarks poll the outbound queue faster than the settings allow.
    options.outbound.pollIntervalMs = qEnvironmentVariableIntValue("TESSEL_BENCH_POLLING_OUT_MS");
    service_ = std::make_unique<Linkwell>(options);
    Linkwell* s = service_.get();

    QObject::connect(s, &Linkwell::EventLog, s,
                     [this, s](const QString& DateTime, qint32 MessageType, const QString& Source,
                               const QString& Message) {
                         // Lines the client's mode would drop never cross the link: each
                         // one costs both processes an event and its answer.
                         if (logging::Passes(s->LoggingMode, MessageType))
                             log_.Raise(DateTime, MessageType, Source, Message);
                     });

    addProperty(
        QStringLiteral("ServiceName"), [s] { return QCborValue(s->ServiceName); },
        [s](const QCborValue& v) { s->ServiceName = v.toString(); });
    addProperty(
        QStringLiteral("LoggingMode"), [s] { return QCborValue(s->LoggingMode); },
        [s](const QCborValue& v) { s->LoggingMode = qint16(v.toInteger()); });
    addProperty(
        QStringLiteral("IsRunning"), [s] { return QCborValue(s->IsRunning); },
        [s](const QCborValue& v) { s->IsRunning = v.toBool(); });
    // The Router's shutdown waits on it before it lets the process go.
    addProperty(QStringLiteral("StopPending"), [s] { return QCborValue(s->StopPending()); });
    addMethod(QStringLiteral("CheckPrevInstance"), [s](QCborArray&) {
        s->CheckPrevInstance();
        return QCborValue();
    });
    addMethod(QStringLiteral("KillService"), [s](QCborArray&) {
        s->KillService();
        return QCborValue();
    });
    addMethod(QStringLiteral("QueryServiceInfo"), [s](QCborArray& args) {
        QStringList names;
        QStringList values;
        const QString result = s->QueryServiceInfo(names, values);
        while (args.size() < 2)
            args.append(QCborValue());
        args[0] = ToArray(names);
        args[1] = ToArray(values);
        return QCborValue(result);
    });
    // The database it started on is kept until it stops.
    addMethod(QStringLiteral("StartService"), [this, s](QCborArray&) {
        if (!database_)
            database_.emplace();
        const bool started = s->StartService();
        // Not under a start that still runs beneath this call.
        if (!started && !s->IsRunning && !s->Starting())
            database_.reset();
        return QCborValue(started);
    });
    addMethod(QStringLiteral("StopService"), [this, s](QCborArray&) {
        const bool stopped = s->StopService();
        database_.reset();
        return QCborValue(stopped);
    });
}

void LinkwellObject::clientGone()
{
    // A start under way beneath this call is stopped once it is over. The
    // send the driver has on the modem is waited for here, before the object
    // goes: its status is recorded, and the next start does not send it again.
    service_->StopService();
    service_->FinishStops();
}

LinkwellObject::~LinkwellObject()
{
    // A client that lets go of a running service stops it first.
    if (service_)
        service_->StopService();
}

} // namespace tessel::linkwell
