// The outbound road through the real modem driver process and the modem
// simulator: sent status, log entry, cost and reply number; a failed send
// retried on the next poll; the driver's process lost under the service;
// no poll inside a nested wait.
#include "common/data/datahandler.h"
#include "linkwell/outbound/smsoutbound.h"
#include "linkwell/service/linkwell.h"
#include "modemsim/modemsim.h"
#include "modemix/driver/modemtesting.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"
#include "platform/data/gatewaylock.h"
#include "platform/data/sqldataaccess.h"
#include "platform/rpc/serverprocess.h"
#include "transportfixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <QDateTime>
#include <algorithm>
#include <optional>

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

    // Queues an item while the driver's process is stopped, so that the send
    // call times out. Returns the driver (still stopped, or 0 when there is
    // none) and sets ID to the item once the time-out was seen.
    pid_t sendWithTheDriverStopped(const QString& body, const QString& messageID, QString& id)
    {
        service->Outbound()->GSMManager()->setCallTimeout(500);
        const pid_t driver = rpc::pidFileHolder(rpc::serverPidPath(kDriver));
        if (driver <= 0)
            return 0;
        ::kill(driver, SIGSTOP);
        const QString queued = queueItem(kNumber, body, messageID);
        if (waitFor([&] { return log.contains("did not answer the send"); }, 20000))
            id = queued;
        return driver;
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

TEST_P(ModemRoad, TheModemCheckNoticesADriverThatStoppedAnsweringWhileIdle)
{
    start();
    ASSERT_TRUE(service->Outbound()->ModemCheckActive());
    service->Outbound()->GSMManager()->setCallTimeout(1000);
    // Its link stays open: only the check can tell.
    const pid_t driver = rpc::pidFileHolder(rpc::serverPidPath(kDriver));
    ASSERT_GT(driver, 0);
    ::kill(driver, SIGSTOP);
    // Five ticks of a 60-second check at 20 ms a second.
    const bool noticed = waitFor([&] { return processEnds > 0; }, 30000);
    // Ended by the service, so that it sends nothing once it wakes.
    const bool ended = waitFor([] { return rpc::pidFileHolder(rpc::serverPidPath(kDriver)) <= 0; }, 10000);
    ::kill(driver, SIGKILL);
    ASSERT_TRUE(noticed) << log.dump();
    EXPECT_TRUE(ended) << log.dump();
    EXPECT_TRUE(log.contains("The GSM modem driver did not answer in time")) << log.dump();
    EXPECT_TRUE(log.has(2, "Modx Connector process state is down. Expect server restart"));
}

TEST_P(ModemRoad, ADriverKilledWhileIdleIsNoticedBeforeAnyCheck)
{
    Linkwell::Options options;
    // Real seconds: the first check of the driver would come after five minutes.
    options.outbound = fastOptions(1000);
    options.endProcess = [this] { ++processEnds; };
    service = std::make_unique<Linkwell>(options);
    log.watch(service.get());
    ASSERT_TRUE(service->StartService()) << log.dump();
    const pid_t driver = rpc::pidFileHolder(rpc::serverPidPath(kDriver));
    ASSERT_GT(driver, 0);
    ::kill(driver, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return processEnds > 0; }, 20000)) << log.dump();
    EXPECT_EQ(log.count("Modx Connector process state is down. Expect server restart"), 1);
    // A later send that finds it gone does not report it again.
    queueItem(kNumber, "anyone there?", "66666666666666666666666666666666");
    service->Outbound()->PollOutQueue();
    EXPECT_EQ(log.count("Modx Connector process state is down. Expect server restart"), 1) << log.dump();
    EXPECT_EQ(processEnds, 1);
}

