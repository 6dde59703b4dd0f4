// bench-inbound: 5,000 single-part SMS and 500 three-part SMS stored in the
// modem simulator are listed by the real driver process (tessel-modemix) and
// stored by the inbound half; the same messages taken by a handler that only
// answers "stored" give the rate at which the simulator and the driver can
// deliver. Then 5,000 file-queue files are drained. Each run checks that the
// queue holds exactly the expected items. The headline, last, is the inbound
// rate as a share of the delivery rate.
#include "common/data/datahandler.h"
#include "linkwell/filequeue/filequeuedrain.h"
#include "linkwell/filequeue/fileqhandler.h"
#include "linkwell/filequeue/messagefile.h"
#include "linkwell/inbound/inboundservice.h"
#include "modemix/driver/modemtesting.h"
#include "modemsim/modemsim.h"
#include "platform/data/connectiontarget.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/data/schemascript.h"
#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/eventwait.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/serverprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

using namespace tessel;
using modemsim::ModemCore;
using modemsim::StoredMessage;

namespace {

constexpr int kSingles = 5000;
constexpr int kConcatenated = 500;
constexpr int kParts = 3;
constexpr int kFiles = 5000;
constexpr int kPatienceMs = 30 * 60 * 1000;

void Print(const char* name, double value)
{
    std::printf("%s: %.2f\n", name, value);
    std::fflush(stdout);
}

int Fail(const QString& why)
{
    std::fprintf(stderr, "bench-inbound: %s\n", qPrintable(why));
    return 1;
}

QByteArray hex2(int value)
{
    return QByteArray::number(value, 16).rightJustified(2, '0').toUpper();
}

// An SMS-DELIVER from +447700900123 in 8-bit data: its text is bytes.
QByteArray deliverPdu(const QByteArray& text, int ref = 0, int count = 1, int number = 1)
{
    QByteArray ud;
    if (count > 1)
        ud = "050003" + hex2(ref) + hex2(count) + hex2(number);
    ud += text.toHex().toUpper();
    return QByteArray("0791448720003023") + (count > 1 ? "44" : "04") + "0C91447700091032" + "00" + "04" +
           "70207201423080" + hex2(int(ud.size() / 2)) + ud;
}

void storeAll(modemsim::ModemSim& sim)
{
    sim.with([](ModemCore& m) {
        m.setStorage("SM", kSingles + kConcatenated * kParts + 10);
        for (int i = 0; i < kSingles; ++i)
            m.storeMessage(StoredMessage::fromPdu(deliverPdu("single " + QByteArray::number(i))), false);
        for (int i = 0; i < kConcatenated; ++i)
            for (int part : {3, 1, 2})
                m.storeMessage(StoredMessage::fromPdu(deliverPdu("s" + QByteArray::number(i) + "p" +
                                                                    QByteArray::number(part) + ";",
                                                                i % 256, kParts, part)),
                               false);
        return 0;
    });
}

int deletes(modemsim::ModemSim& sim)
{
    return sim.with([](ModemCore& m) {
        int n = 0;
        for (const QByteArray& line : m.commandLines())
            n += line.startsWith("AT+CMGD=") ? 1 : 0;
        return n;
    });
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

// The modem part: the delivery rate, then the same messages into the queue.
int measureModem(double& deliveryRate, double& inboundRate)
{
    modemsim::ModemSim sim;
    if (!sim.start())
        return Fail(QStringLiteral("the modem simulator did not start"));
    modemix::test::MapPort(1, sim.portName());
    modemix::test::WriteGlobal("CommsMode", "1");
    modemix::test::WriteGlobal("StateChkInterval", "0");
    modemix::test::WriteDevice(1, {{"DeviceName", "Bench"}, {"FlushMemory", "1"}});
    const int total = kSingles + kConcatenated * kParts;

    // Delivery alone: a handler that answers "stored" at once.
    storeAll(sim);
    {
        auto manager = makeDriver();
        if (!manager)
            return Fail(QStringLiteral("the driver did not start"));
        int offered = 0;
        QObject::connect(manager.get(), &rpc::RemoteObject::eventRaised, [&](const QString& name, QCborArray& args) {
            if (name == "MessageRecieved") {
                args[8] = true;
                ++offered;
            } else if (name == "MessageSegmentRecieved") {
                args[11] = true;
                ++offered;
            }
        });
        QElapsedTimer t;
        t.start();
        manager->call("StartListening");
        if (!rpc::waitUntil([&] { return deletes(sim) >= total; }, 5, QDeadlineTimer(kPatienceMs)))
            return Fail(QStringLiteral("delivery alone: %1 of %2 deleted").arg(deletes(sim)).arg(total));
        deliveryRate = total / (t.elapsed() / 1000.0);
        Print("delivery_messages_per_second", deliveryRate);
        manager->call("Shutdown", {false});
    }
    rpc::endServerProcess(rpc::serverPidPath("tessel-modemix"), 5000);
    const int deletedBefore = deletes(sim);

    // The same messages into the queue.
    storeAll(sim);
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
        if (!rpc::waitUntil([&] { return deletes(sim) - deletedBefore >= total; }, 5, QDeadlineTimer(kPatienceMs)))
            return Fail(QStringLiteral("inbound: %1 of %2 deleted").arg(deletes(sim) - deletedBefore).arg(total));
        inboundRate = total / (t.elapsed() / 1000.0);
        service.StopService();
        manager->call("Shutdown", {false});
    }
    rpc::endServerProcess(rpc::serverPidPath("tessel-modemix"), 5000);
    const qint64 whole = scalar("SELECT COUNT(*) FROM SMSQueue WHERE Segment = 0");
    const qint64 joined = scalar("SELECT COUNT(*) FROM SMSQueue WHERE Segment = 0 AND Body LIKE 's%p1;s%p2;s%p3;'");
    const qint64 cached = scalar("SELECT COUNT(*) FROM SMSSegmentCache");
    if (whole != kSingles + kConcatenated || joined != kConcatenated || cached != 0)
        return Fail(QStringLiteral("the queue holds %1 items (%2 joined, %3 parts cached); expected %4 (%5 joined)")
                        .arg(whole)
                        .arg(joined)
                        .arg(cached)
                        .arg(kSingles + kConcatenated)
                        .arg(kConcatenated));
    Print("inbound_messages_per_second", inboundRate);
    return 0;

}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return Fail(QStringLiteral("no temporary installation home"));
    qputenv("TESSEL_HOME", home.path().toLocal8Bit());
    try {
        createSQLiteDatabase(home::databasePath(), creationScript(ConnectionTarget::Kind::SQLite));
    } catch (const std::exception& e) {
        return Fail(QString::fromStdString(e.what()));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(home::databasePath());
    db.open();

    // "drain" as the first argument runs the drain alone.
    const bool drainOnly = argc > 1 && QByteArray(argv[1]) == "drain";
    double deliveryRate = 0;
    double inboundRate = 0;
    if (!drainOnly) {
        if (const int failed = measureModem(deliveryRate, inboundRate))
            return failed;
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
