#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace tessel::rpc {
class RemoteObject;
}

namespace tessel::service {

// The Router's handle on a supervised service in its own process, through the
// ServiceComponent members (servicecomponent.h). Every call throws ComError as
// tessel::rpc::RemoteObject does: 462 once the service's process is gone,
// 0x800706BE when it ended during the call. Releasing the handle (deleting
// it) releases the service object, and its process ends when nothing else
// holds one.
class ServiceClient : public QObject {
    Q_OBJECT
public:
    // Creates an object of CLASSNAME, starting its program when needed.
    // CALLTIMEOUTMS bounds every later call.
    static std::unique_ptr<ServiceClient> Create(const QString& className, int callTimeoutMs = 60000);
    ~ServiceClient() override;

    QString ServiceName();
    void SetLoggingMode(qint16 mode);
    qint16 LoggingMode();
    bool IsRunning();
    void CheckPrevInstance();
    void KillService();
    QString QueryServiceInfo();
    bool StartService();
    bool StopService();
    // The transport service only: its stop has returned but still ends the
    // send under way and records it.
    bool StopPending();
    // Bounds every later call.
    void SetCallTimeout(int ms);
    // Bounds the call that waits beneath the caller now, if any.
    void BoundCallUnderWay(int ms);

    // The service program's process id (0 when unknown).
    qint64 ServerPid() const;
    // False once the link to the service's process has gone.
    bool IsConnected() const;
    // Reads the service's log lines at most once per INTERVALMS while it
    // sends nothing else (rpc::RemoteObject::setNoticePacing); calls are
    // never held by it.
    void PaceLogLines(int intervalMs);

signals:
    void EventLog(QString DateTime, int MessageType, QString Source, QString Message);
    // The link to the service's process has closed: the process ended or
    // dropped it. Every later call fails.
    void LinkClosed();

private:
    explicit ServiceClient(std::unique_ptr<rpc::RemoteObject> remote);
    std::unique_ptr<rpc::RemoteObject> remote_;
};

} // namespace tessel::service
