#pragma once

#include <QString>
#include <QtGlobal>

namespace tessel::router {

// What the control link drives: the Router's supervision operations and its
// log writer.
class ControlTarget {
public:
    virtual ~ControlTarget() = default;
    virtual void RemoteServerShutdown() = 0;
    virtual void RemoteRestartGateway() = 0;
    virtual void RemoteQueryServices() = 0;
    virtual void RemoteCheckDBConnection() = 0;
    virtual bool StartService(int serviceType) = 0;
    virtual bool StopService(int serviceType) = 0;
    virtual bool QueryService(int serviceType) = 0;
    virtual void WriteLog(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message) = 0;
};

} // namespace tessel::router
