#pragma once

#include "platform/service/servicecomponent.h"

#include <QLockFile>
#include <QPointer>

#include <memory>

namespace tessel {

class ArbiterService;

// The rules host as a supervised service (class Arbiter.Arbiter):
// StartService begins the passes, StopService ends them; log entries go to
// the client as EventLog events, filtered by the logging mode it sets.
class ArbiterComponent : public service::ServiceComponent {
public:
    ArbiterComponent();
    ~ArbiterComponent() override;

protected:
    bool OnStartService() override;
    bool OnStopService() override;
    QString OnQueryServiceInfo() const override;
    void OnCheckPrevInstance() override;

private:
    void StopPasses();

    QPointer<ArbiterService> service_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace tessel
