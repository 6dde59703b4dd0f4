// The inbound half with the real modem driver process and the modem
// simulator: stored and new messages, and a concatenated message in the
// order 3, 1, 2, reach the queue once each and leave the modem only then.
#include "linkwell/filequeue/inboundtestdb.h"
#include "linkwell/inbound/inboundservice.h"
#include "modemix/driver/modemtesting.h"
#include "modemsim/modemsim.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/eventwait.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/serverprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <csignal>

namespace tessel::test {
namespace {

using linkwell::InboundService;
using modemsim::ModemCore;
using modemsim::StoredMessage;

// The upper limit for calls to the driver and for waits on the modem, not a delay: a wait ends
// when its condition holds, so only a failing test takes this long.
constexpr int kModemPatienceMs = 60000;

// Gives one octet as two upper-case hex digits. The padding matters because a PDU is read in
// pairs: 3 becomes "03" and 42 becomes "2A". The value must lie in 0 to 255, as a larger one is
// not cut and would shift what follows.
QByteArray hex2(int value)
{
    return QByteArray::number(value, 16).rightJustified(2, '0').toUpper();
}

// An SMS-DELIVER from +447700900123 in UCS-2; with COUNT > 1 a part of a
// concatenated message with reference REF.
QByteArray deliverPdu(const QString& text, const char* stamp, int ref = 0, int count = 1, int number = 1)
{
    // The concatenation header comes before the text. Reference 42, three parts, number 1 gives
    // 0500032A0301. A single message carries no header.
    QByteArray ud;
    if (count > 1)
        ud = "050003" + hex2(ref) + hex2(count) + hex2(number);
    // Two octets for a character, high one first, so "h" becomes 0068.
    for (QChar c : text)
        ud += hex2(c.unicode() >> 8) + hex2(c.unicode() & 0xFF);
    // 44 in place of 04 sets the bit saying that the user data opens with a header; without it the
    // header would be read as text. The digits of the sender are swapped in pairs. The length
    // counts octets, not hex digits: "hello" has 20 digits and so length 0A.
    return QByteArray("0791448720003023") + (count > 1 ? "44" : "04") + "0C91447700091032" + "00" + "08" + stamp +
           hex2(int(ud.size() / 2)) + ud;
}

// Runs the service against a driver in a process of its own, with the simulator mapped to port 1.
// SetUp() only prepares the settings; a test puts its messages on the modem as it needs and then
// calls start().
class ModemIn : public InboundDatabaseTest {
protected:
    modemsim::ModemSim sim;
    // The service is given a raw pointer to this object, so it has to outlive the service.
    std::unique_ptr<rpc::RemoteObject> manager;
    std::unique_ptr<InboundService> service;
    QStringList log;

    void SetUp() override
    {
        DatabaseTest::SetUp();
        ASSERT_TRUE(sim.start());
        // The port name is asked for after the simulator has started, and the settings are in
        // place before start() creates the manager.
        modemix::test::MapPort(1, sim.portName());
        modemix::test::WriteGlobal("CommsMode", "1");
        modemix::test::WriteGlobal("StateChkInterval", "0");
        modemix::test::WriteDevice(1, {{"DeviceName", "Remote"}, {"FlushMemory", "1"}});
    }
    void TearDown() override
    {
        // Null when a test ended before start() had made the service. The order below matters: the
        // service goes before the manager it points to, then the driver process is ended, and the
        // database goes last.
        if (service)
            service->StopService();
        service.reset();
        manager.reset();
        rpc::endServerProcess(rpc::serverPidPath("tessel-modemix"), 2000);
        DatabaseTest::TearDown();
    }

    // Creates the manager and initialises it before the service receives it. Messages stored on
    // the simulator before this call are already waiting when the driver first looks.
    void start()
    {
        rpc::RemoteObject::Options options;
        options.callTimeoutMs = kModemPatienceMs;
        manager = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager), options);
        ASSERT_TRUE(manager->call("Init").toBool());
        service = std::make_unique<InboundService>();
        service->SetConnectorMask(1);
        service->SetGSMManager(manager.get());
        // Connected before GetConfig() and StartService(), so that what they report is logged too.
        // The lambda keeps a pointer to the fixture; TearDown() destroys the service while the log
        // still exists.
        QObject::connect(service.get(), &InboundService::EventLog,
                         [this](QString, int, QString, QString text) { log << text; });
        ASSERT_TRUE(service->GetConfig());
        ASSERT_TRUE(service->StartService());
    }