// An item the driver has queued keeps its claim until its send status
// comes: the polls that run while the modem sends it do not find it.
TEST_P(ModemRoad, AnItemTheDriverTookStaysClaimedUntilItsStatusComes)
{
    // Several polls come while the modem sends it.
    sim.with([](ModemCore& m) { m.setSendAnswerDelay(2000); });
    const QString id = queueItem(kNumber, "taken once", "77777777777777777777777777777777");
    start();
    ASSERT_TRUE(waitFor([&] { return sends() == 1; }, 30000)) << log.dump();
    const qsizetype polls = log.count("Checking for new outbound messages");
    ASSERT_TRUE(waitFor([&] { return log.count("Checking for new outbound messages") >= polls + 2; }, 30000));
    if (queueCount() == 1) {
        EXPECT_EQ(itemField(id, "Status"), "1") << "still claimed while the modem sends it";
    }
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; }, 30000)) << log.dump();
    EXPECT_EQ(log.count("1 outbound message(s) found"), 1) << "no poll found it again\n" << log.dump();
    EXPECT_EQ(sends(), 1);
    EXPECT_EQ(logStatus("77777777777777777777777777777777", kNumber), "1");
}

// A driver that answers no send within the bound is hung: it is ended, so
// that it sends nothing more once it wakes, and the service ends for the
// Router to start it again with a new driver. The item stays in flight and
// goes back at the next start: an unknown outcome, sent once more at most.
TEST_P(ModemRoad, ADriverThatAnswersNoSendInTimeIsEndedAndTheServiceStartsAgain)
{
    start();
    QString id;
    const pid_t driver = sendWithTheDriverStopped("stuck", "99999999999999999999999999999999", id);
    ASSERT_GT(driver, 0);
    ASSERT_FALSE(id.isEmpty()) << log.dump();
    EXPECT_TRUE(waitFor([] { return rpc::pidFileHolder(rpc::serverPidPath(kDriver)) <= 0; }, 10000))
        << "the hung driver was left\n" << log.dump();
    ::kill(driver, SIGCONT);
    EXPECT_TRUE(waitFor([&] { return processEnds > 0; }, 10000)) << log.dump();
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const ServiceLine& l) {
        return l.type == 2 && l.message.contains("The GSM modem driver did not answer in time")
               && l.message.contains("The outcome of message ID(s) " + id + " is unknown");
    })) << log.dump();
    EXPECT_TRUE(log.has(2, "Modx Connector process state is down. Expect server restart")) << log.dump();
    EXPECT_EQ(itemField(id, "Status"), "1") << "in flight until the next start";
    EXPECT_EQ(sends(), 0);
}

// The same while the service runs on real seconds, as it does for its
// Router: no check of the driver comes for minutes, so the send that got no
// answer within its bound is what ends the driver.
TEST_P(ModemRoad, ASendThatGetsNoAnswerInTimeEndsTheHungDriverBeforeAnyCheck)
{
    Linkwell::Options options;
    options.outbound = fastOptions(1000);
    options.endProcess = [this] { ++processEnds; };
    service = std::make_unique<Linkwell>(options);
    log.watch(service.get());
    ASSERT_TRUE(service->StartService()) << log.dump();
    service->Outbound()->GSMManager()->setCallTimeout(500);
    const pid_t driver = rpc::pidFileHolder(rpc::serverPidPath(kDriver));
    ASSERT_GT(driver, 0);
    ::kill(driver, SIGSTOP);
    const QString id = queueItem(kNumber, "stuck", "17171717171717171717171717171717");
    service->Outbound()->PollOutQueue();
    const bool ended = waitFor([] { return rpc::pidFileHolder(rpc::serverPidPath(kDriver)) <= 0; }, 10000);
    ::kill(driver, SIGKILL);
    ASSERT_TRUE(log.contains("did not answer the send of message ID: " + id)) << log.dump();
    EXPECT_TRUE(ended) << "the hung driver was left\n" << log.dump();
    EXPECT_TRUE(waitFor([&] { return processEnds > 0; }, 10000)) << log.dump();
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const ServiceLine& l) {
        return l.type == 2 && l.message.contains("The GSM modem driver did not answer in time")
               && l.message.contains("The outcome of message ID(s) " + id + " is unknown");
    })) << log.dump();
    EXPECT_EQ(itemField(id, "Status"), "1") << "in flight until the next start";
    EXPECT_EQ(sends(), 0);
}

