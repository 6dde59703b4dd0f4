#pragma once

#include "manager/monitor/queueactions.h"

namespace tessel {
class DataHandler;
}
namespace tessel::manager {
class ManagerShell;
}

namespace tessel::monitor {

// Operator actions as event-log entries of type 5: to the Router while the
// control link is up, else straight into the event log with the source
// "Manager:" ("Manager:  (Remote)" on a remote Manager).
class ManagerNotices : public NoticeSink {
public:
    ManagerNotices(manager::ManagerShell& shell, DataHandler& data);
    void record(const QString& notice) override;

private:
    manager::ManagerShell& shell_;
    DataHandler& data_;
};

} // namespace tessel::monitor
