/*
 * Keeps the shared modem settings in memory, with no checks and no access to the store. A query
 * run lays its choices over the stored values through these setters before the devices are used.
 */
#pragma once

#include <QString>
#include <QtGlobal>

namespace tessel::modemix {

// The modem settings that every device shares. Plain property pairs: put
// stores the value unchanged, get returns it; a new object holds 0 and empty
// text. Each object belongs to one thread.
class GlobalDvcSettings {
public:
    // The numbers are not checked for range, so code that uses one has to cope with zero and
    // negative values.
    qint16 TimeOut() const { return timeOut_; }
    void SetTimeOut(qint16 v) { timeOut_ = v; }
    qint16 StateChkInterval() const { return stateChkInterval_; }
    void SetStateChkInterval(qint16 v) { stateChkInterval_ = v; }
    qint16 BatteryLevelCheck() const { return batteryLevelCheck_; }
    void SetBatteryLevelCheck(qint16 v) { batteryLevelCheck_ = v; }
    qint16 ChargerCheck() const { return chargerCheck_; }
    void SetChargerCheck(qint16 v) { chargerCheck_ = v; }
    // RunQuery replaces this value, COMPortLogging and CommsMode when the query's arguments name
    // them.
    qint16 DSRCheck() const { return dsrCheck_; }
    void SetDSRCheck(qint16 v) { dsrCheck_ = v; }
    qint16 COMPortLogging() const { return comPortLogging_; }
    void SetCOMPortLogging(qint16 v) { comPortLogging_ = v; }
    qint16 Retries() const { return retries_; }
    void SetRetries(qint16 v) { retries_ = v; }
    qint16 CommsMode() const { return commsMode_; }
    void SetCommsMode(qint16 v) { commsMode_ = v; }
    // The text getters return a reference into this object: it is valid only while the object
    // lives, and it shows a later put.
    const QString& AutoBaudRate() const { return autoBaudRate_; }
    void SetAutoBaudRate(const QString& v) { autoBaudRate_ = v; }
    const QString& AutoParity() const { return autoParity_; }
    void SetAutoParity(const QString& v) { autoParity_ = v; }
    const QString& AutoDataBits() const { return autoDataBits_; }
    void SetAutoDataBits(const QString& v) { autoDataBits_ = v; }
    const QString& AutoStopBits() const { return autoStopBits_; }
    void SetAutoStopBits(const QString& v) { autoStopBits_ = v; }
    const QString& AutoHandshaking() const { return autoHandshaking_; }
    void SetAutoHandshaking(const QString& v) { autoHandshaking_ = v; }

private:
    // The initialisers are needed, as a qint16 member without one would start with an
    // indeterminate value; the QString members start empty by themselves.
    qint16 timeOut_ = 0;
    qint16 stateChkInterval_ = 0;
    qint16 batteryLevelCheck_ = 0;
    qint16 chargerCheck_ = 0;
    qint16 dsrCheck_ = 0;
    qint16 comPortLogging_ = 0;
    qint16 retries_ = 0;
    qint16 commsMode_ = 0;
    QString autoBaudRate_;
    QString autoParity_;
    QString autoDataBits_;
    QString autoStopBits_;
    QString autoHandshaking_;
};

} // namespace tessel::modemix
