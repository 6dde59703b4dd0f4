#pragma once

#include "modemsim/modemsim.h"
#include "roadfixture.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>

namespace tessel::test {

// The roads with the modem: the installation of RoadTest, the rules host
// (tessel-arbiter, supervised mode) and the transport service (started by
// tessel-linkwell-start) with its modem driver, which talks to the modem
// simulator on a pseudo-terminal. SMS that the simulator accepts are decoded
// apart from the system's codec (gsmpdu.py).
class ModemRoadTest : public RoadTest {
protected:
    // Nothing here waits for a timer; the machine may be busy.
    static constexpr int kPatienceMs = 120000;

    modemsim::ModemSim sim;
    QProcess host;
    QProcess transport;
    QByteArray transportOut;

    void SetUp() override;
    void TearDown() override;

    // A configuration item of the transport service.
    void Transport(const QString& name, const QString& value);
    // What the transport service printed and the log file, for a failure.
    std::string Diagnostics();
    void StartHost();
    // The transport service polls its queue at start, then every 15 seconds.
    void StartTransport();
    // swaks hands the gateway Alice's mail to Sam's phone.
    void SendMailWithSwaks(const QString& subject = QStringLiteral("Lunch"),
                           const QString& body = QStringLiteral("At noon?"));
    // Started once the rules host has queued the SMS, the transport sends at once.
    void QueuedThenStartTransport();

    // The first SMS the modem accepted, decoded: destination and text.
    QJsonObject WaitForSentSms();
    // The first `count` SMS the modem accepted, decoded, in the order sent;
    // fewer, with a test failure, when they do not come.
    QList<QJsonObject> WaitForSentSms(int count);
    // The modem receives an SMS from the number and tells the driver.
    void Deliver(const QString& text, const QString& from = kSam);
    int StoredOnModem();
    // The formatted SMS of Alice's mail (destination and text): the reply
    // number, the sender, the subject, the text and the footer. Returns the
    // reply number.
    QString CheckFormattedSms(const QJsonObject& sms);
    // Sam's SMS "bob@corp.example Hello" reached Bob's drop as mail, and no
    // received item is left waiting.
    void CheckHelloInBobsMailDrop();
    bool WaitForCount(const QString& table, const QString& where, qint64 count);
};

} // namespace tessel::test
