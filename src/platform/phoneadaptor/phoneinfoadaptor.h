#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace tessel::phoneadaptor {

// The phone's present status; every call reads it afresh. A failing call
// throws ComError (code::AdaptorFailed) and leaves its cause in the phone
// information adaptor's LastError.
class PhoneStatus {
public:
    virtual ~PhoneStatus() = default;

    virtual QString DeviceId() = 0;
    virtual bool NetworkServiceAvailable() = 0;
    // 1 = low.
    virtual qint32 BatteryState() = 0;
    virtual bool PowerSupplyConnected() = 0;
    // 0 = none, 1 = low, higher = better.
    virtual qint32 SignalLevel() = 0;
};

// The phone information adaptor: the phone's connection state (state::...)
// and status, and an event when the connection state changes (after
// StartNotifications). Events arrive through the event loop.
class PhoneInfoAdaptor : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual qint32 ConnectionState() = 0;
    virtual void StartNotifications() = 0;
    virtual void Stop() = 0;
    virtual qint32 LastError() const = 0;
    virtual PhoneStatus& Status() = 0;

signals:
    void ConnectionStateChanged(qint32 state);
};

} // namespace tessel::phoneadaptor
