#pragma once

#include "modemix/codec/localnumber.h"
#include "modemix/engine/frmgsmcomm.h"
#include "modemsim/modemsim.h"
#include "modemtesting.h"

#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <memory>

// An engine brought up against the simulator for the send and receive tests,
// and a recorder of everything it reports.
namespace tessel::modemix::test {

struct StatusEvent {
    QString device, queueId, messageId, toAddress, message, seqNum, scRef;
    bool isSegment = false;
    qint32 status = -1;
};

struct ReceivedEvent {
    bool segment = false;
    QString device, comPort, scAddress, scDateTime, address, dataCoding, message;
    qint16 segRef = 0, segCount = 0, segNum = 0;
};

class SmsRecorder : public EventRecorder {
public:
    QList<StatusEvent> statuses;
    QList<ReceivedEvent> received;
    QList<qint16> signals_;
    QList<QList<qint32>> batteries; // charge, check charger, charger attached
    // The host's answer to each received message; false when not set.
    std::function<bool(const ReceivedEvent&)> answer;
    // Called with every status as it is raised.
    std::function<void(const StatusEvent&)> onStatus;
    // Called after each battery report, the last step of a state check.
    std::function<void()> onBattery;

    void MessageRecieved(const QString& DateTime, const QString& Device, const QString& COMPort,
                         const QString& SCAddress, const QString& SCDateTime, const QString& Address,
                         QString& DataCoding, const QString& Message, bool& SafeStored) override;
    void MessageSegmentRecieved(const QString& DateTime, const QString& Device, const QString& COMPort,
                                const QString& SCAddress, const QString& SCDateTime, const QString& Address,
                                QString& DataCoding, qint16 SegRef, qint16 SegCount, qint16 SegNum,
                                const QString& Message, bool& SafeStored) override;
    void MessageStatus(const QString& DateTime, const QString& Device, const QString& QueueID,
                       const QString& MessageID, const QString& ToAddress, const QString& Message,
                       const QString& SeqNum, const QString& SCRef, bool IsSegment, qint32 Status) override;
    void BatteryCharge(const QString& Device, QString& COMPort, qint16 Charge, bool CheckCharger,
                       bool ChargerAttached) override;
    void SignalQuality(const QString& Device, QString& COMPort, qint16 SignalLevel) override;

private:
    // Keeps the event and gives the host's answer.
    bool Record(const ReceivedEvent& e);
};

// Prefix rows handed to the local-number test.
class FixedPrefixes : public PrefixSource {
public:
    explicit FixedPrefixes(QList<PrefixRow> rows) : rows_(std::move(rows)) {}
    QList<PrefixRow> GetPrefixes() override { return rows_; }

private:
    QList<PrefixRow> rows_;
};

std::function<std::unique_ptr<PrefixSource>()> LocalPrefixes(const QStringList& prefixes);

// One engine on the test's thread, on COM3, the simulator's terminal.
class SmsEngineTest : public ::testing::Test {
protected:
    using Configure = std::function<void(GSMDeviceSettings&, GlobalDvcSettings&)>;

    void SetUp() override;

    // Makes the engine and initialises the modem; the send timer and the
    // buffer poll run from then on.
    frmGSMComm& Start(const Configure& configure = {}, int msPerSecond = kTestMsPerSecond);
    qint16 Queue(const QString& address, const QString& text, const QString& content = {});
    // Serves events until n statuses have been raised.
    bool WaitForStatuses(int n, int timeoutMs = 60000);
    bool WaitForReceived(int n, int timeoutMs = 60000);
    bool WaitForCommand(const QByteArray& line, int timeoutMs = 20000);
    QList<QByteArray> Commands();
    // Commands that start with prefix, capability tests left out.
    qsizetype CountCommands(const QByteArray& prefix);
    QList<modemsim::SentMessage> Sent();
    // The locations in use of the modem's SIM storage.
    QList<int> Indexes();
    // The texts of the messages received so far, in order.
    QStringList Texts() const;
    void Script(const std::function<void(modemsim::ModemCore&)>& script) { sim.with(script); }

    std::function<std::unique_ptr<PrefixSource>()> prefixSource = LocalPrefixes({});
    // The device file of COM3; the simulator's terminal when empty. Read
    // again on every open.
    QString portPath;
    // How often COM3 has been opened or tried.
    std::shared_ptr<std::atomic<int>> opens = std::make_shared<std::atomic<int>>(0);
    // The port last made for COM3 (the engine owns it), with its writes.
    std::shared_ptr<ScriptedLinesPort*> port = std::make_shared<ScriptedLinesPort*>(nullptr);
    modemsim::ModemSim sim;
    SmsRecorder events;
    std::unique_ptr<frmGSMComm> engine;
};

} // namespace tessel::modemix::test
