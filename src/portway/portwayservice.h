#pragma once

#include "platform/service/servicecomponent.h"

#include <QPointer>

namespace tessel {

class Portway;

// The mail gateway as a supervised service (class Portway.Portway):
// StartService reads the settings and starts the SMTP and POP3 servers (and
// the outbound relay); StopService stops them. Log entries go to the client
// as EventLog events.
class PortwayService : public service::ServiceComponent {
public:
    PortwayService();
    ~PortwayService() override;

protected:
    bool OnStartService() override;
    bool OnStopService() override;
    QString OnQueryServiceInfo() const override;

private:
    void StopGateway();

    QPointer<Portway> gateway_;
    QString info_;
};

} // namespace tessel
