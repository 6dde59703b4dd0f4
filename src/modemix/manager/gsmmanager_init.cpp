// Init: the device table from the modem settings, a worker per device, the
// ports opened, the modems initialised.
#include "modemix/manager/gsmmanager.h"

#include "modemix/codec/atreply.h"
#include "modemix/manager/deviceworker.h"
#include "modemix/manager/drivermarker.h"
#include "modemix/prefixes/storeprefixes.h"
#include "modemix/settings/modxkeys.h"
#include "modemix/settings/wholenumber.h"

#include <utility>

namespace tessel::modemix {

namespace {

const QString kPlainSource = QStringLiteral("GSM Manager Class");

// Gives an engine its own copy of the shared values. The Auto values stay out because LoadSettings
// has already put them into the device template.
void CopyGlobalValues(const GlobalDvcSettings& from, GlobalDvcSettings& to)
{
    to.SetCommsMode(from.CommsMode());
    to.SetTimeOut(from.TimeOut());
    to.SetRetries(from.Retries());
    to.SetStateChkInterval(from.StateChkInterval());
    to.SetBatteryLevelCheck(from.BatteryLevelCheck());
    to.SetChargerCheck(from.ChargerCheck());
    to.SetDSRCheck(from.DSRCheck());
    to.SetCOMPortLogging(from.COMPortLogging());
}

// Copies a device's values in the table's order. Automatic mode leaves out
// the name and port (set per port) and the two segment values.
void CopyDeviceValues(const GSMDeviceSettings& from, GSMDeviceSettings& to, bool configured)
{
    if (configured)
        to.SetDeviceName(from.DeviceName());
    to.SetEnabled(from.Enabled());
    if (configured)
        to.SetCOMPort(from.COMPort());
    to.SetBaudRate(from.BaudRate());
    to.SetParity(from.Parity());
    to.SetDataBits(from.DataBits());
    to.SetStopBits(from.StopBits());
    to.SetHandshaking(from.Handshaking());
    to.SetTransmitPacing(from.TransmitPacing());
    to.SetSendDelay(from.SendDelay());
    to.SetMode(from.Mode());
    to.SetEncoding(from.Encoding());
    // An automatic device keeps the segment values its engine's settings already hold.
    if (configured) {
        to.SetConcatenate(from.Concatenate());
        to.SetMaxSegments(from.MaxSegments());
    }
    to.SetUserInit(from.UserInit());
    to.SetSCAddress(from.SCAddress());
    to.SetPIN(from.PIN());
    to.SetDirection(from.Direction());
    to.SetLocalNW(from.LocalNW());
    to.SetMI(from.MI());
    to.SetMT(from.MT());
    to.SetBM(from.BM());
    to.SetDS(from.DS());
    to.SetBFR(from.BFR());
    to.SetMemory1(from.Memory1());
    to.SetMemory2(from.Memory2());
    to.SetMemory3(from.Memory3());
    to.SetFlushMemory(from.FlushMemory());
}

} // namespace

// Runs three stages in order: build the table, open the ports, initialise the modems. The && chain
// stops at the first stage that returns false, and unless a shutdown is already pending, such a
// failure ends in Shutdown(true). In query mode the running marker is not touched and no state
// check is started.
bool GSMManager::Init(bool QueryMode)
{
    // A positive count means a call such as SendMessage or StartListening still holds the table,
    // which a rebuild would pull from under it. This can happen even on one thread, because RunOn
    // serves events while it waits.
    if (tableUses_ > 0) {
        RaiseOwnLog(3, kPlainSource, QStringLiteral("Init was called while the devices are in use; it is refused"));
        return false;
    }
    bool started = false;
    {
        // Covers all three stages, so that a nested Init is refused and a Shutdown waits until
        // they have returned.
        const TableUse use(*this);
        try {
            if (!QueryMode) {
                const QString name = DriverMarkerName();
                // The marker may still be set from an earlier Init; its handle is given up before
                // markHandle_ is overwritten.
                if (IsDriverMarked(name))
                    UnmarkDriver(markHandle_);
                markHandle_ = MarkDriver(name);
            }
            started = BuildDeviceTable(QueryMode) && OpenPorts() && InitialiseDevices(QueryMode);
        } catch (...) {
            ReportFailure(std::current_exception());
        }
        // The Shutdown asked for meanwhile runs as this scope ends.
        if (ShutdownPending())
            return false;
    }
    if (started)
        return true;
    // Every worker goes again; the running marker stays as it is.
    Shutdown(true);
    return false;
}

// Leaves autoDeviceTemplate_ null unless CommsMode is 0. BuildDeviceTable tests the same value
// before it dereferences the template, so the two tests must agree.
void GSMManager::LoadSettings()
{
    globalSettings_ = std::make_unique<GlobalDvcSettings>();
    LoadGlobalSettings(*globalSettings_);
    // The hook runs before CommsMode is read, so it can still switch between automatic and
    // configured devices.
    if (options_.adjustGlobalSettings)
        options_.adjustGlobalSettings(*globalSettings_);
    autoDeviceTemplate_.reset();
    if (globalSettings_->CommsMode() != 0)
        return;
    auto t = std::make_unique<GSMDeviceSettings>();
    t->SetEnabled(1);
    t->SetBaudRate(globalSettings_->AutoBaudRate());
    t->SetParity(globalSettings_->AutoParity());
    t->SetDataBits(globalSettings_->AutoDataBits());
    t->SetStopBits(globalSettings_->AutoStopBits());
    t->SetHandshaking(1);
    t->SetTransmitPacing(1);
    t->SetSendDelay(0);
    t->SetMode(0);
    t->SetEncoding(0);
    t->SetConcatenate(QStringLiteral("0"));
    t->SetUserInit(QString());
    t->SetSCAddress(QString());
    t->SetPIN(QString());
    // Matches the number 4 that BuildDeviceTable puts in the records of automatic devices; change
    // both together.
    t->SetDirection(QStringLiteral("4"));
    t->SetLocalNW(0);
    t->SetMI(2);
    t->SetMT(1);
    t->SetBM(0);
    t->SetDS(0);
    t->SetBFR(0);
    t->SetMemory1(QStringLiteral("SM"));
    t->SetMemory2(QString());
    t->SetMemory3(QString());
    t->SetFlushMemory(0);
    autoDeviceTemplate_ = std::move(t);
}

// Returns a worker whose engine knows its index and the global values but not yet its device
// settings or handler; BuildDeviceTable adds those. globalSettings_ must be loaded first, since it
// is dereferenced here.
std::unique_ptr<DeviceWorker> GSMManager::CreateWorker(bool queryMode, qint16 index)
{
    frmGSMComm::Options engineOptions;
    engineOptions.portFactory = options_.portFactory;
    engineOptions.clock = options_.clock;
    engineOptions.prefixSource = options_.prefixSource ? options_.prefixSource : StorePrefixes();
    auto worker = std::make_unique<DeviceWorker>(!queryMode, engineOptions);
    const GlobalDvcSettings& global = *globalSettings_;
    worker->Call([&](ThreadProxy& p) {
        p.SetMyIndex(index);
        CopyGlobalValues(global, p.oGlobalSettings());
    });
    return worker;
}

// Goes one of two ways: a CommsMode other than 0 gives a worker per configured device, 0 gives one
// per port number from 1 to MaxPorts. False means no devices, a pending shutdown or an exception;
// workers already made are then still in table_, and clearing them is left to Init.
bool GSMManager::BuildDeviceTable(bool queryMode)
{
    try {
        LoadSettings();
        ResetTable();
        if (globalSettings_->CommsMode() != 0) {
            QList<OutOfRangeSetting> outOfRange;
            LoadDeviceSettings(deviceSettings_, QString(), &outOfRange);
            for (const OutOfRangeSetting& setting : std::as_const(outOfRange))
                RaiseOwnLog(4, kPlainSource,
                            QStringLiteral("The setting %1 of the GSM device on %2 is %3, outside the range the device "
                                           "takes; the default %4 is used")
                                .arg(setting.name, setting.port, setting.value)
                                .arg(setting.used));
            // Element 0 is not a device and must be present, as the subtraction is unsigned. With
            // three elements n is 2 and the devices are 1 and 2.
            const size_t n = deviceSettings_.size() - 1;
            if (n == 0) {
                RaiseOwnLog(1, kPlainSource, QStringLiteral("No GSM devices have been configured for use"));
                return false;
            }
            for (size_t i = 1; i <= n; ++i) {
                const GSMDeviceSettings& device = *deviceSettings_[i];
                DeviceRecord& entry = table_.emplace_back();
                // The record needs the bare number; toShort gives 0 if the remaining text is empty
                // or too large for 16 bits.
                entry.Port = DigitsOnly(device.COMPort()).toShort();
                entry.Direction = ConvertInt32(device.Direction(), QStringLiteral("GSMManager.Init"));
                entry.Proxy = CreateWorker(queryMode, qint16(i));
                entry.Proxy->Call([&](ThreadProxy& p) {
                    CopyDeviceValues(device, p.oMySettings(), true);
                    p.SetCommsHandler(this);
                });
                // Checked after each worker, because a shutdown can be asked for while the table
                // is being built.
                if (ShutdownPending())
                    return false;
            }
            return true;
        }

        const GSMDeviceSettings& shared = *autoDeviceTemplate_;
        for (int i = 1; i <= MaxPorts; ++i) {
            DeviceRecord& entry = table_.emplace_back();
            entry.Port = qint16(i);
            entry.Direction = 4;
            entry.Proxy = CreateWorker(queryMode, qint16(i));
            // For i = 3 the device becomes AutoDevice_3 on COM3; passing false keeps the shared
            // copy from overwriting these two values.
            entry.Proxy->Call([&](ThreadProxy& p) {
                p.oMySettings().SetDeviceName(QStringLiteral("AutoDevice_%1").arg(i));
                p.oMySettings().SetCOMPort(QStringLiteral("COM%1").arg(i));
                CopyDeviceValues(shared, p.oMySettings(), false);
                p.SetCommsHandler(this);
            });
            if (ShutdownPending())
                return false;
        }
        return true;
    } catch (...) {
        ReportFailure(std::current_exception());
        return false;
    }
}

// Does not stop at the first success, so several modems can run side by side, yet one open port is
// enough to go on. A disabled or unopened device keeps its record and worker with PortOpen unset,
// and InitialiseDevices passes over it.
bool GSMManager::OpenPorts()
{
    try {
        bool anyOpen = false;
        for (size_t i = 1; i < table_.size(); ++i) {
            DeviceRecord& entry = table_[i];
            const bool enabled = entry.Proxy->Call([](ThreadProxy& p) { return p.oMySettings().Enabled() != 0; });
            if (ShutdownPending())
                return false;
            if (!enabled)
                continue;
            const bool open = entry.Proxy->Call([](ThreadProxy& p) { return p.OpenPort(); });
            if (ShutdownPending())
                return false;
            if (open) {
                entry.PortOpen = true;
                anyOpen = true;
            }
        }
        if (!anyOpen) {
            RaiseOwnLog(1, kPlainSource, QStringLiteral("Unable to find any available Com ports"));
            return false;
        }
        return true;
    } catch (...) {
        ReportFailure(std::current_exception());
        return false;
    }
}

// Sets Active, which SendMessage and StartListening test before they use a device. One working
// modem makes the start a success: with ports 3 and 5 open and only 5 initialising, 3 loses its
// worker and the result is true.
bool GSMManager::InitialiseDevices(bool queryMode)
{
    try {
        bool anyActive = false;
        for (size_t i = 1; i < table_.size(); ++i) {
            DeviceRecord& entry = table_[i];
            if (!entry.PortOpen)
                continue;
            const bool active = entry.Proxy->Call([](ThreadProxy& p) { return p.Init(); });
            if (ShutdownPending())
                return false;
            if (active) {
                entry.Active = true;
                anyActive = true;
                if (!queryMode)
                    entry.Proxy->Call([](ThreadProxy& p) { p.StartStateCheck(); });
            } else {
                entry.Proxy->Call([](ThreadProxy& p) { return p.Shutdown(); });
                // The worker goes but the record stays, so later devices keep their place in
                // table_; users of the table must therefore check Proxy for null.
                entry.Proxy.reset();
                entry.Active = false;
            }
            if (ShutdownPending())
                return false;
        }
        if (!anyActive) {
            RaiseOwnLog(1, kPlainSource, QStringLiteral("Unable to find any compatible GSM Modems attached to the system"));
            return false;
        }
        return true;
    } catch (...) {
        ReportFailure(std::current_exception());
        return false;
    }
}

} // namespace tessel::modemix