// The same hang under a stop: the stop waits for the send no longer than
// the call's bound, and then not for the driver's shutdown and its send
// window on top.
TEST_P(ModemRoad, AStopDuringASendTheDriverDoesNotAnswerEndsTheDriverAtTheCallBound)
{
    start();
    service->Outbound()->GSMManager()->setCallTimeout(1500);
    const pid_t driver = rpc::pidFileHolder(rpc::serverPidPath(kDriver));
    ASSERT_GT(driver, 0);
    ::kill(driver, SIGSTOP);
    // The Router's Stop comes inside the scan's wait for the send call.
    bool stopped = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QThread::currentThread()->loopLevel() < 2 || !service->Outbound() || !service->Outbound()->Scanning())
            return;
        watch.stop();
        stopped = service->StopService();
    });
    watch.start(10);
    const QString id = queueItem(kNumber, "stuck", "17171717171717171717171717171717");
    const bool ended = waitFor([&] { return stopped && rpc::pidFileHolder(rpc::serverPidPath(kDriver)) <= 0; }, 20000);
    ::kill(driver, SIGKILL);
    ASSERT_TRUE(stopped) << log.dump();
    EXPECT_TRUE(ended) << log.dump();
    EXPECT_TRUE(waitFor([] { return linkwell::SMSOutbound::StopsUnderWay() == 0; }, 20000)) << log.dump();
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const ServiceLine& l) {
        return l.type == 2 && l.message.contains("The GSM modem driver did not answer in time")
               && l.message.contains("The outcome of message ID(s) " + id + " is unknown");
    })) << log.dump();
    EXPECT_FALSE(log.contains("did not shut down in time")) << log.dump();
    EXPECT_EQ(itemField(id, "Status"), "1") << "in flight until the next start";
    EXPECT_EQ(sends(), 0);
    EXPECT_EQ(processEnds, 0) << "a stop is no loss";
}

// A driver left behind by an earlier run that hangs (stopped here, with the
// link the earlier run had) makes no object for the next start: it is ended
// before a new one is made, so that nothing it held goes out once it wakes,
// and the start goes on with the new one.
TEST_P(ModemRoad, AHungDriverAnEarlierRunLeftIsEndedBeforeANewOneStarts)
{
    std::unique_ptr<rpc::RemoteObject> earlier = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager));
    ASSERT_TRUE(earlier->call("Init", QCborArray{false}).toBool());
    const pid_t hung = rpc::pidFileHolder(rpc::serverPidPath(kDriver));
    ASSERT_GT(hung, 0);
    ::kill(hung, SIGSTOP);
    Linkwell::Options options;
    options.outbound = fastOptions();
    // Long enough for a new driver to start on a loaded machine.
    options.outbound.driverStartTimeoutMs = 8000;
    options.endProcess = [this] { ++processEnds; };
    service = std::make_unique<Linkwell>(options);
    log.watch(service.get());
    const bool started = service->StartService();
    const pid_t now = rpc::pidFileHolder(rpc::serverPidPath(kDriver));
    ::kill(hung, SIGKILL);
    ::kill(hung, SIGCONT);
    EXPECT_TRUE(started) << log.dump();
    EXPECT_GT(now, 0);
    EXPECT_NE(now, hung) << "the hung driver was left";
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const ServiceLine& l) {
        return l.type == 2
               && l.message.contains(QStringLiteral("The modem driver an earlier run left behind (process %1) does not "
                                                    "answer")
                                         .arg(hung));
    })) << log.dump();
    EXPECT_FALSE(log.contains(linkwell::ModemSwitchText())) << log.dump();
    const QString id = queueItem(kNumber, "with the new driver", "18181818181818181818181818181818");
    EXPECT_TRUE(waitFor([&] { return logStatus("18181818181818181818181818181818", kNumber) == "1"; }, 30000))
        << log.dump();
    EXPECT_EQ(sends(), 1);
    EXPECT_EQ(processEnds, 0);
}

// A driver that dies before it takes the service (here it cannot start its
// window system and aborts) is a lost driver, as one that dies later: the
// service ends for the Router to start it again, and does not advise
// switching the modem connector off.
TEST_P(ModemRoad, ADriverThatDiesBeforeItTakesTheServiceIsALostDriver)
{
    const ScopedEnv platform("QT_QPA_PLATFORM", "no-such-platform");
    Linkwell::Options options;
    options.outbound = fastOptions();
    options.endProcess = [this] { ++processEnds; };
    service = std::make_unique<Linkwell>(options);
    log.watch(service.get());
    EXPECT_FALSE(service->StartService());
    EXPECT_EQ(processEnds, 1) << log.dump();
    EXPECT_TRUE(log.has(2, "Modx Connector process state is down. Expect server restart")) << log.dump();
    EXPECT_FALSE(log.contains(linkwell::ModemSwitchText())) << log.dump();
}

