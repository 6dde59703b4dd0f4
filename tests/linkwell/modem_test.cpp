// The outbound road through the real modem driver process and the modem
// simulator: sent status, log entry, cost and reply number; a failed send
// retried on the next poll; the driver's process lost under the service.
#include "common/data/datahandler.h"
#include "linkwell/outbound/smsoutbound.h"
#include "linkwell/service/linkwell.h"
#include "modemsim/modemsim.h"
#include "modemix/driver/modemtesting.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/serverprocess.h"
#include "transportfixture.h"

#include <QDateTime>

namespace tessel::test {
namespace {

using linkwell::Linkwell;
using modemsim::ModemCore;

const QString kDriver = QStringLiteral("tessel-modemix");
const QString kNumber = QStringLiteral("+64211234567");

class ModemRoad : public TransportTest {
protected:
    void SetUp() override
    {
        TransportTest::SetUp();
        ASSERT_TRUE(sim.start());
        modemix::test::MapPort(1, sim.portName());
        modemix::test::WriteGlobal("CommsMode", "1");
        modemix::test::WriteGlobal("StateChkInterval", "0");
        modemix::test::WriteGlobal("Retries", "1");
        modemix::test::WriteDevice(1, {{"DeviceName", "Remote"}, {"FlushMemory", "1"}});
        setConnectors(1);
        writeConf("G_PollingOut", "15");
        addCost(2, "0.15");
    }

    void TearDown() override
    {
        if (service)
            service->StopService();
        service.reset();
        rpc::endServerProcess(rpc::serverPidPath(kDriver), 3000);
        TransportTest::TearDown();
    }

    void start()
    {
        Linkwell::Options options;
        options.outbound = fastOptions();
        options.endProcess = [this] { ++processEnds; };
        service = std::make_unique<Linkwell>(options);
        log.watch(service.get());
        ASSERT_TRUE(service->StartService()) << log.dump();
    }

    int sends()
    {
        return sim.with([](ModemCore& m) {
            int n = 0;
            for (const QByteArray& line : m.commandLines())
                n += line.startsWith("AT+CMGS=") && !line.endsWith("?") ? 1 : 0;
            return n;
        });
    }

    modemsim::ModemSim sim;
    std::unique_ptr<Linkwell> service;
    ServiceLog log;
    int processEnds = 0;
};

TEST_P(ModemRoad, AnItemGoesOutAndIsRecordedAsSent)
{
    const QString id = queueItem(kNumber, "hello there", "0123456789ABCDEF0123456789ABCDEF");
    start();
    ASSERT_TRUE(service->Outbound()->GSMManager() != nullptr);
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; }, 60000)) << log.dump();
    EXPECT_EQ(logStatus("0123456789ABCDEF0123456789ABCDEF", kNumber), "1");
    EXPECT_EQ(logCost("0123456789ABCDEF0123456789ABCDEF", kNumber).toDouble(), 0.15);
    EXPECT_EQ(scalar("SELECT ExtData2 FROM TransLogExt WHERE MessageID = '0123456789ABCDEF0123456789ABCDEF'")
                  .toString(),
              "Remote");
    EXPECT_EQ(scalar("SELECT MessageID FROM NMQ WHERE TargetAddress = '" + kNumber.mid(1) + "'").toString(),
              "0123456789ABCDEF0123456789ABCDEF")
        << "the reply number points at the message";
    EXPECT_TRUE(log.has(5, "Message sent successfully to " + kNumber)) << log.dump();
    EXPECT_EQ(sends(), 1);
}

TEST_P(ModemRoad, AModemThatRefusesIsRetriedOnTheNextPoll)
{
    sim.with([](ModemCore& m) { m.failNextSends(1, ModemCore::SendFailStage::Body, "+CMS ERROR: 500"); });
    const QString id = queueItem(kNumber, "try again", "11111111111111111111111111111111");
    start();
    ASSERT_TRUE(waitFor([&] { return log.contains("Will resend next retry period"); }, 60000)) << log.dump();
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; }, 60000)) << log.dump();
    EXPECT_EQ(logStatus("11111111111111111111111111111111", kNumber), "1");
    EXPECT_EQ(sends(), 2);
}

