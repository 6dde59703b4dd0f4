#pragma once

#include "modemix/engine/devicestate.h"
#include "modemix/settings/globaldvcsettings.h"
#include "modemix/settings/gsmdevicesettings.h"

#include <QObject>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace tessel::modemix {

class GSMCommEvents;
class ModemClock;
class PDUDecoder;
class PDUEncoder;
class SerialPort;

// The AT command engine of one modem: its serial port, its three timers and
// everything that goes over the line. It lives on the device's worker
// thread, and every wait inside it runs that thread's events, so that its
// timers, its port's line events and calls from the manager are served while
// a command waits for its reply. The command lock, the state flags and the
// activity flags keep these nested runs apart.
class frmGSMComm : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Makes the engine's serial port; by default a termios port over the
        // port map of the settings.
        std::function<std::unique_ptr<SerialPort>()> portFactory;
        // The clock of every wait and timer; real time by default.
        std::shared_ptr<const ModemClock> clock;
    };

    explicit frmGSMComm(Options options = {}, QObject* parent = nullptr);
    ~frmGSMComm() override;

    void SetEventSink(GSMCommEvents* sink) { events_ = sink; }

    // Public values of the engine.
    GSMDeviceSettings& oMySettings() { return *mySettings_; }
    GlobalDvcSettings& oGlobalSettings() { return *globalSettings_; }
    qint16 TimeOut() const { return iTimeOut; }
    void SetTimeOut(qint16 v) { iTimeOut = v; }
    quint8 DeviceState() const { return bDEVICESTATE; }
    void SetDeviceState(quint8 v) { bDEVICESTATE = v; }
    bool ShutdownNow() const { return bShutdown; }
    void SetShutdownNow(bool v) { bShutdown = v; }
    qint16 MyIndex() const { return iMyIndex; }
    void SetMyIndex(qint16 v) { iMyIndex = v; }

    // Public operations.
    bool OpenPort();
    bool Init();
    bool GetDeviceInfo(QString& Manufacturer, QString& Model, QString& Revision, QString& SerialNo);
    void StartStateCheck();
    bool Shutdown();
    bool ShutdownComms();

    // Complete new-message notices taken out of the input, oldest first,
    // waiting for the receive side.
    const QStringList& NewMessageReports() const { return newMessageReports_; }

private:
    friend class GSMCommTestAccess;

    // transport (frmgsmcomm_transport.cpp)
    QString SendATCommand(const QString& command, QString expected, const QString& tag, bool final);
    void ProcessBuffer(bool flush, bool acceptAny);
    void DiscardStaleInput();
    void ReadPort();
    void LogReceived(const QString& reply);
    void OnBufferTimer();

    // port and line supervision (frmgsmcomm_port.cpp)
    void OnComm(int code);
    QString PortSettingsText() const;

    // initialisation (frmgsmcomm_init.cpp)
    void SendEscape();
    void CheckPIN(bool& outcome);
    QString LateReply(int& attempts);
    void CheckCapabilities(bool& outcome);
    void SetMemoryDefaults(bool setMemories, bool setIndications);
    void SetMemoryConfig(bool& outcome);
    QString MemoryList() const;
    bool MemoriesAreValid() const;
    void SizeMemoryTable(const QString& capacity);
    void SetSCAddress(bool& outcome);
    void SetPDUCoding();
    void SendUserInit();

    // state, timers and logging (frmgsmcomm.cpp)
    bool IsReady() const;
    void SetStateFlag(quint8 bit);
    void ClearStateFlag(quint8 bit);
    void StartBufferCheck();
    void StopBufferCheck();
    void StartStateTimer();
    void StopStateTimer();
    void StartSendTimer();
    void StopSendTimer();
    QString DevicePrefix() const;
    void LogEvent(qint32 level, const QString& message);
    void RaiseLog(qint32 level, const QString& message);
    void ReportError(qint32 level, std::exception_ptr failure);
    void WaitSeconds(int seconds, bool atLeast = false);
    int PumpSliceMs() const;

    Options options_;
    GSMCommEvents* events_ = nullptr;

    std::unique_ptr<GSMDeviceSettings> mySettings_;
    std::unique_ptr<GlobalDvcSettings> globalSettings_;
    std::unique_ptr<SerialPort> oSerialComm;
    std::unique_ptr<PDUEncoder> encoder_;
    std::unique_ptr<PDUDecoder> decoder_;
    QTimer* tmrChkBuffer = nullptr;
    QTimer* tmrStateCheck = nullptr;
    QTimer* tmrSendMessage = nullptr;

    qint16 iTimeOut = 0;
    quint8 bDEVICESTATE = 0;
    bool bShutdown = false;
    qint16 iMyIndex = 0;
    QString PendingCommand;
    QString ReplyText;
    QString ExpectedReply;
    bool PortReady = false;
    bool Initialising = false;
    bool StateCheckActive = false;
    bool StoreProcessing = false;
    bool Sending = false;
    std::vector<MemorySlot> MemoryTable;
    QString RxBuffer;
    QStringList newMessageReports_;
};

} // namespace tessel::modemix