TEST_P(ModemRoad, AnUnansweredSendWhoseStatusNeverComesIsQueuedAgain)
{
    start();
    QString id;
    const pid_t driver = sendWithTheDriverStopped("lost on the way", "12121212121212121212121212121212", id);
    ASSERT_GT(driver, 0);
    // The driver dies with it and never reports it.
    ::kill(driver, SIGKILL);
    ASSERT_FALSE(id.isEmpty()) << log.dump();
    EXPECT_EQ(itemField(id, "Status"), "1");
    // Ten minutes at 20 ms a second.
    ASSERT_TRUE(waitFor([&] { return itemField(id, "Status") == "0"; }, 30000)) << log.dump();
    EXPECT_TRUE(log.has(3, "No send status came for message ID: " + id +
                               ", whose send the modem driver did not answer. It is queued again and may arrive twice"))
        << log.dump();
}

// A driver that does not shut down within its send window is ended; what it
// had taken may or may not have gone out: the stop names those items, which
// stay in flight.
TEST_P(ModemRoad, AStopThatMustEndTheDriverNamesTheItemsWhoseOutcomeIsUnknown)
{
    // Far beyond the send window (a minute, 1.2 s here) and the shutdown's wait.
    sim.with([](ModemCore& m) { m.setSendAnswerDelay(60000); });
    const QString id = queueItem(kNumber, "fate unknown", "13131313131313131313131313131313");
    start();
    ASSERT_TRUE(waitFor([&] { return sim.with([](ModemCore& m) { return int(m.sentMessages().size()); }) == 1; },
                        30000))
        << log.dump();
    EXPECT_TRUE(service->StopService());
    // The stop ends from the base loop.
    EXPECT_TRUE(waitFor([] { return linkwell::SMSOutbound::StopsUnderWay() == 0; }, 30000)) << log.dump();
    EXPECT_TRUE(log.has(4, "The GSM modem driver did not shut down in time; its process is ended")) << log.dump();
    EXPECT_TRUE(log.has(2, "The outcome of message ID(s) " + id +
                               ", which the modem driver had taken, is unknown: they stay in flight, go back to the "
                               "queue at the next start and may arrive twice"))
        << log.dump();
    EXPECT_EQ(itemField(id, "Status"), "1");
}

// The start after such a stop finds the modem still inside that send: it
// says so, rather than advising to switch the modem connector off.
TEST_P(ModemRoad, AStartThatFindsTheModemStillInTheEndedDriversSendSaysSo)
{
    sim.with([](ModemCore& m) { m.setSendAnswerDelay(120000); });
    const QString id = queueItem(kNumber, "fate unknown", "19191919191919191919191919191919");
    start();
    ASSERT_TRUE(waitFor([&] { return sim.with([](ModemCore& m) { return int(m.sentMessages().size()); }) == 1; },
                        30000))
        << log.dump();
    EXPECT_TRUE(service->StopService());
    ASSERT_TRUE(waitFor([&] { return log.contains("did not shut down in time"); }, 30000)) << log.dump();
    EXPECT_FALSE(service->StartService()) << log.dump();
    EXPECT_TRUE(log.has(2, "The modem is still busy with the send that the modem driver had under way when it was "
                           "ended (message ID(s) " + id + "); the transport service starts once the modem has "
                           "answered it, on one of the Router's next checks"))
        << log.dump();
    EXPECT_FALSE(log.contains(linkwell::ModemSwitchText())) << log.dump();
}

