#pragma once

// ServiceComponent: the interface through which the Router drives a
// supervised service (the mail gateway, the SMS transport service, the rules
// host) in its own process.
//
// Server side, in the service program:
//
//   class Gateway : public tessel::service::ServiceComponent {
//   public:
//       Gateway() : ServiceComponent(QStringLiteral("Portway")) {}
//   protected:
//       bool OnStartService() override { ...; return true; }   // servers up
//       bool OnStopService() override { ...; return true; }
//   };
//   int main(...) {
//       QCoreApplication app(argc, argv);
//       tessel::rpc::ServerHost host;
//       host.registerClass(tessel::rpc::classes::Portway,
//                          [] { return std::make_unique<Gateway>(); });
//       return host.run();
//   }
//
// Members seen by the client: ServiceName, LoggingMode and IsRunning
// (properties), CheckPrevInstance, KillService, QueryServiceInfo,
// StartService, StopService (methods) and the event EventLog(DateTime,
// MessageType, Source, Message). CheckPrevInstance in a process that has
// already served another service object ends the process, so the caller's
// call fails with 0x800706BE: "an earlier instance is still running". A
// service whose earlier instance elsewhere still holds its instance lock
// (instancelock.h) fails the call with error 7, which means the same.
//
// Client side: ServiceClient (serviceclient.h).

#include "platform/data/connectionhold.h"
#include "platform/rpc/serverobject.h"
#include "platform/service/eventlogoutlet.h"

#include <QLockFile>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace tessel::service {

class ServiceComponent : public rpc::DispatchObject {
public:
    explicit ServiceComponent(const QString& serviceName);
    ~ServiceComponent() override;

    QString ServiceName() const { return serviceName_; }
    qint16 LoggingMode() const { return loggingMode_; }
    bool IsRunning() const { return running_; }

    // Raises EventLog at the client when the logging mode lets MESSAGETYPE
    // through (0: below 5, 1: below 7, 2: all), without waiting for it. False
    // when the line was not sent (no client, or one that is behind): it went
    // to the log file instead.
    bool RaiseEventLog(qint32 MessageType, const QString& Source, const QString& Message);
    bool RaiseEventLog(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message);

    // Whether LOGGINGMODE lets MESSAGETYPE through.
    static bool Passes(qint16 loggingMode, qint32 MessageType);

protected:
    // StartService and StopService; their result goes back to the caller.
    // A ComError thrown here reaches the caller unchanged.
    virtual bool OnStartService() = 0;
    virtual bool OnStopService() = 0;
    // Free text about the service for QueryServiceInfo.
    virtual QString OnQueryServiceInfo() const;
    virtual void OnLoggingModeChanged(qint16) {}
    // CheckPrevInstance in the first object of the process: throws ComError
    // 7 while an earlier instance elsewhere still runs.
    virtual void OnCheckPrevInstance() {}

    void SetRunning(bool running) { running_ = running; }

    // For a start: run/LOCKNAME.lock (instancelock.h), waiting up to WAITMS.
    // Null when it cannot be had, after a log line of SOURCE that the
    // service (WHAT) is not started and why.
    std::unique_ptr<QLockFile> LockForStart(const QString& lockName, int waitMs, const QString& source,
                                            const QString& what);

private:
    void CheckPrevInstance();
    QCborValue StartService();
    QCborValue StopService();

    QString serviceName_;
    qint16 loggingMode_ = 1;
    bool running_ = false;
    int ordinal_ = 0; // 1 for the first service object of the process
    EventLogOutlet log_;
    // The database the service started on, kept until it stops.
    std::optional<ConnectionHold> database_;
};

} // namespace tessel::service
