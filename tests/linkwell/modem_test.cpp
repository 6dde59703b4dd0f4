// The outbound road through the real modem driver process and the modem
// simulator: sent status, log entry, cost and reply number; a failed send
// retried on the next poll; the driver's process lost under the service.
#include "common/data/datahandler.h"
#include "linkwell/outbound/smsoutbound.h"
#include "linkwell/service/linkwell.h"
#include "modemsim/modemsim.h"
#include "modemix/driver/modemtesting.h"
#include "platform/rpc/classtable.h"
#include "platform/data/sqldataaccess.h"
#include "platform/rpc/serverprocess.h"
#include "transportfixture.h"

namespace tessel::test {
namespace {

using linkwell::Linkwell;
using modemsim::ModemCore;

const QString kDriver = QStringLiteral("tessel-modemix");
const QString kNumber = QStringLiteral("+64211234567");

QByteArray hex2(int value)
{
    return QByteArray::number(value, 16).rightJustified(2, '0').toUpper();
}

// An SMS-DELIVER in UCS-2 from +447700900123.
QByteArray deliverPdu(const QString& text)
{
    QByteArray ud;
    for (QChar c : text)
        ud += hex2(c.unicode() >> 8) + hex2(c.unicode() & 0xFF);
    return "0791448720003023040C91447700091032000870207201423080" + hex2(int(ud.size() / 2)) + ud;
}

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

TEST_P(ModemRoad, ReceivedMessagesAreStoredWhileALargeBacklogGoesOut)
{
    // A restart with a backlog, and messages waiting on the modem.
    constexpr int kBacklog = 2000;
    {
        DataBatch batch;
        for (int i = 0; i < kBacklog; ++i)
            queueItem(kNumber, QStringLiteral("backlog %1").arg(i), QStringLiteral("%1").arg(i, 32, 10, QChar('0')));
        batch.Commit();
    }
    constexpr int kReceived = 5;
    sim.with([](ModemCore& m) {
        for (int i = 0; i < kReceived; ++i)
            m.storeMessage(modemsim::StoredMessage::fromPdu(deliverPdu(QStringLiteral("received %1").arg(i))), false);
    });
    const auto outboundLeft = [this] { return scalar("SELECT count(*) FROM SMSQueue WHERE Direction = 'O'").toInt(); };
    start();
    ASSERT_TRUE(waitFor([&] { return scalar("SELECT count(*) FROM SMSQueue WHERE Direction = 'I'").toInt() == kReceived; },
                        180000))
        << log.dump();
    EXPECT_GT(outboundLeft(), kBacklog / 2) << "the received messages waited for the backlog\n" << log.dump();
    EXPECT_GT(sends(), 0) << "the backlog goes out meanwhile";
}

TESSEL_ON_BOTH_DATABASES(ModemRoad);

} // namespace
} // namespace tessel::test
