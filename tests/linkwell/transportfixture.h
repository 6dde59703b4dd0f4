#pragma once

#include "common/data/dbfixture.h"
#include "linkwell/outbound/outboundoptions.h"
#include "platform/data/dataaccess.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace tessel::test {

// One log event of the transport service.
struct ServiceLine {
    QString dateTime;
    qint32 type = 0;
    QString source;
    QString message;
};

// Collects the EventLog events of an object with the shared signal.
class ServiceLog {
public:
    template <typename Emitter>
    void watch(Emitter* emitter)
    {
        QObject::connect(emitter, &Emitter::EventLog, emitter,
                         [this](const QString& dateTime, qint32 type, const QString& source, const QString& text) {
                             lines.append({dateTime, type, source, text});
                         });
    }
    bool has(qint32 type, const QString& message) const;
    bool contains(const QString& part) const;
    qsizetype count(const QString& message) const;
    std::string dump() const;

    QList<ServiceLine> lines;
};

// A data-access layer over the real one that can be told to fail: every
// call, or the calls of some procedures, throw the generic failure of a
// database that has gone away.
class SwitchableDataAccess : public DataAccess {
public:
    struct Switch {
        std::atomic<bool> all{false};
        QSet<QString> procedures; // set before use, read only while running
        std::atomic<int> calls{0};
        // Runs before each call, with the procedure's name (set before use).
        std::function<void(const QString&)> before;
    };

    explicit SwitchableDataAccess(std::shared_ptr<Switch> control);
    ~SwitchableDataAccess() override;

    RecordSetPtr ExecuteSPRecordset(const QString& procedureName, const QString& connectionString,
                                    qint32& commandType, SPParameters& params) override;
    qint32 ExecuteSP(const QString& procedureName, const QString& connectionString, qint32& commandType,
                     SPParameters& params) override;
    // Through the real layer's group path unless one of the calls is to fail.
    void ExecuteSPs(const QString& connectionString, std::vector<ProcedureCall>& calls, bool stopAtFailure) override;

private:
    void check(const QString& procedureName);

    std::shared_ptr<Switch> control_;
    std::unique_ptr<DataAccess> real_;
};

// A fresh database on both back-ends, with the helpers the transport tests
// share: connector switches, carrier settings, networks and costs, queued
// items with their transaction-log entries.
class TransportTest : public DatabaseTest {
protected:
    void SetUp() override;

    // Writes the five connector switches from a mask.
    void setConnectors(quint8 mask);
    void writeConf(const QString& name, const QString& value);
    void addPrefix(const QString& prefix, int network);
    void addCost(int network, const QString& value);
    // The XML carrier at the address, partner 77, with the tests' template.
    void configureXmlCarrier(const QString& url);
    // The e-mail carrier at the SMTP server on the loopback PORT, numbers
    // addressed in the domain sms.carrier.example.
    void configureMailCarrier(const QString& port);

    // An outbound item and its transaction-log entry (status 0); the SMSQID.
    QString queueItem(const QString& toAddress, const QString& body, const QString& messageID,
                      const QString& source = QStringLiteral("user@example.org"));
    qint64 queueCount();
    QString itemField(const QString& smsqid, const QString& field);
    // Status of the log entry of the message to the recipient; "" when none.
    QString logStatus(const QString& messageID, const QString& toAddress);
    QString logCost(const QString& messageID, const QString& toAddress);

    // Options with a fast clock and data handlers that obey `dbSwitch`.
    linkwell::OutboundOptions fastOptions(int msPerSecond = 20);

    std::shared_ptr<SwitchableDataAccess::Switch> dbSwitch = std::make_shared<SwitchableDataAccess::Switch>();
};

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

} // namespace tessel::test