// A stop that comes while the modem waits for the network's answer to a
// text waits for that answer, within the driver's send window, and records
// it: the driver is not ended under it, and the next start sends nothing again.
TEST_P(ModemRoad, AStopDuringASlowSendWaitsForItsAnswerAndRecordsIt)
{
    // Longer than the shutdown's own wait (5 s here); the send window is
    // 60 seconds at 200 ms a second.
    sim.with([](ModemCore& m) { m.setSendAnswerDelay(7000); });
    const QString id = queueItem(kNumber, "slow network", "14141414141414141414141414141414");
    Linkwell::Options options;
    options.outbound = fastOptions(200);
    options.endProcess = [this] { ++processEnds; };
    service = std::make_unique<Linkwell>(options);
    log.watch(service.get());
    ASSERT_TRUE(service->StartService()) << log.dump();
    ASSERT_TRUE(waitFor([&] { return sim.with([](ModemCore& m) { return int(m.sentMessages().size()); }) == 1; },
                        30000))
        << log.dump();
    EXPECT_TRUE(service->StopService());
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; }, 10000)) << log.dump();
    EXPECT_TRUE(waitFor([] { return linkwell::SMSOutbound::StopsUnderWay() == 0; }, 10000)) << log.dump();
    EXPECT_FALSE(log.contains("did not shut down in time")) << log.dump();
    EXPECT_FALSE(log.contains("is unknown")) << log.dump();
    EXPECT_EQ(logStatus("14141414141414141414141414141414", kNumber), "1");
    EXPECT_EQ(sends(), 1);
    EXPECT_EQ(processEnds, 0);
}

// A Stop and a Start, as the Manager sends them, while the scan waits for
// the modem (it has one text on the modem, the next waits for it, two more
// are claimed behind it): the Start is taken, and carried out once the last
// run has recorded its send; the other items then go out, the first not
// again. Each item the stopped run claimed and never handed to the driver
// says so.
TEST_P(ModemRoad, AStartRightAfterAStopDuringASendIsCarriedOutOnceTheSendIsRecorded)
{
    sim.with([](ModemCore& m) { m.setSendAnswerDelay(3000); });
    queueItem(kNumber, "first", "15151515151515151515151515151515");
    const QStringList left{queueItem(kNumber, "second", "16161616161616161616161616161616"),
                           queueItem(kNumber, "third", "17171717171717171717171717171717"),
                           queueItem(kNumber, "fourth", "18181818181818181818181818181818")};
    Linkwell::Options options;
    // The scan waits for the busy modem a minute, 12 seconds here.
    options.outbound = fastOptions(200);
    options.endProcess = [this] { ++processEnds; };
    service = std::make_unique<Linkwell>(options);
    log.watch(service.get());
    const auto texts = [this] { return sim.with([](ModemCore& m) { return int(m.sentMessages().size()); }); };
    // The Router's calls come inside the scan's wait.
    bool stopped = false;
    bool pendingAfterStop = false;
    std::optional<bool> started;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (texts() != 1 || !service->Outbound() || !service->Outbound()->Scanning())
            return;
        watch.stop();
        stopped = service->StopService();
        // What a Router that shuts down waits on before it lets the process go.
        pendingAfterStop = service->StopPending();
        started = service->StartService();
    });
    watch.start(10);
    ASSERT_TRUE(service->StartService()) << log.dump();
    ASSERT_TRUE(waitFor([&] { return started.has_value(); }, 30000)) << log.dump();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(pendingAfterStop);
    EXPECT_TRUE(*started) << log.dump();
    EXPECT_TRUE(service->IsRunning);
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; }, 60000)) << log.dump();
    EXPECT_TRUE(waitFor([&] { return !service->StopPending(); }, 10000));
    EXPECT_EQ(logStatus("15151515151515151515151515151515", kNumber), "1");
    for (const char* id : {"16161616161616161616161616161616", "17171717171717171717171717171717",
                           "18181818181818181818181818181818"})
        EXPECT_EQ(logStatus(id, kNumber), "1") << id;
    EXPECT_EQ(texts(), 4) << log.dump();
    // Those the stopped run never handed to the driver were not tried there:
    // the second waited for the modem, the others were claimed behind it.
    for (const QString& id : left) {
        EXPECT_TRUE(log.has(5, "Sending stopped before message ID: " + id + " went to '" + kNumber +
                                   "'. It waits in the queue with no attempt counted"))
            << id.toStdString() << log.dump();
    }
    EXPECT_FALSE(log.contains("Will retry next polling interval")) << log.dump();
    EXPECT_FALSE(std::any_of(log.lines.begin(), log.lines.end(), [](const ServiceLine& l) { return l.type <= 2; }))
        << log.dump();
    EXPECT_EQ(processEnds, 0);
}

