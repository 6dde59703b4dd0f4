#pragma once

#include "platform/service/servicecomponent.h"

#include <QLockFile>
#include <QPointer>

#include <memory>

namespace tessel {

class Portway;

// The mail gateway as a supervised service (class Portway.Portway):
// StartService reads the settings and starts the SMTP and POP3 servers (and
// the outbound relay); StopService stops them. Log entries go to the client
// as EventLog events. A running gateway holds run/portway.lock, as the
// gateway run in the foreground does.
class PortwayService : public service::ServiceComponent {
public:
    // run/portway.lock, and how long a start waits for another holder.
    static inline const QString kLockName = QStringLiteral("portway");
    static constexpr int kLetGoMs = 5000;

    PortwayService();
    ~PortwayService() override;

protected:
    bool OnStartService() override;
    bool OnStopService() override;
    QString OnQueryServiceInfo() const override;
    void OnCheckPrevInstance() override;

private:
    void StopGateway();

    QPointer<Portway> gateway_;
    QString info_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace tessel