TEST_P(ModemRoad, AModemAsRealModulesAreSendsOnceThoughTheNetworkAnswersLate)
{
    // Numeric result codes, bare CR line ends, a prompt without its blank,
    // a notice right after it and a network that answers after six seconds.
    sim.with([](ModemCore& m) {
        m.setNumericResults(true);
        m.setLineEnd("\r");
        m.setPrompt("\r\n>");
        m.setNoticeAfterPrompt("\r\n+CREG: 1\r\n");
        m.setSendAnswerDelay(6000);
    });
    queueItem(kNumber, "slow but sure", "33333333333333333333333333333333");
    start();
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; }, 60000)) << log.dump();
    EXPECT_EQ(logStatus("33333333333333333333333333333333", kNumber), "1");
    EXPECT_EQ(sends(), 1);
}

TEST_P(ModemRoad, ALostDriverProcessIsNoticedAndEndsTheService)
{
    start();
    ASSERT_EQ(rpc::endServerProcess(rpc::serverPidPath(kDriver), 3000), rpc::EndResult::Ended);
    // The next send finds the driver gone and checks it at once.
    queueItem(kNumber, "anyone there?", "22222222222222222222222222222222");
    ASSERT_TRUE(waitFor([&] { return processEnds > 0; }, 30000)) << log.dump();
    EXPECT_TRUE(log.has(2, "Modx Connector process state is down. Expect server restart")) << log.dump();
    EXPECT_EQ(queueCount(), 1) << "nothing was sent, nothing is lost";
    EXPECT_EQ(itemField(scalar("SELECT max(SMSQID) FROM SMSQueue").toString(), "Status"), "0");
}

TEST_P(ModemRoad, TheModemCheckNoticesADriverKilledWhileIdle)
{
    start();
    ASSERT_TRUE(service->Outbound()->ModemCheckActive());
    ASSERT_EQ(rpc::endServerProcess(rpc::serverPidPath(kDriver), 3000), rpc::EndResult::Ended);
    // Five ticks of a 60-second check at 20 ms a second.
    ASSERT_TRUE(waitFor([&] { return processEnds > 0; }, 30000)) << log.dump();
    EXPECT_TRUE(log.has(2, "Modx Connector process state is down. Expect server restart"));
}

TESSEL_ON_BOTH_DATABASES(ModemRoad);

// A long message in two parts whose second part the modem refuses: the
// first is logged as sent, the second is queued again on its own, as the
// encoded part, to go out a few minutes later; the message leaves the queue.
TEST_P(ModemRoad, APartOfALongMessageThatFailsIsQueuedAgainAlone)
{
    modemix::test::WriteDevice(1, {{"DeviceName", "Remote"},
                                   {"FlushMemory", "1"},
                                   {"Concatenate", "1"},
                                   {"MaxSegments", "3"}});
    // The second part's submit is the shorter one.
    modemsim::Rule refuse;
    refuse.pattern = "AT+CMGS=126";
    refuse.result = "+CMS ERROR: 500";
    sim.with([&](ModemCore& m) { m.addRule(refuse); });
    const QString messageID = QStringLiteral("44444444444444444444444444444444");
    queueItem(kNumber, QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(6), messageID);
    start();
    ASSERT_TRUE(waitFor([&] { return log.contains("Message part has been re-queued"); }, 60000)) << log.dump();
    ASSERT_TRUE(waitFor([&] { return queueCount() == 1 && service->Outbound()->PendingOutcomes() == 0; }, 20000))
        << log.dump();
    const QString part = scalar("SELECT max(SMSQID) FROM SMSQueue").toString();
    EXPECT_EQ(itemField(part, "Content"), "Encoded PDU");
    EXPECT_TRUE(itemField(part, "Body").startsWith("/enc:raw/")) << itemField(part, "Body").toStdString();
    EXPECT_EQ(itemField(part, "ToAddress"), kNumber);
    const QString sendDT = itemField(part, "SendDT").replace('T', ' ').left(19);
    EXPECT_GT(QDateTime::fromString(sendDT, "yyyy-MM-dd HH:mm:ss"), QDateTime::currentDateTime().addSecs(4 * 60));
    EXPECT_EQ(logStatus(messageID, kNumber), "1") << "the first part went out";
    EXPECT_EQ(scalar("SELECT count(*) FROM TransLog WHERE ParentID = '" + messageID + "' AND Status = 20").toInt(), 1);
    EXPECT_EQ(sim.with([](ModemCore& m) { return int(m.sentMessages().size()); }), 1)
        << "one part accepted, none twice";
}

} // namespace
} // namespace tessel::test