    // Gives a row as its columns joined by "|", for example 447700900123|Unicode|hello|1. Segment
    // = 0 selects whole messages, so parts still waiting for others do not show here.
    QStringList items()
    {
        return rows("SELECT FromAddress, Content, Body, Connector FROM SMSQueue WHERE Segment = 0 ORDER BY SMSQID");
    }
    // The locations named in delete commands, taken from the text after the eight characters of
    // "AT+CMGD=". Being a set, it hides a repeated delete, which deletes() counts.
    QSet<int> deletedLocations()
    {
        return sim.with([](ModemCore& m) {
            QSet<int> locations;
            for (const QByteArray& line : m.commandLines()) {
                if (line.startsWith("AT+CMGD="))
                    locations.insert(line.mid(8).trimmed().toInt());
            }
            return locations;
        });
    }
    // Counts the delete commands received, repeats included, whatever answer they got.
    int deletes()
    {
        return sim.with([](ModemCore& m) {
            int n = 0;
            for (const QByteArray& line : m.commandLines())
                n += line.startsWith("AT+CMGD=") ? 1 : 0;
            return n;
        });
    }
};

TEST_P(ModemIn, MessagesAndAConcatenatedOneInTheOrder312ReachTheQueueOnce)
{
    sim.with([](ModemCore& m) {
        m.storeMessage(StoredMessage::fromPdu(deliverPdu("hello", "70207201423080")), false);
        m.storeMessage(StoredMessage::fromPdu(deliverPdu("three", "70207201423180", 42, 3, 3)), false);
        m.storeMessage(StoredMessage::fromPdu(deliverPdu("one ", "70207201423180", 42, 3, 1)), false);
    });
    start();
    // Three deletes are due although only one message is whole: parts 3 and 1 also leave the modem
    // once they are stored. As a delete follows the storing, the queue can be read straight after
    // the wait.
    ASSERT_TRUE(rpc::waitUntil([&] { return deletes() >= 3; }, 10, QDeadlineTimer(kModemPatienceMs)));
    EXPECT_EQ(items(), QStringList{"447700900123|Unicode|hello|1"});

    // Part 2 arrives while the driver listens; part 1 arrives a second time.
    sim.with([](ModemCore& m) {
        m.storeMessage(StoredMessage::fromPdu(deliverPdu("two ", "70207201423180", 42, 3, 2)), true);
        m.storeMessage(StoredMessage::fromPdu(deliverPdu("one ", "70207201423180", 42, 3, 1)), true);
    });
    // Five is the three from before plus part 2 and the repeated part 1, which is deleted as well
    // though it adds nothing.
    ASSERT_TRUE(rpc::waitUntil([&] { return deletes() >= 5; }, 10, QDeadlineTimer(kModemPatienceMs)))
        << log.join('\n').toStdString();
    EXPECT_EQ(items(), (QStringList{"447700900123|Unicode|hello|1", "447700900123|Unicode|one two three|1"}));
    // A repeated part 1 mistaken for the start of a new set would be left behind here.
    EXPECT_EQ(rowCount("SMSSegmentCache"), 0);
}

TEST_P(ModemIn, ABurstIsStoredOnceEachInFarFewerCommitsThanMessages)
{
    // All are on the modem when it starts: the listing hands them over
    // together, the driver offers a window of them at once, and they share
    // commits however slowly the host runs.
    constexpr int kMessages = 200;
    sim.with([](ModemCore& m) {
        m.setStorage("SM", kMessages + 10);
        for (int i = 0; i < kMessages; ++i)
            m.storeMessage(StoredMessage::fromPdu(deliverPdu(QStringLiteral("listed %1").arg(i), "70207201423080")),
                           false);
        return 0;
    });
    // Read before start(), so commits made while the service starts count against the limit too.
    const qint64 before = committedTransactions();
    start();
    ASSERT_TRUE(rpc::waitUntil([&] { return deletes() >= kMessages; }, 10, QDeadlineTimer(kModemPatienceMs)))
        << deletes() << " of " << kMessages << " deleted\n" << log.join('\n').toStdString();
    const qint64 commits = committedTransactions() - before;
    EXPECT_EQ(rowCount("SMSQueue"), kMessages);
    // Together with the row count this rules out a loss hidden by a duplicate: one message lost
    // and another stored twice gives 200 rows but 199 bodies.
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT Body) FROM SMSQueue").toInt(), kMessages);
    EXPECT_EQ(deletes(), kMessages) << "each location deleted once";
    // At most 50 commits for 200 messages; a commit for each message would make 200.
    EXPECT_LE(commits, kMessages / 4) << commits << " commits for " << kMessages << " messages";
    // A counter that did not count would give 0 and pass the upper limit unnoticed.
    EXPECT_GE(commits, 1);
}

