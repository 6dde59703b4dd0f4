/*
 * Moves a device form to and from the registry. Saving writes each value as text through a
 * ValueWriter, reads the device back through the driver's loader and compares the two, and only
 * then removes the key of a port the device has left. StoreWriter is the writer that works on the
 * local machine hive; loadDevice turns the loader's typed settings back into form text, which
 * serves both editing and the check after saving.
 */
#include "modemconfig/devicestore.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/settings/reglib.h"
#include "modemix/codec/atreply.h"
#include "modemix/settings/modxkeys.h"
#include "modemix/settings/settingsloader.h"

#include <QList>
#include <QPair>
#include <QVariant>

namespace tessel::modemconfig {

namespace {

// The values in the order they are written.
QList<QPair<QString, QString>> storedValues(const DeviceForm& f)
{
    // The PIN is encrypted only on its way to the store; the form keeps it in clear. An empty PIN
    // is stored as empty text, not as an encrypted empty string.
    const QString pin = f.pin.isEmpty() ? QString()
                                        : modCryptoFunctions::EncryptString(f.pin, cryptosettings::StorageKey());
    return {{QStringLiteral("DeviceName"), f.deviceName}, {QStringLiteral("Enabled"), f.enabled},
            {QStringLiteral("BaudRate"), f.baudRate},     {QStringLiteral("Parity"), f.parity},
            {QStringLiteral("DataBits"), f.dataBits},     {QStringLiteral("StopBits"), f.stopBits},
            {QStringLiteral("Handshaking"), f.handshaking}, {QStringLiteral("TransmitPacing"), f.transmitPacing},
            {QStringLiteral("SendDelay"), f.sendDelay},   {QStringLiteral("UserInit"), f.userInit},
            {QStringLiteral("SCAddress"), f.scAddress},   {QStringLiteral("PIN"), pin},
            {QStringLiteral("Direction"), f.direction},   {QStringLiteral("LocalNetwork"), f.localNetwork},
            {QStringLiteral("Mode"), f.mode},             {QStringLiteral("Encoding"), f.encoding},
            {QStringLiteral("Concatenate"), f.concatenate}, {QStringLiteral("MaxSegments"), f.maxSegments},
            {QStringLiteral("MI"), f.mi},                 {QStringLiteral("MT"), f.mt},
            {QStringLiteral("BM"), f.bm},                 {QStringLiteral("DS"), f.ds},
            {QStringLiteral("BFR"), f.bfr},               {QStringLiteral("Memory1"), f.memory1},
            {QStringLiteral("Memory2"), f.memory2},       {QStringLiteral("Memory3"), f.memory3},
            {QStringLiteral("FlushMemory"), f.flushMemory}};
}

// Gives 0 for a port that is refused, which callers must test before building a key from it.
int portNumber(const QString& port)
{
    bool ok = false;
    const int n = modemix::DigitsOnly(port).toInt(&ok);
    return ok && port.startsWith(QLatin1String("COM")) && n >= 1 && n <= modemix::MaxPorts ? n : 0;
}

// Brings a number to the form QString::number gives, so "05" and " 5 " both become "5". Text that
// is no number comes back unchanged and is then compared as it stands.
QString number(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? QString::number(n) : text;
}

} // namespace

bool StoreWriter::write(const QString& key, const QString& name, const QString& value)
{
    // RegLib reports success as 0. Writing to the local machine hive normally needs administrator
    // rights, so a failure here can simply mean that they are lacking.
    return RegLib().WriteRegValue(RegHive::LocalMachine, key, name, RegValueType::String, value) == 0;
}

bool StoreWriter::removeKey(const QString& parentKey, const QString& keyName)
{
    return RegLib().DeleteRegKey(RegHive::LocalMachine, parentKey, keyName) == 0;
}

std::optional<DeviceForm> loadDevice(const QString& port)
{
    modemix::DeviceSettingsList devices;
    modemix::LoadDeviceSettings(devices, port);
    // Slot 0 is not a device; the one asked for is in slot 1, and a short list or a null slot
    // means there is none.
    if (devices.size() < 2 || !devices[1])
        return std::nullopt;
    const modemix::GSMDeviceSettings& d = *devices[1];
    DeviceForm f;
    f.deviceName = d.DeviceName();
    f.enabled = QString::number(d.Enabled());
    f.baudRate = d.BaudRate();
    f.parity = d.Parity();
    f.dataBits = d.DataBits();
    f.stopBits = d.StopBits();
    f.handshaking = QString::number(d.Handshaking());
    f.transmitPacing = QString::number(d.TransmitPacing());
    f.sendDelay = QString::number(d.SendDelay());
    f.userInit = d.UserInit();
    f.scAddress = d.SCAddress();
    f.pin = d.PIN();
    f.direction = d.Direction();
    f.localNetwork = QString::number(d.LocalNW());
    f.mode = QString::number(d.Mode());
    f.encoding = QString::number(d.Encoding());
    f.concatenate = d.Concatenate();
    f.maxSegments = d.MaxSegments();
    f.mi = QString::number(d.MI());
    f.mt = QString::number(d.MT());
    f.bm = QString::number(d.BM());
    f.ds = QString::number(d.DS());
    f.bfr = QString::number(d.BFR());
    f.memory1 = d.Memory1();
    f.memory2 = d.Memory2();
    f.memory3 = d.Memory3();
    f.flushMemory = QString::number(d.FlushMemory());
    return f;
}

// Returns an error text, or nothing when the device was saved. storedPort is the port the device
// was loaded from, empty for a new one.
std::optional<QString> saveDevice(const DeviceForm& form, const QString& port, const QString& storedPort,
                                  ValueWriter& writer)
{
    const int target = portNumber(port);
    if (target == 0)
        return QStringLiteral("%1 is not a COM port from COM1 to COM%2.").arg(port).arg(modemix::MaxPorts);
    const QString key = modemix::DeviceKey(target);
    // Stops at the first failed write. Values written before it stay under the key, and the old
    // port's key has not been touched yet.
    for (const auto& [name, value] : storedValues(form)) {
        if (!writer.write(key, name, value))
            return QStringLiteral("The setting %1 of %2 could not be written; the device was not saved.").arg(name, port);
    }
    // What the driver will read must be what was meant, numbers compared as numbers.
    DeviceForm expected = form;
    // The pointers lead into the copy, so the caller's form keeps its text. The other fields, such
    // as baudRate, are compared exactly as typed.
    for (QString* field : {&expected.enabled, &expected.handshaking, &expected.transmitPacing, &expected.sendDelay,
                           &expected.localNetwork, &expected.mode, &expected.encoding, &expected.concatenate,
                           &expected.maxSegments, &expected.mi, &expected.mt, &expected.bm, &expected.ds,
                           &expected.bfr, &expected.flushMemory})
        *field = number(*field);
    // The read goes through the loader and not the writer, so a ValueWriter that stores anywhere
    // the loader does not look ends in the error below.
    const std::optional<DeviceForm> stored = loadDevice(port);
    if (!stored || *stored != expected)
        return QStringLiteral("The settings of %1 did not read back as written; the device was not saved.").arg(port);
    // Comes last so that the old settings survive any earlier failure: moving from COM3 to COM5
    // deletes COM3 only once COM5 has read back correctly. With an unchanged port the removal must
    // be skipped, or it would delete what was just saved.
    if (!storedPort.isEmpty() && storedPort != port) {
        const int old = portNumber(storedPort);
        if (old != 0 && !writer.removeKey(modemix::ModxConnectorKey(), QStringLiteral("COM") + QString::number(old)))
            return QStringLiteral("The device was saved on %1, but its old settings on %2 could not be removed.")
                .arg(port, storedPort);
    }
    return std::nullopt;
}

} // namespace tessel::modemconfig
