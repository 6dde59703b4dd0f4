// bench-inbound: 5,000 single-part SMS and 500 three-part SMS stored in the
// modem simulator are listed by the real driver process (tessel-modemix) and
// stored by the inbound half; the same messages taken by a handler that only
// answers "stored" give the rate at which the simulator and the driver can
// deliver. Both are measured in turns, three times, and the best of each
// counts. Then 5,000 file-queue files are drained. Each run checks that the
// queue holds exactly the expected items, each joined message made of one
// message's parts. The headline, last, is the inbound rate as a share of the
// delivery rate. "bench-inbound drain" runs the drain alone; the modem part
// can share the messages among several simulated modems (measureModems).
#include "../support/benchrun.h"
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "linkwell/filequeue/filequeuedrain.h"
#include "linkwell/filequeue/fileqhandler.h"
#include "linkwell/filequeue/messagefile.h"
#include "linkwell/inbound/inboundservice.h"
#include "modemix/driver/modemtesting.h"
#include "modemix/settings/modxkeys.h"
#include "modemsim/modemsim.h"
#include "platform/cli/programhelp.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/eventwait.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/serverprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace tessel;
using bench::Print;
using bench::Fail;
using modemsim::ModemCore;
using modemsim::StoredMessage;

namespace {

constexpr int kSingles = 5000;
constexpr int kConcatenated = 500;
constexpr int kParts = 3;
constexpr int kFiles = 5000;
constexpr int kPatienceMs = 30 * 60 * 1000;
constexpr int kRounds = 3;



QByteArray hex2(int value)
{
    return QByteArray::number(value, 16).rightJustified(2, '0').toUpper();
}

// An SMS-DELIVER in 8-bit data (its text is bytes) from +44770090012S,
// S being the modem's number, so that two modems never share a set of parts.
QByteArray deliverPdu(int sender, const QByteArray& text, int ref = 0, int count = 1, int number = 1)
{
    QByteArray ud;
    if (count > 1)
        ud = "050003" + hex2(ref) + hex2(count) + hex2(number);
    ud += text.toHex().toUpper();
    return QByteArray("0791448720003023") + (count > 1 ? "44" : "04") + "0C914477000910" +
           QByteArray::number(sender) + "2" + "00" + "04" + "70207201423080" + hex2(int(ud.size() / 2)) + ud;
}

// Modem MODEM of MODEMS gets every MODEMS-th message.
void storeShare(modemsim::ModemSim& sim, int modem, int modems)
{
    sim.with([modem, modems](ModemCore& m) {
        m.setStorage("SM", kSingles + kConcatenated * kParts + 10);
        for (int i = modem; i < kSingles; i += modems)
            m.storeMessage(StoredMessage::fromPdu(deliverPdu(modem, "single " + QByteArray::number(i))), false);
        for (int i = modem; i < kConcatenated; i += modems)
            for (int part : {3, 1, 2})
                m.storeMessage(StoredMessage::fromPdu(deliverPdu(modem,
                                                                 "s" + QByteArray::number(i) + "p" +
                                                                     QByteArray::number(part) + ";",
                                                                 i % 256, kParts, part)),
                               false);
        return 0;
    });
}

// Messages still on the modems: a cheap look, so that watching does not
// hold up the simulators.
int remaining(const std::vector<std::unique_ptr<modemsim::ModemSim>>& sims)
{
    int n = 0;
    for (const auto& sim : sims)
        n += sim->with([](ModemCore& m) { return m.store().used("SM"); });
    return n;
}

int deletes(const std::vector<std::unique_ptr<modemsim::ModemSim>>& sims)
{
    int n = 0;
    for (const auto& sim : sims)
        n += sim->with([](ModemCore& m) {
            int deleted = 0;
            for (const QByteArray& line : m.commandLines())
                deleted += line.startsWith("AT+CMGD=") ? 1 : 0;
            return deleted;
        });
    return n;
}

std::unique_ptr<rpc::RemoteObject> makeDriver()
{
    rpc::RemoteObject::Options options;
    options.callTimeoutMs = kPatienceMs;
    auto manager = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager), options);
    if (!manager->call("Init").toBool())
        return nullptr;
    return manager;
}

