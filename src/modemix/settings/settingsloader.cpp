/*
 * Reads the global and the per-port modem settings from the local machine hive into settings
 * objects. Both loaders pair a value name with a default text and a setter, and run each pair
 * through Step, so a setter that throws does not stop the others. ValueReader fetches the text
 * below one key and converts numbers; a text that does not convert skips the setter. For devices,
 * DeviceName is read first and decides whether the port gets an object at all.
 */
#include "modemix/settings/settingsloader.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/settings/reglib.h"
#include "modemix/codec/atreply.h"
#include "modemix/settings/modxkeys.h"
#include "modemix/settings/wholenumber.h"

#include <QVariant>
#include <algorithm>
#include <exception>
#include <functional>

namespace tessel::modemix {

namespace {

class ValueReader {
public:
    explicit ValueReader(QString key) : key_(std::move(key)) {}

    QString Text(const QString& name, const QString& fallback) const
    {
        QVariant value;
        reg_.ReadRegValue(RegHive::LocalMachine, key_, name, RegValueType::String, fallback, value);
        return value.toString();
    }

    // Puts the number into the property; a text that is no number leaves it.
    void Number(const QString& name, const QString& fallback, const std::function<void(qint16)>& put) const
    {
        // The fallback takes the same path as a stored text: a missing "Retries" arrives as "3"
        // and put gets 3. A stored "abc" or "40000" converts to nothing, so put is not called.
        if (const std::optional<qint16> value = ToInt16(Text(name, fallback)))
            put(*value);
    }

private:
    RegLib reg_;
    QString key_;
};

// A step that fails is skipped; loading goes on with the next one.
void Step(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception&) {
    }
}

// An empty text means no PIN and is not handed to the decryption.
QString DecipherPIN(const QString& stored)
{
    if (stored.isEmpty())
        return {};
    return modCryptoFunctions::DecryptString(stored, cryptosettings::StorageKey());
}

void LoadDevice(GSMDeviceSettings& d, const ValueReader& r, QList<OutOfRangeSetting>* outOfRange)
{
    using S = GSMDeviceSettings;
    // Step runs the lambda before it returns, so capturing the arguments by reference is enough.
    auto num = [&](const char* name, const char* fallback, void (S::*put)(qint16)) {
        Step([&] { r.Number(QLatin1String(name), QLatin1String(fallback), [&](qint16 v) { (d.*put)(v); }); });
    };
    auto text = [&](const char* name, const char* fallback, void (S::*put)(const QString&)) {
        Step([&] { (d.*put)(r.Text(QLatin1String(name), QLatin1String(fallback))); });
    };
    num("Enabled", "1", &S::SetEnabled);
    text("BaudRate", "9600", &S::SetBaudRate);
    text("Parity", "N", &S::SetParity);
    text("DataBits", "8", &S::SetDataBits);
    text("StopBits", "1", &S::SetStopBits);
    num("Handshaking", "1", &S::SetHandshaking);
    num("TransmitPacing", "1", &S::SetTransmitPacing);
    num("SendDelay", "0", &S::SetSendDelay);
    text("UserInit", "", &S::SetUserInit);
    text("SCAddress", "", &S::SetSCAddress);
    // Deciphering happens inside the step, so a PIN that makes it throw is skipped without costing
    // the device its other settings.
    Step([&] { d.SetPIN(DecipherPIN(r.Text(QStringLiteral("PIN"), QString()))); });
    text("Direction", "4", &S::SetDirection);
    num("LocalNetwork", "0", &S::SetLocalNW);
    num("Mode", "0", &S::SetMode);
    num("Encoding", "0", &S::SetEncoding);
    text("Concatenate", "0", &S::SetConcatenate);
    text("MaxSegments", "2", &S::SetMaxSegments);
    // The indication digits go to the modem as they stand: one outside the
    // range AT+CNMI takes (written by hand) is held to it, or, for the
    // driver, gets its default, since the nearest end may turn notices off.
    auto digit = [&](const char* name, const char* fallback, qint16 top, void (S::*put)(qint16)) {
        Step([&] {
            r.Number(QLatin1String(name), QLatin1String(fallback), [&](qint16 v) {
                // Example with MT (top 3, default 1): a stored 7 becomes 3 without outOfRange, and
                // 1 with it; a stored -1 becomes 0 or 1.
                if (v >= 0 && v <= top) {
                    (d.*put)(v);
                } else if (!outOfRange) {
                    (d.*put)(std::clamp<qint16>(v, 0, top));
                } else {
                    const qint16 standard = qint16(QByteArray(fallback).toShort());
                    (d.*put)(standard);
                    outOfRange->append({d.COMPort(), QLatin1String(name), QString::number(v), standard});
                }
            });
        });
    };
    // The limits differ: a stored 3 passes for MI but is out of range for DS, which ends at 2.
    digit("MI", "2", 3, &S::SetMI);
    digit("MT", "1", 3, &S::SetMT);
    digit("BM", "0", 3, &S::SetBM);
    digit("DS", "0", 2, &S::SetDS);
    digit("BFR", "0", 1, &S::SetBFR);
    text("Memory1", "SM", &S::SetMemory1);
    text("Memory2", "", &S::SetMemory2);
    text("Memory3", "", &S::SetMemory3);
    num("FlushMemory", "0", &S::SetFlushMemory);
}

} // namespace

