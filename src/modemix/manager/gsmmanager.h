#pragma once

#include "modemix/engine/frmgsmcomm.h"
#include "modemix/settings/globaldvcsettings.h"
#include "modemix/settings/settingsloader.h"

#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessel::modemix {

class DeviceWorker;
class ModemClock;
class PrefixSource;
class SerialPort;

// One entry of the device table; entry 0 is never used.
struct DeviceRecord {
    qint16 Port = 0;
    bool PortOpen = false;
    qint32 Direction = 0;
    std::unique_ptr<DeviceWorker> Proxy;
    bool Active = false;
};

// The modem driver's public class. It builds a device table from the modem
// settings, gives every modem a worker on a thread of its own (on the
// manager's thread in query mode), and raises the workers' events as its own
// on its thread. Public operations trap their own failures, report them as
// EventLog and return their result as far as it was set.
class GSMManager : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Makes each worker's serial port; termios over the port map by default.
        std::function<std::unique_ptr<SerialPort>()> portFactory;
        // The clock of every worker; real time by default.
        std::shared_ptr<const ModemClock> clock;
        // Ends the driver's process; called when Shutdown runs outside query
        // mode. In-process users leave it empty.
        std::function<void()> endProcess;
        // Where the workers' local-number test reads the number prefixes;
        // the installation's message store by default.
        std::function<std::unique_ptr<PrefixSource>()> prefixSource;
        // Laid over the stored global values each time Init reads them: the
        // trial choices of a query run, which are never stored.
        std::function<void(GlobalDvcSettings&)> adjustGlobalSettings;
    };

    explicit GSMManager(Options options = {}, QObject* parent = nullptr);
    ~GSMManager() override;

    bool IsRunning() const { return true; }
    qint16 SendTimeOut() const { return sendTimeOut_; }
    void SetSendTimeOut(qint16 v) { sendTimeOut_ = v; }
    qint16 RetryCount() const { return retryCount_; }
    void SetRetryCount(qint16 v) { retryCount_ = v; }
    qint16 LoggingMode() const { return loggingMode_; }
    void SetLoggingMode(qint16 v) { loggingMode_ = v; }

    // gsmmanager_configure.cpp. Opens the modem configuration window, or finds
    // it open, and returns its caption; empty when it cannot be shown (the
    // failure is raised as EventLog). While this process runs the driver the
    // window opens without device discovery.
    QString Configure();
    static constexpr qint32 ConfigureRefused = 70; // permission denied (older drivers)
    // Shows the window for Configure (or finds it) and returns its caption;
    // set once by a program that can show windows. discoveryAllowed is false
    // while the driver has the ports open.
    using ConfigurationOpener = std::function<QString(bool discoveryAllowed)>;
    static void SetConfigurationOpener(ConfigurationOpener opener);

    bool Init(bool QueryMode = false);
    bool Shutdown(bool QueryMode = false);
    // gsmmanager_send.cpp
    qint32 SendMessage(const QString& QueueID, const QString& MessageID, QString& Content, const QString& Address,
                       const QString& Message, QString& SeqNum);
    bool StartListening();

    // The relays that the workers call on this manager's thread.
    void EventProxy_ComPortFound(qint16 COMPortNum);
    void EventProxy_DeviceFound(const QString& Manufacturer, const QString& Model, const QString& Revision,
                                const QString& SerialNo, const QString& COMPort);
    void EventProxy_EventLog(qint32 MessageType, const QString& Source, const QString& Message);
    void EventProxy_MessageRecieved(const QString& DateTime, const QString& Device, const QString& COMPort,
                                    const QString& SCAddress, const QString& SCDateTime, const QString& Address,
                                    QString& DataCoding, const QString& Message, bool& SafeStored);
    void EventProxy_BatteryCharge(const QString& Device, QString& COMPort, qint16 Charge, bool CheckCharger,
                                  bool ChargerAttached);
    void EventProxy_MessageSegmentRecieved(const QString& DateTime, const QString& Device, const QString& COMPort,
                                           const QString& SCAddress, const QString& SCDateTime,
                                           const QString& Address, QString& DataCoding, qint16 SegRef,
                                           qint16 SegCount, qint16 SegNum, const QString& Message,
                                           bool& SafeStored);
    void EventProxy_MessageStatus(const QString& DateTime, const QString& Device, const QString& QueueID,
                                  const QString& MessageID, const QString& ToAddress, const QString& Message,
                                  const QString& SeqNum, const QString& SCRef, bool IsSegment, qint32 Status);
    void EventProxy_SignalQuality(const QString& Device, QString& COMPort, qint16 SignalLevel);
    // A received message a device keeps until it is stored: offered through
    // the received-message handler when one is set, else raised as
    // MessageRecieved or MessageSegmentRecieved and answered at once.
    void EventProxy_OfferReceived(const ReceivedMessage& m, const OfferAnswer& answer);

    // Offers a received message to a client without waiting; ANSWER is called
    // later on this manager's thread. False when it could not be offered:
    // the message then counts as not stored.
    using ReceivedHandler = std::function<bool(const ReceivedMessage& m, const OfferAnswer& answer)>;
    void SetReceivedHandler(ReceivedHandler handler) { receivedHandler_ = std::move(handler); }

    // The device table as it stands, for the driver's own parts and tests.
    const std::vector<DeviceRecord>& DeviceTable() const { return table_; }

    // The manager's current local date and time as event text.
    static QString Now();