qint64 scalar(const QString& sql)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("bench"));
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// Every message once, each joined one of a single message's parts in order.
QString checkQueue()
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("bench")));
    if (!q.exec(QStringLiteral("SELECT Body FROM SMSQueue WHERE Segment = 0")))
        return QStringLiteral("the queue cannot be read");
    QSet<QString> bodies;
    int rows = 0;
    const QRegularExpression joined(QStringLiteral("^s(\\d+)p1;s\\1p2;s\\1p3;$"));
    int joins = 0;
    while (q.next()) {
        const QString body = q.value(0).toString();
        bodies.insert(body);
        ++rows;
        joins += joined.match(body).hasMatch() ? 1 : 0;
    }
    const qint64 cached = scalar("SELECT COUNT(*) FROM SMSSegmentCache");
    if (rows != kSingles + kConcatenated || bodies.size() != rows || joins != kConcatenated || cached != 0)
        return QStringLiteral("the queue holds %1 items (%2 different, %3 joined, %4 parts cached); expected %5 "
                              "(%6 joined)")
            .arg(rows)
            .arg(bodies.size())
            .arg(joins)
            .arg(cached)
            .arg(kSingles + kConcatenated)
            .arg(kConcatenated);
    return QString();
}

// The modem part with MODEMS simulated modems sharing the messages: the
// delivery rate, then the same messages into the queue.
int measureModems(int modems, double& deliveryRate, double& inboundRate)
{
    std::vector<std::unique_ptr<modemsim::ModemSim>> sims;
    modemix::test::WriteGlobal("CommsMode", "1");
    modemix::test::WriteGlobal("StateChkInterval", "0");
    for (int k = 0; k < modems; ++k) {
        auto& sim = sims.emplace_back(std::make_unique<modemsim::ModemSim>());
        if (!sim->start())
            return Fail(QStringLiteral("the modem simulator did not start"));
        modemix::test::MapPort(k + 1, sim->portName());
        modemix::test::WriteDevice(k + 1, {{"DeviceName", QStringLiteral("Bench %1").arg(k + 1)},
                                           {"FlushMemory", "1"}});
    }
    const int total = kSingles + kConcatenated * kParts;
    auto storeAll = [&] {
        for (int k = 0; k < modems; ++k)
            storeShare(*sims[size_t(k)], k, modems);
    };

    // Delivery alone: a handler that answers "stored" at once.
    storeAll();
    {
        auto manager = makeDriver();
        if (!manager)
            return Fail(QStringLiteral("the driver did not start"));
        QObject::connect(manager.get(), &rpc::RemoteObject::eventRaised, [&](const QString& name, QCborArray& args) {
            if (name == "MessageRecieved")
                args[8] = true;
            else if (name == "MessageSegmentRecieved")
                args[11] = true;
        });
        QElapsedTimer t;
        t.start();
        manager->call("StartListening");
        if (!rpc::waitUntil([&] { return remaining(sims) == 0; }, 5, QDeadlineTimer(kPatienceMs)))
            return Fail(QStringLiteral("delivery alone: %1 of %2 deleted").arg(deletes(sims)).arg(total));
        deliveryRate = total / (t.elapsed() / 1000.0);
        if (deletes(sims) != total)
            return Fail(QStringLiteral("delivery alone: %1 deletes for %2 messages").arg(deletes(sims)).arg(total));
        manager->call("Shutdown", {false});
    }
    rpc::endServerProcess(rpc::serverPidPath("tessel-modemix"), 5000);
    const int deletedBefore = deletes(sims);

    // The same messages into the queue.
    storeAll();
    {
        auto manager = makeDriver();
        if (!manager)
            return Fail(QStringLiteral("the driver did not start again"));
        linkwell::InboundService service;
        service.SetConnectorMask(1);
        service.SetGSMManager(manager.get());
        QElapsedTimer t;
        t.start();
        if (!service.GetConfig() || !service.StartService())
            return Fail(QStringLiteral("the inbound half did not start"));
        if (!rpc::waitUntil([&] { return remaining(sims) == 0; }, 5, QDeadlineTimer(kPatienceMs)))
            return Fail(QStringLiteral("inbound: %1 of %2 deleted").arg(deletes(sims) - deletedBefore).arg(total));
        inboundRate = total / (t.elapsed() / 1000.0);
        if (deletes(sims) - deletedBefore != total)
            return Fail(QStringLiteral("inbound: %1 deletes for %2 messages").arg(deletes(sims) - deletedBefore).arg(total));
        service.StopService();
        manager->call("Shutdown", {false});
    }
    rpc::endServerProcess(rpc::serverPidPath("tessel-modemix"), 5000);
    if (const QString wrong = checkQueue(); !wrong.isEmpty())
        return Fail(wrong);
    // The next measurement starts from an empty queue.
    QSqlQuery clear(QSqlDatabase::database(QStringLiteral("bench")));
    clear.exec(QStringLiteral("DELETE FROM SMSQueue"));
    // The same messages come again: ids remembered as received would count
    // them as stored.
    clear.exec(QStringLiteral("DELETE FROM SMSReceivedIDs"));
    // Ports without a device file are never opened again.
    RegLib registry;
    for (int k = 0; k < modems; ++k) {
        registry.DeleteRegValue(RegHive::LocalMachine, modemix::PortMapKey(), QStringLiteral("COM%1").arg(k + 1));
        registry.DeleteRegKey(RegHive::LocalMachine, modemix::ModxConnectorKey(), QStringLiteral("COM%1").arg(k + 1));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int answered = tessel::cli::AnswerHelpOrVersion(
        argc, argv,
        {"bench-inbound", "[drain]",
         "Stores SMS from the modem simulator through the real driver, measuring delivery and storing in turns over\n"
         "three rounds (the best of each counts), then drains 5,000 file-queue files, in a throwaway installation.\n"
         "  drain  runs the drain alone"});
    if (answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (const QString why = bench::MakeSQLiteInstallation(home); !why.isEmpty())
        return Fail(why);

    // "drain" as the first argument runs the drain alone.
    const bool drainOnly = argc > 1 && QByteArray(argv[1]) == "drain";
    double deliveryRate = 0;
    double inboundRate = 0;
    if (!drainOnly) {
        // Rounds of both, the best of each counted: a machine shared with
        // other work slows single runs by a fifth either way, and taking
        // the two in turns lets a slow spell hit both alike.
        for (int round = 1; round <= kRounds; ++round) {
            double delivery = 0;
            double inbound = 0;
            if (const int failed = measureModems(1, delivery, inbound))
                return failed;
            std::printf("round %d: delivery %.0f/s, inbound %.0f/s\n", round, delivery, inbound);
            deliveryRate = std::max(deliveryRate, delivery);
            inboundRate = std::max(inboundRate, inbound);
        }
        Print("delivery_messages_per_second", deliveryRate);
        Print("inbound_messages_per_second", inboundRate);
    }

    // The drain.
    const QString queue = home.filePath(QStringLiteral("drainq/"));
    filequeue::FileQHandler files;
    files.FilePath = queue;
    files.FileExtension = filequeue::kItemExtension;
    for (int i = 0; i < kFiles; ++i) {
        filequeue::QueuedMessage m;
        m.DTReceived = QStringLiteral("2026-12-14 10:00:00");
        m.Source = QStringLiteral("Bench");
        m.MessageID = QStringLiteral("F%1").arg(i, 31, 10, QLatin1Char('0'));
        m.DataCoding = QStringLiteral("7-bit GSM");
        m.Content = QStringLiteral("Windows-1252");
        m.FromAddress = QStringLiteral("6421000");
        m.Text = QStringLiteral("drained %1.\r\n").arg(i);
        QStringList names, values;
        filequeue::MessageFileLines(m, names, values);
        if (!files.WriteFile(names, values))
            return Fail(files.LastError);
    }
    filequeue::FileQueueDrain drain({queue, 5, false});
    QElapsedTimer t;
    t.start();
    const auto result = drain.DrainFileQueue();
    const double drainRate = kFiles / (t.elapsed() / 1000.0);
    const qint64 drained = scalar("SELECT COUNT(*) FROM SMSQueue WHERE Connector = 32");
    if (result.stored != kFiles || drained != kFiles)
        return Fail(QStringLiteral("the drain stored %1 (%2 in the queue) of %3").arg(result.stored).arg(drained).arg(kFiles));
    Print("drain_files_per_second", drainRate);
    if (!drainOnly)
        Print("inbound_share_of_delivery_rate", inboundRate / deliveryRate);
    return 0;
}