// The service's log lines reach its own client inside a nested wait (an
// event call to the client). The driver waits for the answer to each of its
// own lines, and while it waits its modem neither sends nor takes a message.
// A poll that ran inside such a wait would find the modem busy for the whole
// retry window, once per item, while the line's answer waited for the poll.
TEST_P(ModemRoad, APollNeverRunsInsideTheWaitOfALogLine)
{
    modemix::test::WriteGlobal("COMPortLogging", "1");
    queueItem(kNumber, "first of two", "44444444444444444444444444444444");
    Linkwell::Options options;
    options.outbound = fastOptions(50);
    options.outbound.pollIntervalMs = 20;
    options.endProcess = [this] { ++processEnds; };
    service = std::make_unique<Linkwell>(options);
    log.watch(service.get());
    bool secondQueued = false;
    int nestedWaits = 0;
    QObject::connect(service.get(), &Linkwell::EventLog, service.get(),
                     [&](const QString&, qint32, const QString& source, const QString& text) {
                         // A client that takes its time over the driver's lines about a send.
                         static const QRegularExpression send(QStringLiteral("AT\\+CMGS=\\d"));
                         if (!source.startsWith(QLatin1String("Modx Connector")) || !text.contains(send))
                             return;
                         if (!secondQueued) {
                             // Due while the first is on the modem; several polls come inside the wait below.
                             queueItem(kNumber, "second of two", "55555555555555555555555555555555");
                             secondQueued = true;
                         }
                         ++nestedWaits;
                         QEventLoop wait;
                         QTimer::singleShot(300, &wait, &QEventLoop::quit);
                         wait.exec();
                     });
    ASSERT_TRUE(service->StartService()) << log.dump();
    ASSERT_TRUE(waitFor([&] { return secondQueued && queueCount() == 0; }, 60000)) << log.dump();
    EXPECT_GE(nestedWaits, 2);
    EXPECT_EQ(sends(), 2);
    EXPECT_EQ(logStatus("44444444444444444444444444444444", kNumber), "1");
    EXPECT_EQ(logStatus("55555555555555555555555555555555", kNumber), "1");
    EXPECT_FALSE(log.contains("GSM device is busy")) << log.dump();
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
    // On a loaded machine the stored messages can all be in before the
    // first send; the backlog still goes.
    EXPECT_TRUE(waitFor([&] { return sends() > 0; }, 60000)) << "the backlog goes out too\n" << log.dump();
}

// A text-only modem that shows no lengths has each message deleted only a
// few seconds after it was stored (its answer may yet go on). A stop inside
// that keep leaves the messages on the modem (here the modem refuses the
// deletes as well, so that a slow machine's stop leaves them too); the next
// start offers them again, and the store takes each of them once.
TEST_P(ModemRoad, MessagesLeftOnAModemByAStopInsideTheKeepAreStoredOnce)
{
    modemix::test::WriteDevice(1, {{"DeviceName", "Remote"}, {"FlushMemory", "1"}, {"Mode", "1"}});
    constexpr int kStored = 3;
    sim.with([](ModemCore& m) {
        m.setSupportedModes(false, true);
        m.setTextLengths(ModemCore::TextLengths::OmittedAfterOk);
        m.setIndicationsHonoured(true);
        modemsim::Rule refused;
        refused.pattern = "AT+CMGD=*";
        m.addRule(refused);
        for (int i = 0; i < kStored; ++i)
            m.storeMessage(modemsim::StoredMessage::fromText("+447700900123", "07/02/27,10:24:0" + QByteArray::number(i) + "+08",
                                                            "kept " + QByteArray::number(i)),
                           false);
    });
    const auto received = [this] { return scalar("SELECT count(*) FROM SMSQueue WHERE Direction = 'I'").toInt(); };
    const auto onModem = [this] { return sim.with([](ModemCore& m) { return m.store().indexes("SM").size(); }); };
    start();
    ASSERT_TRUE(waitFor([&] { return received() == kStored; }, 60000)) << log.dump();
    EXPECT_TRUE(service->StopService());
    service.reset();
    ASSERT_EQ(onModem(), kStored) << log.dump();
    ASSERT_TRUE(waitFor([] { return rpc::pidFileHolder(rpc::serverPidPath(kDriver)) <= 0; })) << log.dump();
    sim.with([](ModemCore& m) { m.clearRules(); });

    start();
    ASSERT_TRUE(waitFor([&] { return onModem() == 0; }, 60000)) << log.dump();
    EXPECT_EQ(received(), kStored) << log.dump();
    EXPECT_EQ(scalar("SELECT count(DISTINCT Body) FROM SMSQueue WHERE Direction = 'I'").toInt(), kStored);
}

