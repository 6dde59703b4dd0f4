#pragma once

#include "modemsim/modemsim.h"
#include "roadfixture.h"

#include <QJsonObject>
#include <QProcess>

namespace tessel::test {

// The roads through the modem: the installation of RoadTest with the
// transport service (tessel-linkwell, started by tessel-linkwell-start) and
// its modem driver talking to the modem simulator on a pseudo-terminal, and
// the rules host either running (StartHost) or run pass by pass (RulesPass).
class ModemRoadTest : public RoadTest {
protected:
    static constexpr int kPatienceMs = 120000; // the machine may be busy; nothing here waits for a timer

    modemsim::ModemSim sim;
    QProcess host;
    QProcess transport;
    QByteArray transportOut;

    void SetUp() override;
    void TearDown() override;

    void Transport(const QString& name, const QString& value);
    std::string Diagnostics();
    void StartHost();
    void StartTransport();
    // swaks hands the gateway Alice's mail to Sam's phone.
    void SendMailWithSwaks(const QString& subject = QStringLiteral("Lunch"),
                           const QString& body = QStringLiteral("At noon?"));
    // The transport service polls its queue at start, then every 15 seconds:
    // started once the rules host has queued the SMS, it sends at once.
    void QueuedThenStartTransport();
    // The SMS the modem accepted, decoded: destination and text.
    QJsonObject WaitForSentSms();
    // The modem receives an SMS from that phone (Sam's unless told) and
    // tells the driver.
    void Deliver(const QString& text, const QString& from = kSam);
    int StoredOnModem();
    bool WaitForCount(const QString& table, const QString& where, qint64 count);
};

} // namespace tessel::test
