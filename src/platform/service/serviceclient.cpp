/*
 * Forwards each call by name to a service object in another process, over the one
 * rpc::RemoteObject that this handle owns. Property reads and writes and method calls go out
 * through it, and each answer is converted here to a plain Qt or C++ type. Events come the other
 * way: the constructor ties the remote object's signals to this class's own.
 */
#include "platform/service/serviceclient.h"

#include "platform/rpc/remoteobject.h"

namespace tessel::service {

std::unique_ptr<ServiceClient> ServiceClient::Create(const QString& className, int callTimeoutMs)
{
    rpc::RemoteObject::Options options;
    options.callTimeoutMs = callTimeoutMs;
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<ServiceClient>(new ServiceClient(rpc::RemoteObject::create(className, options)));
}

ServiceClient::ServiceClient(std::unique_ptr<rpc::RemoteObject> remote)
    : remote_(std::move(remote))
{
    // ARGS arrives as a non-const reference, so the handler must run while the signal is being
    // raised, hence the direct connection. The name matches in any case; an EventLog with fewer
    // than four arguments is dropped.
    connect(remote_.get(), &rpc::RemoteObject::eventRaised, this, [this](const QString& name, QCborArray& args) {
        if (name.compare(QLatin1String("EventLog"), Qt::CaseInsensitive) == 0 && args.size() >= 4)
            emit EventLog(args.at(0).toString(), int(args.at(1).toInteger()), args.at(2).toString(),
                          args.at(3).toString());
    }, Qt::DirectConnection);
    connect(remote_.get(), &rpc::RemoteObject::linkClosed, this, &ServiceClient::LinkClosed);
}

// Defined here because the header only forward-declares RemoteObject, and unique_ptr needs the
// whole type to delete it.
ServiceClient::~ServiceClient() = default;

QString ServiceClient::ServiceName()
{
    return remote_->getProperty(QStringLiteral("ServiceName")).toString();
}

void ServiceClient::SetLoggingMode(qint16 mode)
{
    remote_->putProperty(QStringLiteral("LoggingMode"), mode);
}

qint16 ServiceClient::LoggingMode()
{
    return qint16(remote_->getProperty(QStringLiteral("LoggingMode")).toInteger());
}

bool ServiceClient::IsRunning()
{
    return remote_->getProperty(QStringLiteral("IsRunning")).toBool();
}

void ServiceClient::CheckPrevInstance()
{
    remote_->call(QStringLiteral("CheckPrevInstance"));
}

void ServiceClient::KillService()
{
    remote_->call(QStringLiteral("KillService"));
}

QString ServiceClient::QueryServiceInfo()
{
    return remote_->call(QStringLiteral("QueryServiceInfo")).toString();
}

bool ServiceClient::StartService()
{
    return remote_->call(QStringLiteral("StartService")).toBool();
}

bool ServiceClient::StopService()
{
    return remote_->call(QStringLiteral("StopService")).toBool();
}

bool ServiceClient::StopPending()
{
    return remote_->getProperty(QStringLiteral("StopPending")).toBool();
}

void ServiceClient::SetCallTimeout(int ms)
{
    remote_->setCallTimeout(ms);
}

void ServiceClient::BoundCallUnderWay(int ms)
{
    remote_->boundCallUnderWay(ms);
}

qint64 ServiceClient::ServerPid() const
{
    return remote_->serverPid();
}

void ServiceClient::PaceLogLines(int intervalMs)
{
    remote_->setNoticePacing(intervalMs);
}

bool ServiceClient::IsConnected() const
{
    return remote_->isConnected();
}

} // namespace tessel::service