void LoadGlobalSettings(GlobalDvcSettings& settings)
{
    using G = GlobalDvcSettings;
    const ValueReader r(ModxConnectorKey());
    auto num = [&](const char* name, const char* fallback, void (G::*put)(qint16)) {
        Step([&] { r.Number(QLatin1String(name), QLatin1String(fallback), [&](qint16 v) { (settings.*put)(v); }); });
    };
    auto text = [&](const char* name, const char* fallback, void (G::*put)(const QString&)) {
        Step([&] { (settings.*put)(r.Text(QLatin1String(name), QLatin1String(fallback))); });
    };
    num("CommsMode", "0", &G::SetCommsMode);
    text("AutoBaudRate", "9600", &G::SetAutoBaudRate);
    text("AutoParity", "N", &G::SetAutoParity);
    text("AutoDataBits", "8", &G::SetAutoDataBits);
    text("AutoStopBits", "1", &G::SetAutoStopBits);
    // Handled as text, unlike the Handshaking value of a device.
    text("AutoHandshaking", "1", &G::SetAutoHandshaking);
    num("TimeOut", "20", &G::SetTimeOut);
    num("StateChkInterval", "1", &G::SetStateChkInterval);
    num("Retries", "3", &G::SetRetries);
    num("BatteryLevelCheck", "0", &G::SetBatteryLevelCheck);
    num("ChargerCheck", "0", &G::SetChargerCheck);
    num("DSRCheck", "0", &G::SetDSRCheck);
    num("COMPortLogging", "0", &G::SetCOMPortLogging);
}

void LoadDeviceSettings(DeviceSettingsList& devices, const QString& port, QList<OutOfRangeSetting>* outOfRange)
{
    // The list describes this load alone, so entries of an earlier call are dropped.
    if (outOfRange)
        outOfRange->clear();
    int first = 1;
    int last = MaxPorts;
    if (!port.isEmpty()) {
        // No digits, or too many, give port 0: normally no device.
        bool ok = false;
        // "COM3" gives 3, so both ends of the range are 3 and one sub-key is read.
        const int number = DigitsOnly(port).toInt(&ok);
        first = last = ok ? number : 0;
    }

    devices.clear();
    // The index is not the port number: devices on COM2 and COM5 sit at 1 and 2.
    devices.push_back(nullptr);
    for (int p = first; p <= last; ++p) {
        const ValueReader r(DeviceKey(p));
        QString name;
        Step([&] { name = r.Text(QStringLiteral("DeviceName"), QString()); });
        // A read that throws also leaves the name empty, so the port then counts as having no
        // device.
        if (name.isEmpty())
            continue;
        auto device = std::make_unique<GSMDeviceSettings>();
        device->SetDeviceName(name);
        // Set before LoadDevice, which copies the port name into the out-of-range entries.
        device->SetCOMPort(QStringLiteral("COM") + QString::number(p));
        LoadDevice(*device, r, outOfRange);
        devices.push_back(std::move(device));
    }
}

} // namespace tessel::modemix