signals:
    // Connect directly: arguments passed by reference carry the handler's answers back.
    void EventLog(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message);
    void MessageRecieved(const QString& DateTime, const QString& Device, const QString& COMPort,
                         const QString& SCAddress, const QString& SCDateTime, const QString& Address,
                         const QString& DataCoding, const QString& Message, bool& SafeStored);
    void MessageSegmentRecieved(const QString& DateTime, const QString& Device, const QString& COMPort,
                                const QString& SCAddress, const QString& SCDateTime, const QString& Address,
                                QString& DataCoding, qint16 SegRef, qint16 SegCount, qint16 SegNum,
                                const QString& Message, bool& SafeStored);
    void MessageStatus(const QString& DateTime, const QString& Device, const QString& QueueID,
                       const QString& MessageID, const QString& ToAddress, const QString& Message,
                       const QString& SeqNum, const QString& SCRef, bool IsSegment, qint32 Status);
    void DeviceFound(const QString& Manufacturer, const QString& Model, const QString& Revision,
                     const QString& SerialNo, const QString& COMPort);
    void ComPortFound(qint16 COMPortNum);
    void BatteryCharge(const QString& Device, QString& COMPort, qint16 Charge, bool CheckCharger,
                       bool ChargerAttached);
    void SignalQuality(const QString& Device, QString& COMPort, qint16 SignalLevel);

private:
    // Marks the delivery of one of the manager's events to its handlers.
    class EventScope {
    public:
        explicit EventScope(GSMManager& manager);
        ~EventScope();
        EventScope(const EventScope&) = delete;
        EventScope& operator=(const EventScope&) = delete;

    private:
        GSMManager& manager_;
    };

    // Marks an operation that holds entries of the table across waits; the
    // last one to end runs a Shutdown asked for meanwhile.
    class TableUse {
    public:
        explicit TableUse(GSMManager& manager);
        ~TableUse();
        TableUse(const TableUse&) = delete;
        TableUse& operator=(const TableUse&) = delete;

    private:
        GSMManager& manager_;
    };

    void RunDeferredShutdown(bool queryMode);

    // gsmmanager_init.cpp
    bool BuildDeviceTable(bool queryMode);
    void LoadSettings();
    std::unique_ptr<DeviceWorker> CreateWorker(bool queryMode, qint16 index);
    bool OpenPorts();
    bool InitialiseDevices(bool queryMode);
    bool ShutdownPending() const { return shutdownAfterUse_.has_value(); }

    void ResetTable();
    // The devices' table is passed in: Shutdown takes it out of the object first.
    void StopInboundDevices(std::vector<DeviceRecord>& devices);
    void RaiseOwnLog(qint32 type, const QString& source, const QString& message);
    void ReportFailure(std::exception_ptr failure);

    Options options_;
    qint16 sendTimeOut_ = 20;
    qint16 retryCount_ = 3;
    qint16 loggingMode_ = 2;
    qint16 markHandle_ = 0;
    int eventDepth_ = 0;
    // A Shutdown asked for during an event, with its query mode.
    std::optional<bool> deferredShutdown_;
    // Init, SendMessage and StartListening hold entries of the table while
    // they wait for a worker, and requests are served meanwhile: a Shutdown
    // then takes effect once the outermost of them returns.
    int tableUses_ = 0;
    std::optional<bool> shutdownAfterUse_;

    ReceivedHandler receivedHandler_;
    std::vector<DeviceRecord> table_;
    std::unique_ptr<GlobalDvcSettings> globalSettings_;
    std::unique_ptr<GSMDeviceSettings> autoDeviceTemplate_;
    DeviceSettingsList deviceSettings_;
};

// Whether a worker's log line of this type passes the LoggingMode filter.
bool PassesLoggingMode(qint16 loggingMode, qint32 messageType);

} // namespace tessel::modemix