// A Stop that comes while the start waits for the modem driver (in the
// nested loop of a call to it) is honoured once the start is over: the
// driver is shut down again, nothing runs and nothing is sent.
TEST_P(ModemRoad, AStopWhileTheStartWaitsForTheDriverIsHonouredOnceTheStartIsOver)
{
    const QString id = queueItem(kNumber, "never sent", "0123456789ABCDEF0123456789ABCDEF");
    Linkwell::Options options;
    options.outbound = fastOptions();
    options.endProcess = [this] { ++processEnds; };
    service = std::make_unique<Linkwell>(options);
    log.watch(service.get());
    bool stopAnswered = false;
    QTimer::singleShot(0, service.get(), [&] { stopAnswered = service->StopService(); });
    EXPECT_FALSE(service->StartService()) << log.dump();
    EXPECT_TRUE(stopAnswered);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(service->IsRunning);
    EXPECT_EQ(service->Outbound(), nullptr);
    EXPECT_TRUE(waitFor([] { return rpc::pidFileHolder(rpc::serverPidPath(kDriver)) <= 0; }))
        << "the driver outlived the stop\n" << log.dump();
    EXPECT_EQ(itemField(id, "Status"), "0");
    EXPECT_EQ(sends(), 0);
    EXPECT_EQ(processEnds, 0);
}

// The modem belongs to its installation: while another installation on the
// same database holds the lock, a standby still stores what its modem
// receives, and neither sends nor gives back what the other left in flight
// until it takes over.
TEST_P(ModemRoad, AStandbyStoresWhatItsOwnModemReceivesAndSendsOnlyOnceItTakesOver)
{
    const ScopedEnv retry("TESSEL_STANDBY_RETRY_MS", "20");
    // Once it has taken over, what the other left in flight comes back at once.
    const ScopedEnv noGrace("TESSEL_TAKEOVER_GRACE_MS", "0");
    // Left in flight by the other installation: its own until it is gone.
    const QString id = queueItem(kNumber, "after the takeover", "0123456789ABCDEF0123456789ABCDEF");
    exec("UPDATE SMSQueue SET Status = 1 WHERE SMSQID = " + id);
    auto other = std::make_unique<GatewayLock>(GatewayLock::Service::Transport, QString(), QStringLiteral("gw-a:/srv/a"));
    ASSERT_EQ(other->Hold(), GatewayLock::State::Held);
    start();
    ASSERT_TRUE(service->StandingBy());
    const auto received = [this] { return scalar("SELECT count(*) FROM SMSQueue WHERE Direction = 'I'").toInt(); };
    sim.with([](ModemCore& m) {
        m.storeMessage(modemsim::StoredMessage::fromPdu(deliverPdu(QStringLiteral("to the standby"))), true);
    });
    ASSERT_TRUE(waitFor([&] { return received() == 1; }, 60000)) << log.dump();
    EXPECT_EQ(scalar("SELECT Body FROM SMSQueue WHERE Direction = 'I'").toString(), "to the standby");
    EXPECT_TRUE(service->StandingBy());
    EXPECT_EQ(itemField(id, "Status"), "1") << "a standby gave back the other's claim";
    EXPECT_EQ(sends(), 0);

    other.reset();
    ASSERT_TRUE(waitFor([&] { return logStatus("0123456789ABCDEF0123456789ABCDEF", kNumber) == "1"; }, 60000))
        << log.dump();
    EXPECT_EQ(sends(), 1);
    EXPECT_EQ(received(), 1);
}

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

TESSEL_ON_BOTH_DATABASES(ModemRoad);

} // namespace
} // namespace tessel::test
