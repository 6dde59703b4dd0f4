#pragma once

#include <QObject>
#include <QTimer>

namespace tessel::handlink {

// How often the listener's periodic work runs. Tests shorten them.
struct DeviceTimings {
    int statusCheckMs = 10000; // phone status check, while running
    int getMessagesMs = 15000; // stored-message check, once after the phone is ready
    int alertMs = 15000;       // alert timer, while any alert is active
};

// The timings that listeners made from now on use.
DeviceTimings deviceTimings();
void setDeviceTimings(const DeviceTimings& timings);

// The timers that drive the listener's periodic work. It reports each tick
// and, when it is shut other than through Unload (the application quits
// under the library), ClosedAbnormally.
class frmTimers : public QObject {
    Q_OBJECT

public:
    explicit frmTimers(const DeviceTimings& timings, QObject* parent = nullptr);

    void StartStatusCheck();
    void StopStatusCheck();
    void StartMessageCheck();
    void StopMessageCheck();
    bool MessageCheckRunning() const { return tmrGetMessages.isActive(); }
    bool StatusCheckRunning() const { return tmrStatusCheck.isActive(); }
    void StartAlert();
    void StopAlert();
    bool AlertRunning() const { return tmrAlert.isActive(); }

    // The library's own shut-down: stops every timer, reports nothing.
    void Unload();
    // Shut from outside while the listener still uses it.
    void CloseAbnormally();

signals:
    void StatusCheckTick();
    void GetMessagesTick();
    void ClosedAbnormally();

private:
    DeviceTimings timings_;
    QTimer tmrStatusCheck;
    QTimer tmrGetMessages;
    QTimer tmrAlert;
    bool unloaded_ = false;
};

} // namespace tessel::handlink