TEST_P(ModemIn, KilledWhileStoringItLosesNothingItAcknowledgedAndStoresNothingTwice)
{
    constexpr int kMessages = 300;
    sim.with([](ModemCore& m) {
        m.setStorage("SM", kMessages + 10);
        return 0;
    });
    QProcess child;
    // SIGKILL leaves no chance to clean up, so what is killed must run outside the test's own
    // process.
    child.start(QCoreApplication::applicationDirPath() + "/inbound_child");
    ASSERT_TRUE(child.waitForReadyRead(kModemPatienceMs)) << child.readAllStandardError().toStdString();
    ASSERT_EQ(child.readAllStandardOutput().trimmed(), "ready");

    // Messages arrive while it listens: each read, stored and deleted in turn.
    // Half-way the modem stops answering deletes, so that the kill below
    // always comes before the last is done, however fast the driver runs.
    QHash<int, QString> textAt;
    sim.with([&](ModemCore& m) {
        modemsim::Rule stall;
        stall.pattern = "AT+CMGD*";
        stall.action = modemsim::Rule::Action::Silent;
        // Set to 150, well above the 40 deletes that trigger the kill. The rule is added before
        // the first message, so no delete can slip past it.
        stall.after = kMessages / 2;
        m.addRule(stall);
        for (int i = 0; i < kMessages; ++i) {
            const QString text = QStringLiteral("m%1").arg(i);
            // Remembers which text went to which location, since a delete command names only the
            // location.
            textAt.insert(m.storeMessage(StoredMessage::fromPdu(deliverPdu(text, "70207201423080")), true), text);
        }
        return 0;
    });
    // Also ends when the child dies by itself, so that the next check reports its error output at
    // once rather than after the full wait.
    ASSERT_TRUE(rpc::waitUntil([&] { return deletes() >= 40 || child.state() != QProcess::Running; }, 2,
                               QDeadlineTimer(kModemPatienceMs)));
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    rpc::endServerProcess(rpc::serverPidPath("tessel-modemix"), 5000);

    // A message leaves the modem only once the driver was told it is stored.
    const QSet<int> deleted = deletedLocations();
    ASSERT_LT(deleted.size(), kMessages) << "ended before it was done";
    QSet<QString> stored;
    for (const QString& row : rows("SELECT Body FROM SMSQueue"))
        stored.insert(row);
    // Checked in this direction only: a message may be stored and still be on the modem when the
    // kill falls between its commit and its delete. Those are the ones the restart could store
    // twice.
    for (int location : deleted)
        EXPECT_TRUE(stored.contains(textAt.value(location))) << "location " << location << " deleted, never stored";

    // Started again, it takes the rest; none is stored twice.
    sim.with([](ModemCore& m) {
        m.clearRules();
        return 0;
    });
    start();
    // Counts distinct locations, because one whose delete went unanswered before the kill may be
    // deleted again after the restart.
    ASSERT_TRUE(rpc::waitUntil([&] { return deletedLocations().size() >= kMessages; }, 10,
                               QDeadlineTimer(kModemPatienceMs)))
        << deletedLocations().size() << " of " << kMessages << " deleted";
    EXPECT_EQ(rowCount("SMSQueue"), kMessages);
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT Body) FROM SMSQueue").toInt(), kMessages);
}

TESSEL_ON_BOTH_DATABASES(ModemIn);

} // namespace
} // namespace tessel::test
