// The service class: the connector mask from the configuration, starting and
// stopping the halves, its guards and failures; and the same class created by
// name in its own process, as the Router creates it.
#include "common/data/datahandler.h"
#include "dummyphone.h"
#include "handlink/frmtimers.h"
#include "common/settings/reglib.h"
#include "linkwell/core/connectormask.h"
#include "linkwell/filequeue/fileqhandler.h"
#include "linkwell/filequeue/messagefile.h"
#include "linkwell/outbound/smsoutbound.h"
#include "linkwell/service/linkwell.h"
#include "linkwell/settings/carriersettings.h"
#include "linkwell/settings/globalsettings.h"
#include "log/loggingsettings.h"
#include "platform/com/comerror.h"
#include "platform/data/gatewaylock.h"
#include "platform/service/gatewayturn.h"
#include "platform/data/sqldataaccess.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/serverprocess.h"
#include "platform/home/installhome.h"
#include "platform/phoneadaptor/adaptorbackend.h"
#include "platform/wake/wakeup.h"
#include "sendrel/scriptedsmtp.h"
#include "transport/httpanswerer.h"
#include "transportfixture.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <QPointer>
#include <QProcess>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <csignal>
#include <mutex>
#include <optional>
#include <cstdio>
#include <unistd.h>

namespace tessel::test {
namespace {

using linkwell::Linkwell;

// Until process PID has ended (its descriptors closed: a zombie or gone);
// false after ten seconds.
bool Ended(pid_t pid)
{
    const QDeadlineTimer deadline(10000);
    for (;;) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // pid (comm) state ...: the state follows the last ')'.
        const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const qsizetype end = text.lastIndexOf(')');
        if (end < 0 || text.mid(end + 2, 1) == "Z" || text.mid(end + 2, 1) == "X")
            return true;
        if (deadline.hasExpired())
            return false;
        ::usleep(1000);
    }
}

class ServiceClass : public TransportTest {
protected:
    // POLL_MS above 0: the outbound poll in place of the fast one.
    std::unique_ptr<Linkwell> makeService(int pollMs = 0)
    {
        Linkwell::Options options;
        options.outbound = fastOptions();
        if (pollMs > 0)
            options.outbound.pollIntervalMs = pollMs;
        options.endProcess = [this] { ++processEnds; };
        auto service = std::make_unique<Linkwell>(options);
        log.watch(service.get());
        return service;
    }

    void configureXmlCarrier(const QString& url = QStringLiteral("http://127.0.0.1:9/"))
    {
        auto data = makeHandler();
        RegLib registry;
        linkwell::settings::XmlCarrierSettings tc1;
        tc1.XMLSrv = url;
        tc1.TemplatePath = sourceDir() + "/tests/linkwell/TCPost1.xml";
        ASSERT_TRUE(tc1.Save(*data, registry));
    }

    // The XML carrier on, and an item that another installation's
    // transport left in flight.
    QString queueAnotherInstallationsClaim()
    {
        setConnectors(8);
        configureXmlCarrier();
        const QString inFlight =
            queueItem(QStringLiteral("6421000001"), QStringLiteral("Hello"), QStringLiteral("msg-1"));
        exec("UPDATE SMSQueue SET Status = 1 WHERE SMSQID = " + inFlight);
        return inFlight;
    }

    ServiceLog log;
    int processEnds = 0;
};

TEST_P(ServiceClass, ConnectorMaskFromTheConfiguration)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> items;
        quint8 mask;
    };
    const Case cases[] = {
        {{}, 1},
        {{{"Modx_Enabled", "0"}, {"VF1_Enabled", "1"}}, 16},
        {{{"Modx_Enabled", "0"}, {"VF2_Enabled", "1"}}, 4},
        {{{"VF1_Enabled", "1"}, {"VF2_Enabled", "1"}}, 21},
        {{{"Modx_Enabled", "1"}, {"TC1_Enabled", "1"}}, 9},
        {{{"Modx_Enabled", "2"}, {"Hlnk_Enabled", "-1"}}, 0},
        {{{"Modx_Enabled", "0"}, {"Hlnk_Enabled", "1"}}, 2},
    };
    for (const Case& c : cases) {
        exec("DELETE FROM Configuration");
        for (const auto& [name, value] : c.items)
            writeConf(name, value);
        auto data = makeHandler();
        EXPECT_EQ(linkwell::ReadConnectorMask(*data), c.mask) << int(c.mask);
    }
    writeConf("TC1_Enabled", "yes");
    auto data = makeHandler();
    try {
        linkwell::ReadConnectorMask(*data);
        ADD_FAILURE() << "a value that is no number must fail";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), 13);
    }
}

TEST_P(ServiceClass, AllConnectorsOffDoesNotStart)
{
    setConnectors(0);
    auto service = makeService();
    EXPECT_FALSE(service->StartService());
    EXPECT_FALSE(service->IsRunning);
    EXPECT_TRUE(log.has(1, "Unable to start service. No connectors enabled")) << log.dump();
    EXPECT_FALSE(log.contains("Service started"));
    EXPECT_TRUE(service->StopService());
}

// A fresh installation has the modem connector on; without a modem the
// start fails and names the command that switches it off (the command itself
// is tested with the admin tools).
TEST_P(ServiceClass, AFailedStartWithTheModemOnNamesTheSwitchThatTurnsItOff)
{
    setConnectors(1);
    auto service = makeService();
    EXPECT_FALSE(service->StartService());
    QStringList lines;
    for (const ServiceLine& line : log.lines)
        if (line.message.contains(QLatin1String("Modx_Enabled")))
            lines << line.message;
    ASSERT_EQ(lines.size(), 1) << log.dump();
    EXPECT_TRUE(lines.first().contains(QLatin1String("tessel-setting item set Linkwell Modx_Enabled 0")))
        << lines.first().toStdString();

    // Another connector that fails says nothing about the modem.
    setConnectors(8);
    log.lines.clear();
    EXPECT_FALSE(service->StartService());
    EXPECT_FALSE(log.contains("Modx_Enabled")) << log.dump();
}

// A fresh installation names no phone library: the phone adaptor switched
// on sends nothing anywhere, and the one line says which setting to set.
TEST_P(ServiceClass, ThePhoneAdaptorWithoutAPhoneConfiguredDoesNotStartAndNamesTheSetting)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> items;
        const char* setting;
    };
    const Case cases[] = {
        {{}, "Hlnk_Backend"},
        {{{"Hlnk_Backend", "nokia"}, {"Hlnk_Device", "/dev/ttyUSB0"}}, "Hlnk_Backend"},
        {{{"Hlnk_Backend", "gammu"}}, "Hlnk_Device"},
        {{{"Hlnk_Backend", "gammu"}, {"Hlnk_Device", "/dev/ttyUSB0"}, {"Hlnk_SentFolder", "sent"}}, "Hlnk_SentFolder"},
    };
    const QString id = queueItem("+64211234567", "never sent", "ABCDEF0123456789ABCDEF0123456789");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        exec("DELETE FROM Configuration");
        setConnectors(2);
        for (const auto& [name, value] : c.items)
            writeConf(name, value);
        log.lines.clear();
        auto service = makeService();
        EXPECT_FALSE(service->StartService());
        QStringList lines;
        for (const ServiceLine& line : log.lines)
            if (line.message.contains(QLatin1String("Hlnk_")))
                lines << line.message;
        ASSERT_EQ(lines.size(), 1) << log.dump();
        EXPECT_TRUE(lines[0].startsWith(QLatin1String("The phone-adaptor connector did not start: ")));
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.setting))) << lines[0].toStdString();
        EXPECT_FALSE(log.contains("Service started"));
        EXPECT_EQ(phoneadaptor::defaultBackend(), nullptr) << "no phone chosen behind the settings' back";
    }
    EXPECT_EQ(itemField(id, "Status"), "0") << "the item waits, unsent";
    EXPECT_EQ(logStatus("ABCDEF0123456789ABCDEF0123456789", "+64211234567"), "0");
}

// With the phone library configured (here its emulated phone) the service
// sends through the phone and takes the messages it receives.
TEST_P(ServiceClass, WithThePhoneLibraryConfiguredMessagesGoOutAndComeInThroughThePhone)
{
    DummyPhone phone;
    handlink::setDeviceTimings({300, 100, 300});
    setConnectors(2);
    writeConf("Hlnk_Backend", "gammu");
    writeConf("Hlnk_Device", phone.device());
    writeConf("Hlnk_Connection", "none");
    writeConf("Hlnk_Model", "dummy");
    writeConf("Hlnk_SentFolder", "2");
    queueItem("+64211234567", "out through the phone", "ABCDEF0123456789ABCDEF0123456789");
    phone.deliver("+64211000009", "in through the phone");
    auto service = makeService();
    ASSERT_TRUE(service->StartService()) << log.dump();
    ASSERT_NE(service->Outbound()->SMSManager(), nullptr);
    ASSERT_TRUE(waitFor([&] { return !phone.folder(2).isEmpty(); })) << log.dump();
    const QList<DummyPhone::Message> sent = phone.folder(2);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].number, "+64211234567");
    EXPECT_TRUE(sent[0].text.endsWith("out through the phone")) << sent[0].text.toStdString();
    EXPECT_TRUE(waitFor([&] { return logStatus("ABCDEF0123456789ABCDEF0123456789", "+64211234567") == "1"; }))
        << log.dump();
    EXPECT_TRUE(log.contains("Reference: 255 was returned by the SC for address : +64211234567")) << log.dump();

    ASSERT_TRUE(waitFor([&] { return phone.files(1).isEmpty(); })) << log.dump();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SMSQueue WHERE Direction = 'I'").toInt(), 1);
    EXPECT_EQ(scalar("SELECT FromAddress FROM SMSQueue WHERE Direction = 'I'").toString(), "64211000009");
    EXPECT_EQ(scalar("SELECT Body FROM SMSQueue WHERE Direction = 'I'").toString(), "in through the phone");
    EXPECT_TRUE(service->StopService());
    handlink::setDeviceTimings({});
}

// The database is locked when the start gives back (or, within a takeover's
// grace, lists) the items left in flight: the log names the database, not
// the modem connector.
TEST_P(ServiceClass, AStartThatFailsOnTheDatabaseNamesItNotTheModem)
{
    setConnectors(1);
    dbSwitch->procedures = {QStringLiteral("SMS_ReleaseSMSItems"), QStringLiteral("SMS_GetClaimedSMSItems")};
    auto service = makeService();
    EXPECT_FALSE(service->StartService());
    EXPECT_FALSE(service->IsRunning);
    EXPECT_FALSE(log.contains("Modx_Enabled")) << log.dump();
    EXPECT_TRUE(log.has(2, linkwell::DatabaseCauseText())) << log.dump();

    // Once the database can be written, the same start goes on to the modem,
    // whose failure (no modem here) names the switch.
    dbSwitch->procedures.clear();
    log.lines.clear();
    EXPECT_FALSE(service->StartService());
    EXPECT_TRUE(log.contains("Modx_Enabled")) << log.dump();
    EXPECT_FALSE(log.contains(linkwell::DatabaseCauseText())) << log.dump();
}

// Another installation's transport on the same database holds the lock: this
// one starts as a standby that touches neither the queue nor its connectors,
// takes over once the other is gone, and stands by again when it finds the
// lock lost to the other.
TEST_P(ServiceClass, AnotherInstallationsTransportKeepsThisOneStandingByUntilItIsGone)
{
    const ScopedEnv retry("TESSEL_STANDBY_RETRY_MS", "20");
    const QString inFlight = queueAnotherInstallationsClaim();
    auto other = std::make_unique<GatewayLock>(GatewayLock::Service::Transport, QString(), QStringLiteral("gw-a:/srv/a"));
    ASSERT_EQ(other->Hold(), GatewayLock::State::Held);

    auto service = makeService();
    ASSERT_TRUE(service->StartService()) << log.dump();
    EXPECT_TRUE(service->IsRunning);
    EXPECT_TRUE(service->StandingBy());
    EXPECT_EQ(service->Outbound(), nullptr);
    EXPECT_EQ(linkwell::ConnectorMask(), 0);
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(service->StandingBy());
    EXPECT_EQ(itemField(inFlight, "Status"), "1") << "the other's claim was given back";
    EXPECT_EQ(log.count("A previous instance of the Linkwell has been detected. Please wait... The transport service "
                        "claims no work while another installation on this database (gw-a:/srv/a) holds its lock, "
                        "and takes over when it is gone."),
              1)
        << log.dump();

    const ScopedEnv noGrace("TESSEL_TAKEOVER_GRACE_MS", "0");
    other.reset();
    ASSERT_TRUE(waitFor([&] { return !service->StandingBy(); })) << log.dump();
    EXPECT_TRUE(service->IsRunning);
    ASSERT_NE(service->Outbound(), nullptr);
    EXPECT_TRUE(log.contains("The transport service holds its lock in the database now")) << log.dump();
    EXPECT_TRUE(waitFor([&] { return itemField(inFlight, "Status") != "1"; })) << "left in flight after the takeover";

    // The lock is lost (its session ended, its file removed) and the other
    // installation has it again: the next scan claims nothing and the
    // halves stop.
    if (isSQLite()) {
        const QString database = home::databasePath();
        ASSERT_TRUE(QFile::copy(database, database + QStringLiteral(".new")));
        ASSERT_EQ(::rename(QFile::encodeName(database + QStringLiteral(".new")).constData(),
                           QFile::encodeName(database).constData()), 0);
    } else {
        QSqlQuery q(direct());
        // Only this test's database: other tests share the server.
        ASSERT_TRUE(q.exec("SELECT pg_terminate_backend(pid) FROM pg_locks WHERE locktype = 'advisory' AND objid = 1 "
                           "AND objsubid = 2 AND granted AND database = (SELECT oid FROM pg_database WHERE datname = "
                           "current_database())"));
    }
    other = std::make_unique<GatewayLock>(GatewayLock::Service::Transport, QString(), QStringLiteral("gw-a:/srv/a"));
    ASSERT_TRUE(waitFor([&] { return other->Hold() == GatewayLock::State::Held; }));
    const QString later = queueItem(QStringLiteral("6421000002"), QStringLiteral("Later"), QStringLiteral("msg-2"));
    service->Outbound()->Wake();
    ASSERT_TRUE(waitFor([&] { return service->StandingBy() && service->Outbound() == nullptr; })) << log.dump();
    EXPECT_TRUE(log.contains("The transport service lost its lock in the database")) << log.dump();
    EXPECT_EQ(itemField(later, "Status"), "0");
    EXPECT_TRUE(service->StopService());
    EXPECT_FALSE(service->IsRunning);
    EXPECT_FALSE(service->StandingBy());
}

// The file queue belongs to its installation: what it kept while the
// database was away is stored by a standby too.
TEST_P(ServiceClass, AStandbyStoresWhatItsFileQueueKept)
{
    setConnectors(8);
    configureXmlCarrier();
    filequeue::QueuedMessage kept;
    kept.DTReceived = "2026-12-14 10:00:00";
    kept.Source = "Modem 1";
    kept.MessageID = "C0000000000000000000000000000001";
    kept.DataCoding = "7-bit GSM";
    kept.Content = "Windows-1252";
    kept.FromAddress = "6421000";
    kept.Text = "kept while the database was away";
    filequeue::FileQHandler files;
    files.FilePath = linkwell::settings::GlobalSettings::DefaultQueuePath();
    files.FileExtension = "smi";
    QStringList names;
    QStringList values;
    filequeue::MessageFileLines(kept, names, values);
    ASSERT_TRUE(files.WriteFile(names, values)) << files.LastError.toStdString();
    GatewayLock other(GatewayLock::Service::Transport, QString(), QStringLiteral("gw-a:/srv/a"));
    ASSERT_EQ(other.Hold(), GatewayLock::State::Held);

    auto service = makeService();
    ASSERT_TRUE(service->StartService()) << log.dump();
    ASSERT_TRUE(service->StandingBy());
    EXPECT_TRUE(waitFor([&] {
        return scalar("SELECT count(*) FROM SMSQueue WHERE Direction = 'I' AND Body = '" + kept.Text + "'").toInt() == 1;
    })) << log.dump();
    EXPECT_TRUE(QDir(files.FilePath).entryList({"*.smi"}, QDir::Files).isEmpty());
    EXPECT_TRUE(service->StandingBy());
    EXPECT_TRUE(service->StopService());
}

// On PostgreSQL the holder before may have lost its lock while it still
// sends: what it left in flight waits for the grace, and goes back soon
// after it, not a whole poll later.
TEST_P(ServiceClass, WhatAnEarlierHolderLeftInFlightGoesBackSoonAfterTheGrace)
{
    if (isSQLite())
        GTEST_SKIP() << "the SQLite lock goes only with its holder's process: no grace";
    const ScopedEnv retry("TESSEL_STANDBY_RETRY_MS", "20");
    const ScopedEnv grace("TESSEL_TAKEOVER_GRACE_MS", "1500");
    const QString inFlight = queueAnotherInstallationsClaim();
    auto other = std::make_unique<GatewayLock>(GatewayLock::Service::Transport, QString(), QStringLiteral("gw-a:/srv/a"));
    ASSERT_EQ(other->Hold(), GatewayLock::State::Held);
    auto service = makeService(3600 * 1000);
    ASSERT_TRUE(service->StartService()) << log.dump();
    ASSERT_TRUE(service->StandingBy());

    other.reset();
    ASSERT_TRUE(waitFor([&] { return !service->StandingBy(); })) << log.dump();
    // The holder before claims one more after the taker listed what was in
    // flight, as one that has not yet seen its loss would.
    const QString late = queueItem(QStringLiteral("6421000002"), QStringLiteral("Late"), QStringLiteral("msg-2"));
    exec("UPDATE SMSQueue SET Status = 1 WHERE SMSQID = " + late);
    EXPECT_EQ(itemField(inFlight, "Status"), "1") << "given back within the grace";
    // The poll is an hour.
    EXPECT_TRUE(waitFor([&] { return itemField(inFlight, "Status") != "1"; }, 12000)) << log.dump();
    EXPECT_TRUE(waitFor([&] { return itemField(late, "Status") != "1"; }, 12000)) << "claimed after the listing";
    EXPECT_TRUE(service->StopService());
}

// A standby whose takeover fails stays a standby (running, as the Router
// sees it, which therefore never starts it again) and tries again until the
// takeover works.
TEST_P(ServiceClass, ATakeoverThatFailsIsTriedAgainUntilItWorks)
{
    const ScopedEnv retry("TESSEL_STANDBY_RETRY_MS", "20");
    // The takeover gives back the items in flight at once.
    const ScopedEnv noGrace("TESSEL_TAKEOVER_GRACE_MS", "0");
    setConnectors(8);
    configureXmlCarrier();
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> mend;
        QString failure;
    };
    const Case cases[] = {
        {"the database refuses the release of the items in flight",
         [&] { dbSwitch->procedures = {QStringLiteral("SMS_ReleaseSMSItems")}; }, [&] { dbSwitch->procedures.clear(); },
         linkwell::DatabaseCauseText()},
        {"a connector switch cannot be read", [&] { writeConf("VF2_Enabled", "two"); },
         [&] { writeConf("VF2_Enabled", "0"); }, QStringLiteral("Linkwell: 13. Type mismatch")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        auto other =
            std::make_unique<GatewayLock>(GatewayLock::Service::Transport, QString(), QStringLiteral("gw-a:/srv/a"));
        ASSERT_EQ(other->Hold(), GatewayLock::State::Held);
        auto service = makeService();
        ASSERT_TRUE(service->StartService()) << log.dump();
        ASSERT_TRUE(service->StandingBy());

        c.breakIt();
        other.reset();
        ASSERT_TRUE(waitFor([&] { return log.contains(c.failure); })) << log.dump();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(service->IsRunning) << log.dump();
        EXPECT_EQ(service->Outbound(), nullptr);
        // Said only once it has worked.
        EXPECT_FALSE(log.contains(QStringLiteral("takes over the work"))) << log.dump();

        c.mend();
        ASSERT_TRUE(waitFor([&] { return !service->StandingBy() && service->Outbound() != nullptr; })) << log.dump();
        EXPECT_TRUE(log.contains(QStringLiteral("takes over the work"))) << log.dump();
        EXPECT_TRUE(service->IsRunning);
        EXPECT_TRUE(service->Outbound()->PollTimerActive());
        GatewayLock third(GatewayLock::Service::Transport, QString(), QStringLiteral("gw-c:/srv/c"));
        EXPECT_EQ(third.Hold(), GatewayLock::State::HeldElsewhere) << "the service that took over holds the lock";
        EXPECT_TRUE(service->StopService());
    }
}

// A standby whose takeover keeps failing logs each try and waits twice as
// long after each (5 seconds doubling to 5 minutes as installed; a second
// here).
TEST_P(ServiceClass, ATakeoverThatKeepsFailingIsTriedLessAndLessOften)
{
    const ScopedEnv retry("TESSEL_STANDBY_RETRY_MS", "1000");
    const ScopedEnv noGrace("TESSEL_TAKEOVER_GRACE_MS", "0");
    setConnectors(8);
    configureXmlCarrier();
    auto other = std::make_unique<GatewayLock>(GatewayLock::Service::Transport, QString(), QStringLiteral("gw-a:/srv/a"));
    ASSERT_EQ(other->Hold(), GatewayLock::State::Held);
    auto service = makeService();
    ASSERT_TRUE(service->StartService()) << log.dump();
    ASSERT_TRUE(service->StandingBy());
    dbSwitch->procedures = {QStringLiteral("SMS_ReleaseSMSItems")};
    other.reset();
    const auto tries = [&] {
        QStringList said;
        for (const auto& line : std::as_const(log.lines))
            if (line.message.startsWith(QStringLiteral("The transport service could not take over the work")))
                said.append(line.message);
        return said;
    };
    ASSERT_TRUE(waitFor([&] { return tries().size() >= 3; }, 30000)) << log.dump();
    const QString said = QStringLiteral("The transport service could not take over the work; it stands by and tries "
                                        "again in %1 seconds.");
    EXPECT_EQ(tries().mid(0, 3).join(u'\n').toStdString(),
              QStringList({said.arg(1), said.arg(2), said.arg(4)}).join(u'\n').toStdString());
    dbSwitch->procedures.clear();
    EXPECT_TRUE(service->StopService());
}

// The pauses as installed.
TEST(StandbyRetries, PausesDoubleFromFiveSecondsToFiveMinutes)
{
    const ScopedEnv installed("TESSEL_STANDBY_RETRY_MS", "");
    const std::pair<int, qint64> pauses[] = {{1, 5000}, {2, 10000}, {3, 20000}, {6, 160000}, {7, 300000}, {40, 300000}};
    for (const auto& [failures, ms] : pauses)
        EXPECT_EQ(service::GatewayTurn::RetryPauseMs(failures), ms) << failures;
}

// A Start that comes while a standby takes over (here, inside the
// takeover's first log line) gets the service as that takeover leaves it:
// started, and taking over.
TEST_P(ServiceClass, AStartDuringATakeoverIsAnsweredWithThatStartsOutcome)
{
    const ScopedEnv retry("TESSEL_STANDBY_RETRY_MS", "20");
    const ScopedEnv noGrace("TESSEL_TAKEOVER_GRACE_MS", "0");
    setConnectors(8);
    configureXmlCarrier();
    auto other = std::make_unique<GatewayLock>(GatewayLock::Service::Transport, QString(), QStringLiteral("gw-a:/srv/a"));
    ASSERT_EQ(other->Hold(), GatewayLock::State::Held);
    auto service = makeService();
    ASSERT_TRUE(service->StartService()) << log.dump();
    ASSERT_TRUE(service->StandingBy());
    std::optional<bool> nested;
    bool asked = false; // the nested Start logs too
    QObject::connect(service.get(), &Linkwell::EventLog, service.get(),
                     [&](const QString&, qint32, const QString&, const QString&) {
                         if (service->Starting() && !std::exchange(asked, true))
                             nested = service->StartService();
                     });
    other.reset();
    ASSERT_TRUE(waitFor([&] { return nested.has_value(); })) << log.dump();
    EXPECT_TRUE(*nested) << log.dump();
    ASSERT_TRUE(waitFor([&] { return !service->StandingBy() && service->Outbound() != nullptr; })) << log.dump();
    EXPECT_TRUE(service->IsRunning);
    EXPECT_TRUE(service->StopService());
}

// A Stop that comes while a start waits (in a nested loop; here, inside one
// of the start's own log lines) is honoured once the start is over: nothing
// runs, the lock is free for another installation, and the next start works.
TEST_P(ServiceClass, AStopThatComesDuringAStartIsHonouredOnceTheStartIsOver)
{
    const ScopedEnv retry("TESSEL_STANDBY_RETRY_MS", "20");
    setConnectors(8);
    configureXmlCarrier();
    for (const bool takeover : {false, true}) {
        SCOPED_TRACE(takeover ? "a standby's takeover" : "a start");
        log.lines.clear();
        std::unique_ptr<GatewayLock> other;
        if (takeover) {
            other = std::make_unique<GatewayLock>(GatewayLock::Service::Transport, QString(),
                                                  QStringLiteral("gw-a:/srv/a"));
            ASSERT_EQ(other->Hold(), GatewayLock::State::Held);
        }
        auto service = makeService();
        bool armed = !takeover;
        bool stopAnswered = false;
        int stops = 0;
        QObject::connect(service.get(), &Linkwell::EventLog, service.get(),
                         [&](const QString&, qint32 type, const QString&, const QString& message) {
                             if (armed && type == 5 && message == "Service started" && stops++ == 0)
                                 stopAnswered = service->StopService();
                         });
        const bool started = service->StartService();
        if (takeover) {
            ASSERT_TRUE(started) << log.dump();
            ASSERT_TRUE(service->StandingBy());
            armed = true;
            other.reset();
            ASSERT_TRUE(waitFor([&] { return stops > 0; })) << log.dump();
        } else {
            EXPECT_FALSE(started) << "a start whose stop came meanwhile reports that it does not run";
        }
        ASSERT_EQ(stops, 1) << log.dump();
        EXPECT_TRUE(stopAnswered);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(service->IsRunning) << log.dump();
        EXPECT_FALSE(service->StandingBy());
        EXPECT_EQ(service->Outbound(), nullptr);
        EXPECT_EQ(linkwell::ConnectorMask(), 0);
        GatewayLock next(GatewayLock::Service::Transport, QString(), QStringLiteral("gw-b:/srv/b"));
        EXPECT_EQ(next.Hold(), GatewayLock::State::Held) << "the stopped service kept its lock";
        next.Release();

        armed = false;
        EXPECT_TRUE(service->StartService()) << log.dump();
        EXPECT_NE(service->Outbound(), nullptr);
        EXPECT_TRUE(service->StopService());
    }
}

TEST_P(ServiceClass, UnreachableDatabaseDoesNotStart)
{
    dbSwitch->all = true;
    auto service = makeService();
    EXPECT_FALSE(service->StartService());
    EXPECT_TRUE(log.contains(QStringLiteral("Linkwell service cannot start due to a database connectivity error: ")))
        << log.dump();
    EXPECT_TRUE(log.contains(QStringLiteral("tessel-setting set Database "))) << "no word of what to change: " << log.dump();
    EXPECT_TRUE(service->StopService());
    EXPECT_EQ(log.lines.size(), 1);
}

TEST_P(ServiceClass, StartsAndStopsWithTheXmlCarrierOnly)
{
    setConnectors(8);
    configureXmlCarrier();
    auto service = makeService();
    ASSERT_TRUE(service->StartService()) << log.dump();
    EXPECT_TRUE(service->IsRunning);
    EXPECT_EQ(linkwell::ConnectorMask(), 8);
    EXPECT_TRUE(log.has(6, "Polling interval set to 45 seconds")) << log.dump();
    EXPECT_TRUE(log.has(5, "Service started"));
    ASSERT_NE(service->Outbound(), nullptr);
    EXPECT_EQ(service->Outbound()->GSMManager(), nullptr);
    EXPECT_FALSE(service->Outbound()->ModemCheckActive());
    EXPECT_TRUE(service->Outbound()->PollTimerActive());

    const qsizetype lines = log.lines.size();
    EXPECT_TRUE(service->StartService());
    EXPECT_EQ(log.lines.size(), lines) << "a running service starts nothing";

    EXPECT_TRUE(service->StopService());
    EXPECT_FALSE(service->IsRunning);
    EXPECT_EQ(linkwell::ConnectorMask(), 0);
    EXPECT_TRUE(log.has(5, "Service stopped"));
    EXPECT_TRUE(service->StopService());
}

TEST_P(ServiceClass, UnconfiguredCarrierIsReportedAndReadAgainOnTheNextStart)
{
    setConnectors(8);
    auto service = makeService();
    EXPECT_FALSE(service->StartService());
    EXPECT_TRUE(log.has(5, "No service settings found for Telecom NZ XML Connector")) << log.dump();
    configureXmlCarrier();
    EXPECT_TRUE(service->StartService()) << log.dump();
    EXPECT_TRUE(service->StopService());
}

// A connector switch the service cannot read fails the start with a line
// that names the switch and its value, and never blocks the next start.
TEST_P(ServiceClass, AFailedStartNeverBlocksTheNextOne)
{
    const struct {
        const char* name;
        const char* value;
    } cases[] = {{"VF2_Enabled", "two"}, {"Modx_Enabled", "banana"}, {"TC1_Enabled", "70000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setConnectors(8);
        configureXmlCarrier();
        writeConf(c.name, c.value);
        log.lines.clear();
        auto service = makeService();
        EXPECT_FALSE(service->StartService());
        EXPECT_EQ(log.count("Linkwell: 13. Type mismatch"), 1) << log.dump();
        EXPECT_TRUE(log.has(2, QStringLiteral("The transport service did not start: the setting %1 of configuration "
                                              "row Linkwell holds '%2', which is not a number it can read; 1 turns "
                                              "that connector on, 0 off (tessel-setting item set Linkwell %1 0).")
                                   .arg(c.name, c.value)))
            << log.dump();
        setConnectors(8);
        EXPECT_TRUE(service->StartService()) << log.dump();
        EXPECT_TRUE(service->StopService());
    }
}

TEST_P(ServiceClass, ANestedStartIsTurnedAway)
{
    setConnectors(8);
    configureXmlCarrier();
    auto service = makeService();
    bool nested = true;
    QObject::connect(service.get(), &Linkwell::EventLog, service.get(),
                     [&](const QString&, qint32, const QString&, const QString& message) {
                         if (message == "Service started")
                             nested = service->StartService();
                     });
    EXPECT_TRUE(service->StartService());
    EXPECT_FALSE(nested);
    EXPECT_TRUE(log.has(6, "The Linkwell is currently initialising. Patience...")) << log.dump();
    EXPECT_TRUE(service->StopService());
}

TEST_P(ServiceClass, QueryServiceInfoGivesThreePairs)
{
    auto service = makeService();
    QStringList names{"x"};
    QStringList values;
    service->QueryServiceInfo(names, values);
    EXPECT_EQ(names, QStringList({"Name", "Copyright", "Function"}));
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(service->ServiceName, "Linkwell");
    EXPECT_EQ(service->LoggingMode, 1);
}

TEST_P(ServiceClass, KillServiceStopsAndEndsTheProcess)
{
    setConnectors(8);
    configureXmlCarrier();
    auto service = makeService();
    ASSERT_TRUE(service->StartService());
    service->KillService();
    EXPECT_FALSE(service->IsRunning);
    EXPECT_EQ(processEnds, 1);
}

TESSEL_ON_BOTH_DATABASES(ServiceClass);

// ---- In its own process ----------------------------------------------------------

class ServiceProcess : public ServiceClass {
protected:
    void TearDown() override
    {
        rpc::endServerProcess(rpc::serverPidPath("tessel-linkwell"), 3000);
        ServiceClass::TearDown();
    }

    std::unique_ptr<rpc::RemoteObject> create()
    {
        auto object = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::Linkwell));
        QObject::connect(object.get(), &rpc::RemoteObject::eventRaised, [this](const QString& name, QCborArray& a) {
            if (name == "EventLog")
                remoteLog.lines.append({a.at(0).toString(), qint32(a.at(1).toInteger()), a.at(2).toString(),
                                        a.at(3).toString()});
        });
        return object;
    }

    // The XML carrier alone, sending to CARRIER.
    void useXmlCarrier(const HttpAnswerer& carrier)
    {
        setConnectors(8);
        configureXmlCarrier(QStringLiteral("http://127.0.0.1:%1/xmlgw").arg(carrier.port()));
        addPrefix("6440", 4);
    }

    // The e-mail carrier alone, sending to the SMTP server on PORT.
    void useMailCarrier(const QString& port)
    {
        setConnectors(16);
        configureMailCarrier(port);
        addPrefix("6430", 3);
    }

    // COUNT items in one commit, each to a number of its own: of the XML
    // carrier's network, or of the one PREFIX begins.
    QStringList queueForCarrier(int count, const QString& prefix = QStringLiteral("6440"))
    {
        QStringList numbers;
        auto data = makeHandler();
        DataBatch batch;
        for (int i = 0; i < count; ++i) {
            const QString to = prefix + QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
            const QString id = QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0'));
            EXPECT_TRUE(data->WriteSMSItem(QString(), "ann@example.org", id, "Windows-1252", "ann@example.org", "Ann",
                                           to, "Subject", "hello", "O"));
            QString cost;
            EXPECT_TRUE(data->WriteTransLog(QString(), id, "Windows-1252", "ann@example.org", "Ann", to, QString(),
                                            "Subject", "hello", "O", QString(), cost, "0", "0"));
            numbers << to;
        }
        batch.Commit();
        return numbers;
    }

    // The recipients whose sends the carrier confirmed, in the order of LINES
    // (messages, or lines of the log file).
    static QStringList confirmed(const QStringList& lines)
    {
        static const QRegularExpression pattern(QStringLiteral("Message for '(\\d+)' was received OK$"));
        QStringList numbers;
        for (const QString& line : lines)
            if (const auto m = pattern.match(line); m.hasMatch())
                numbers << m.captured(1);
        return numbers;
    }

    QStringList remoteMessages() const
    {
        QStringList out;
        for (const ServiceLine& line : remoteLog.lines)
            out << line.message;
        return out;
    }

    static QStringList logFileLines()
    {
        QFile file(logging::LoggingSettings::Read().LogFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    ServiceLog remoteLog;
};

// The local part of the recipient an SMTP "RCPT TO:" line names; empty for
// any other line.
QString RecipientOf(const QByteArray& line)
{
    if (!line.toUpper().startsWith("RCPT TO:"))
        return QString();
    const qsizetype from = line.indexOf('<') + 1;
    return QString::fromLatin1(line.mid(from, line.indexOf('@') - from));
}

TEST_P(ServiceProcess, TheRouterCreatesStartsPollsAndStopsIt)
{
    setConnectors(8);
    configureXmlCarrier();
    auto service = create();
    service->call("CheckPrevInstance");
    EXPECT_EQ(service->getProperty("ServiceName").toString(), "Linkwell");
    service->putProperty("LoggingMode", 2);
    EXPECT_EQ(service->getProperty("LoggingMode").toInteger(), 2);
    EXPECT_FALSE(service->getProperty("IsRunning").toBool());
    ASSERT_TRUE(service->call("StartService").toBool()) << remoteLog.dump();
    EXPECT_TRUE(service->getProperty("IsRunning").toBool());
    EXPECT_TRUE(remoteLog.has(5, "Service started")) << remoteLog.dump();

    QCborArray info{QCborArray{}, QCborArray{}};
    service->callWithRefs("QueryServiceInfo", info);
    EXPECT_EQ(info.at(0).toArray().size(), 3);
    EXPECT_EQ(info.at(1).toArray().size(), 3);

    EXPECT_TRUE(service->call("StopService").toBool());
    EXPECT_FALSE(service->getProperty("IsRunning").toBool());
}

TEST_P(ServiceProcess, ASecondObjectInTheSameProcessEndsIt)
{
    auto first = create();
    first->call("CheckPrevInstance");
    auto second = create();
    EXPECT_EQ(second->serverPid(), first->serverPid());
    try {
        second->call("CheckPrevInstance");
        ADD_FAILURE() << "the process must end under the call";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), rpc::rpcerror::RemoteCallFailed);
    }
    ASSERT_TRUE(waitFor([&] { return !first->isConnected(); }));
    try {
        first->getProperty("IsRunning");
        ADD_FAILURE() << "the process is gone";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), error::RemoteServerGone);
    }
}

// A new object that comes while the earlier one's stop still waits for the
// carrier (its client gone) is turned away as an earlier instance, rather
// than the process ending under that send: the send is recorded, the process
// ends once it is, and the next object serves.
TEST_P(ServiceProcess, ASecondObjectWhileTheFirstStillStopsIsTurnedAwayAndTheSendIsRecorded)
{
    // Answers the held mail when the test says.
    struct HoldingSmtpServer : ScriptedSmtpServer {
        using ScriptedServer::send;
    } server;
    bool holding = false;
    server.onCommand = [&](const QByteArray& line) {
        if (line == "." && !holding) {
            holding = true;
            return ScriptedSmtpServer::Reply{};
        }
        return ScriptedSmtpServer::standardReply(line);
    };
    useMailCarrier(server.port());
    const QStringList numbers = queueForCarrier(1, "6430");
    const QString messageID = QStringLiteral("%1").arg(0, 32, 10, QLatin1Char('0'));
    auto first = create();
    first->call("CheckPrevInstance");
    ASSERT_TRUE(first->call("StartService").toBool()) << remoteLog.dump();
    ASSERT_TRUE(waitFor([&] { return holding; })) << remoteLog.dump();
    first.reset();

    auto second = create();
    try {
        second->call("CheckPrevInstance");
        ADD_FAILURE() << "a second object while the first still stops";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), 7) << e.what();
    }
    second.reset();
    server.send({{"250 2.0.0 queued\r\n"}, false});
    ASSERT_TRUE(waitFor([] { return rpc::pidFileHolder(rpc::serverPidPath("tessel-linkwell")) <= 0; }, 60000));
    EXPECT_EQ(logStatus(messageID, numbers[0]), "1");
    EXPECT_EQ(queueCount(), 0);

    auto third = create();
    third->call("CheckPrevInstance");
    EXPECT_TRUE(third->call("StartService").toBool()) << remoteLog.dump();
    EXPECT_TRUE(third->call("StopService").toBool());
    EXPECT_EQ(server.messages.size(), 1);
}

TEST_P(ServiceProcess, AClientThatStopsReadingNeverSlowsSendingAndTheLogFileGetsWhatItMissed)
{
    HttpAnswerer carrier;
    constexpr int kItems = 1500;
    // Polls come often, so that the items go out after the start has returned.
    useXmlCarrier(carrier);
    qputenv("TESSEL_BENCH_POLLING_OUT_MS", "200");
    auto service = create();
    qunsetenv("TESSEL_BENCH_POLLING_OUT_MS");
    service->putProperty("LoggingMode", 2);
    ASSERT_TRUE(service->call("StartService").toBool()) << remoteLog.dump();
    const QStringList numbers = queueForCarrier(kItems);

    // The client is stuck from here on: it neither reads nor answers its events.
    const QDeadlineTimer deadline(60000);
    while (queueCount() > 0 && !deadline.hasExpired())
        ::usleep(20 * 1000);
    ASSERT_EQ(queueCount(), 0) << "the service waited for its client";
    EXPECT_EQ(carrier.requests(), kItems);
    EXPECT_EQ(scalar("SELECT count(*) FROM TransLog WHERE Status = 1").toInt(), kItems);

    // Reading again, the client hears once how many lines it missed.
    static const QRegularExpression burst(QStringLiteral("^(\\d+) log line\\(s\\) were not passed on"));
    ASSERT_TRUE(waitFor([&] { return remoteLog.contains("were not passed on"); })) << remoteLog.dump();
    const QStringList messages = remoteMessages();
    ASSERT_EQ(messages.filter(burst).size(), 1);
    const qint64 missed = burst.match(messages.filter(burst).first()).captured(1).toLongLong();
    EXPECT_GT(missed, 0);

    // The log file holds exactly the lines the client was not sent.
    const QStringList file = logFileLines();
    EXPECT_EQ(file.size(), missed);
    const QStringList toClient = confirmed(messages);
    const QStringList toFile = confirmed(file);
    EXPECT_FALSE(toFile.isEmpty());
    // Every send is reported once, each place in the order of the sends.
    QStringList both = toClient + toFile;
    QStringList sent = numbers;
    both.sort();
    sent.sort();
    EXPECT_EQ(both, sent) << "every send reported once";
    const auto inSendOrder = [&](const QStringList& reported) {
        qsizetype last = -1;
        for (const QString& number : reported) {
            const qsizetype at = numbers.indexOf(number, last + 1);
            if (at < 0)
                return false;
            last = at;
        }
        return true;
    };
    EXPECT_TRUE(inSendOrder(toClient)) << "the client's lines in the order of the sends";
    EXPECT_TRUE(inSendOrder(toFile)) << "the file's lines in the order of the sends";
}

// The XML carrier's posts counted by recipient, from its server's thread.
class PostsByNumber {
public:
    void add(const QByteArray& body)
    {
        static const QRegularExpression to(QStringLiteral("<to>(\\d+)</to>"));
        const QString number = to.match(QString::fromLatin1(body)).captured(1);
        const std::lock_guard lock(mutex_);
        ++posts_[number];
    }
    QHash<QString, int> taken() const
    {
        const std::lock_guard lock(mutex_);
        return posts_;
    }

private:
    mutable std::mutex mutex_;
    QHash<QString, int> posts_;
};

// SIGKILL in the middle of a burst to the XML carrier: the carrier stalls
// after 650 answers, so that the posts on the wire at the kill are known
// (those it holds), and the outcomes of the answered ones have had time to
// be committed. After a restart every message goes out, and only those on
// the wire may go out twice.
TEST_P(ServiceProcess, AKillDuringABurstSendsAgainOnlyWhatWasOnTheWire)
{
    constexpr int kItems = 2000;
    constexpr int kAnswered = 650;
    PostsByNumber counted;
    HttpAnswerer carrier([&](const QByteArray& body) { counted.add(body); });
    carrier.HoldAfter(kAnswered);
    useXmlCarrier(carrier);
    const QStringList numbers = queueForCarrier(kItems);
    {
        auto service = create();
        ASSERT_TRUE(service->call("StartService").toBool()) << remoteLog.dump();
        ASSERT_TRUE(waitFor([&] { return carrier.held() > 0; }, 60000)) << remoteLog.dump();
        // Not asserted: with the answered outcomes still unwritten, the count
        // of repeats below tells.
        waitFor([&] { return scalar("SELECT count(*) FROM TransLog WHERE Status = 1").toInt() >= kAnswered; });
        ASSERT_EQ(::kill(pid_t(service->serverPid()), SIGKILL), 0);
        ASSERT_TRUE(waitFor([&] { return !service->isConnected(); }));
    }
    const int onTheWire = carrier.held();
    carrier.AnswerAll();

    auto service = create();
    ASSERT_TRUE(service->call("StartService").toBool()) << remoteLog.dump();
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; }, 120000)) << queueCount() << " left\n" << remoteLog.dump();
    EXPECT_TRUE(service->call("StopService").toBool());

    const QHash<QString, int> posts = counted.taken();
    int repeats = 0;
    for (const QString& number : numbers) {
        EXPECT_GE(posts.value(number), 1) << number.toStdString();
        repeats += qMax(0, posts.value(number) - 1);
    }
    EXPECT_EQ(posts.size(), kItems);
    EXPECT_LE(repeats, onTheWire) << onTheWire << " posts were on the wire at the kill";
    EXPECT_EQ(scalar("SELECT count(*) FROM TransLog WHERE Status = 1").toInt(), kItems);
}

// The outcomes of answered posts wait for no flush to disk: killed right
// after they are recorded, before the log's flush that follows, the
// service sends again only what was on the wire.
TEST_P(ServiceProcess, OutcomesRecordedJustBeforeAKillAreNotSentAgain)
{
    if (!isSQLite())
        GTEST_SKIP() << "a PostgreSQL commit is the server's: a killed client cannot take it back";
    constexpr int kItems = 12;
    constexpr int kAnswered = 4;
    PostsByNumber counted;
    HttpAnswerer carrier([&](const QByteArray& body) { counted.add(body); });
    carrier.HoldAfter(kAnswered);
    useXmlCarrier(carrier);
    const QStringList numbers = queueForCarrier(kItems);
    {
        auto service = create();
        ASSERT_TRUE(service->call("StartService").toBool()) << remoteLog.dump();
        ASSERT_TRUE(waitFor([&] {
            return scalar("SELECT count(*) FROM TransLog WHERE Status = 1").toInt() >= kAnswered;
        })) << remoteLog.dump();
        ASSERT_EQ(::kill(pid_t(service->serverPid()), SIGKILL), 0);
        ASSERT_TRUE(waitFor([&] { return !service->isConnected(); }));
    }
    QStringList recorded;
    QSqlQuery rows(direct());
    ASSERT_TRUE(rows.exec("SELECT ToAddress FROM TransLog WHERE Status = 1"));
    while (rows.next())
        recorded << rows.value(0).toString();
    ASSERT_EQ(recorded.size(), kAnswered);
    carrier.AnswerAll();

    auto service = create();
    ASSERT_TRUE(service->call("StartService").toBool()) << remoteLog.dump();
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; }, 60000)) << queueCount() << " left\n" << remoteLog.dump();
    EXPECT_TRUE(service->call("StopService").toBool());

    const QHash<QString, int> posts = counted.taken();
    for (const QString& number : recorded)
        EXPECT_EQ(posts.value(number), 1) << "recorded before the kill, sent again: " << number.toStdString();
    for (const QString& number : numbers)
        EXPECT_GE(posts.value(number), 1) << number.toStdString();
}

// The same through the e-mail carrier: the server holds its answer to the
// end of one mail's data after some mails, so that one mail is on the wire
// at the kill. After a restart every message goes out, and only that one
// may go out twice.
TEST_P(ServiceProcess, AKillDuringAnEmailBurstSendsAgainOnlyWhatWasOnTheWire)
{
    constexpr int kItems = 60;
    constexpr int kAnswered = 30;
    ScriptedSmtpServer server;
    QHash<QString, int> posts;
    QString recipient;
    bool holding = false;
    int answered = 0;
    server.onCommand = [&](const QByteArray& line) {
        if (const QString to = RecipientOf(line); !to.isEmpty())
            recipient = to;
        if (line == ".") {
            ++posts[recipient];
            if (holding || answered == kAnswered) {
                holding = true;
                return ScriptedSmtpServer::Reply{};
            }
            ++answered;
        }
        return ScriptedSmtpServer::standardReply(line);
    };
    useMailCarrier(server.port());
    const QStringList numbers = queueForCarrier(kItems, "6430");
    {
        auto service = create();
        ASSERT_TRUE(service->call("StartService").toBool()) << remoteLog.dump();
        ASSERT_TRUE(waitFor([&] { return holding; }, 60000)) << remoteLog.dump();
        ASSERT_EQ(::kill(pid_t(service->serverPid()), SIGKILL), 0);
        ASSERT_TRUE(waitFor([&] { return !service->isConnected(); }));
    }
    constexpr int onTheWire = 1;
    holding = false;
    answered = kItems * 2;

    auto service = create();
    ASSERT_TRUE(service->call("StartService").toBool()) << remoteLog.dump();
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; }, 120000)) << queueCount() << " left\n" << remoteLog.dump();
    EXPECT_TRUE(service->call("StopService").toBool());

    int repeats = 0;
    for (const QString& number : numbers) {
        EXPECT_GE(posts.value(number), 1) << number.toStdString();
        repeats += qMax(0, posts.value(number) - 1);
    }
    EXPECT_EQ(posts.size(), kItems);
    EXPECT_LE(repeats, onTheWire);
    EXPECT_EQ(scalar("SELECT count(*) FROM TransLog WHERE Status = 1").toInt(), kItems);
}

// An operator's Stop served while the e-mail carrier takes a mail (the
// Router's call comes in that wait): the mail on the wire is recorded, the
// rest of the claimed batch goes back as it was, with no attempt counted,
// and nothing more is claimed or sent. The next start sends each of them once.
TEST_P(ServiceProcess, AStopDuringACarrierBatchCountsNoAttemptForItemsNeverTried)
{
    constexpr int kItems = 8;
    constexpr int kBeforeStop = 3;
    ScriptedSmtpServer server;
    QHash<QString, int> posts;
    QString recipient;
    std::unique_ptr<Linkwell> service;
    bool stopped = false;
    server.onCommand = [&](const QByteArray& line) {
        if (const QString to = RecipientOf(line); !to.isEmpty())
            recipient = to;
        if (line == "." && ++posts[recipient] && posts.size() == kBeforeStop && !stopped)
            QTimer::singleShot(0, service.get(), [&] { stopped = service->StopService(); });
        return ScriptedSmtpServer::standardReply(line);
    };
    useMailCarrier(server.port());
    const QStringList numbers = queueForCarrier(kItems, "6430");
    service = makeService();
    ASSERT_TRUE(service->StartService()) << log.dump();
    ASSERT_TRUE(waitFor([&] { return stopped; }, 60000)) << log.dump();
    // Whatever a stopped service would still do, it has done by now.
    waitFor([] { return false; }, 500);
    EXPECT_EQ(posts.size(), kBeforeStop) << log.dump();
    EXPECT_EQ(scalar("SELECT count(*) FROM SMSQueue WHERE Retries > 0 OR Status <> 0").toInt(), 0) << log.dump();
    EXPECT_EQ(queueCount(), kItems - kBeforeStop);
    EXPECT_FALSE(log.contains("No Connector available for routing")) << log.dump();

    ASSERT_TRUE(service->StartService()) << log.dump();
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; }, 60000)) << log.dump();
    EXPECT_TRUE(service->StopService());
    for (const QString& number : numbers)
        EXPECT_EQ(posts.value(number), 1) << number.toStdString();
    EXPECT_EQ(scalar("SELECT count(*) FROM TransLog WHERE Status = 1").toInt(), kItems);
}

// Its client (the Router, here the start program) killed in the middle of a
// burst: the service hands nothing more to the carrier; the mail on the wire
// is recorded, the rest stays queued untried, and the process ends. The
// service learns of the kill only when the client's link closes, once the
// kernel has torn the process down, which a sanitizer build makes slow:
// the mail on the wire is answered only after that, so that none may follow.
TEST_P(ServiceProcess, AServiceWhoseClientIsKilledSendsNothingMoreAndEnds)
{
    constexpr int kItems = 20;
    constexpr int kBeforeKill = 3;
    ScriptedSmtpServer server;
    QHash<QString, int> posts;
    QString recipient;
    QProcess client;
    server.onCommand = [&](const QByteArray& line) {
        if (const QString to = RecipientOf(line); !to.isEmpty())
            recipient = to;
        if (line == "." && ++posts[recipient] && posts.size() == kBeforeKill) {
            const pid_t pid = pid_t(client.processId());
            ::kill(pid, SIGKILL);
            EXPECT_TRUE(Ended(pid)) << "the client outlived SIGKILL";
        }
        return ScriptedSmtpServer::standardReply(line);
    };
    useMailCarrier(server.port());
    queueForCarrier(kItems, "6430");
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(binDir() + QStringLiteral("/tessel-linkwell-start"), {QStringLiteral("2")});
    ASSERT_TRUE(client.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return client.state() == QProcess::NotRunning; }, 60000)) << client.readAll().toStdString();
    ASSERT_EQ(client.exitStatus(), QProcess::CrashExit) << client.readAll().toStdString();
    ASSERT_TRUE(waitFor([] { return rpc::pidFileHolder(rpc::serverPidPath("tessel-linkwell")) <= 0; }, 60000))
        << "the service outlived its client\n" << logFileLines().join('\n').toStdString();
    EXPECT_EQ(posts.size(), kBeforeKill) << "sent on without its client";
    EXPECT_EQ(scalar("SELECT count(*) FROM TransLog WHERE Status = 1").toInt(), posts.size());
    EXPECT_EQ(queueCount(), kItems - posts.size());
    EXPECT_EQ(scalar("SELECT count(*) FROM SMSQueue WHERE Retries > 0 OR Status <> 0").toInt(), 0);
}

// With an hour between polls, items the rules host stores go out when it
// wakes the service; without a wake-up they wait.
// The carrier took a message, and the database went away before its outcome
// was written; then the service stopped (or lost its lock). The outcome is
// written once the database is back, without a new start: the message is
// neither left in flight nor sent again.
TEST_P(ServiceProcess, AnOutcomeNotWrittenByTheStopIsWrittenOnceTheDatabaseIsBack)
{
    HttpAnswerer carrier([this](const QByteArray&) { dbSwitch->all = true; });
    useXmlCarrier(carrier);
    const ScopedEnv retry("TESSEL_STANDBY_RETRY_MS", "20");
    auto service = makeService();
    const QStringList numbers = queueForCarrier(1);
    const QString messageID = QStringLiteral("%1").arg(0, 32, 10, QLatin1Char('0'));
    ASSERT_TRUE(service->StartService()) << log.dump();
    ASSERT_TRUE(waitFor([&] { return log.contains("The outcome of 1 earlier message(s) is not yet recorded"); })) << log.dump();
    EXPECT_TRUE(service->StopService());
    EXPECT_EQ(carrier.requests(), 1);
    // Another installation taking over now would give the item back and
    // send it again.
    auto other = std::make_unique<GatewayLock>(GatewayLock::Service::Transport, QString(), QStringLiteral("gw-b:/srv/b"));
    EXPECT_EQ(other->Hold(), GatewayLock::State::HeldElsewhere) << "the lock went before the outcome was written";

    dbSwitch->all = false;
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; })) << log.dump();
    EXPECT_EQ(logStatus(messageID, numbers[0]), "1");
    EXPECT_FALSE(service->IsRunning);
    EXPECT_EQ(other->Hold(), GatewayLock::State::Held) << "the lock is let go once the outcome is written";
    other.reset();

    // A start finds nothing left to send.
    ASSERT_TRUE(service->StartService()) << log.dump();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(carrier.requests(), 1);
    EXPECT_TRUE(service->StopService());
}

// A Stop that comes while a scan waits for the carrier in a nested loop
// (the Router's call is served there) stops the half, which is deleted only
// once that scan has returned, never inside its wait.
TEST_P(ServiceProcess, AStopWhileAScanWaitsDeletesTheHalfOnlyAfterTheScan)
{
    HttpAnswerer carrier;
    carrier.HoldAfter(0);
    useXmlCarrier(carrier);
    auto service = makeService();
    queueForCarrier(1);
    ASSERT_TRUE(service->StartService()) << log.dump();
    const QPointer<QObject> half(service->Outbound());
    ASSERT_FALSE(half.isNull());
    int deletedAtLevel = -1;
    QObject::connect(half.data(), &QObject::destroyed,
                     [&] { deletedAtLevel = QThread::currentThread()->loopLevel(); });
    bool stopped = false;
    int stopLevel = -1;
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (stopped || carrier.held() == 0)
            return;
        stopped = true;
        stopLevel = QThread::currentThread()->loopLevel();
        EXPECT_TRUE(service->StopService());
        carrier.AnswerAll();
    });
    stopper.start(5);
    ASSERT_TRUE(waitFor([&] { return stopped && half.isNull(); })) << log.dump();
    EXPECT_GE(deletedAtLevel, 0);
    EXPECT_LT(deletedAtLevel, stopLevel) << "deleted inside the wait of its own scan";
    EXPECT_FALSE(service->IsRunning);
}

TEST_P(ServiceProcess, AWakeUpSendsAtOnceWhatWouldWaitForThePoll)
{
    HttpAnswerer carrier;
    useXmlCarrier(carrier);
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    Linkwell::Options options;
    options.outbound = fastOptions();
    options.outbound.pollIntervalMs = 3600 * 1000;
    options.endProcess = [this] { ++processEnds; };
    Linkwell service(options);
    log.watch(&service);
    queueForCarrier(1);
    ASSERT_TRUE(service.StartService()) << log.dump();
    // The scan at the start takes what waits already.
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; })) << log.dump();
    EXPECT_EQ(carrier.requests(), 1);

    auto data = makeHandler();
    const QString id = QStringLiteral("woken").leftJustified(32, QLatin1Char('0'));
    ASSERT_TRUE(data->WriteSMSItem(QString(), "ann@example.org", id, "Windows-1252", "ann@example.org", "Ann",
                                   "6440999999", "Subject", "hello", "O"));
    QString cost;
    ASSERT_TRUE(data->WriteTransLog(QString(), id, "Windows-1252", "ann@example.org", "Ann", "6440999999", QString(),
                                    "Subject", "hello", "O", QString(), cost, "0", "0"));
    runQueuedEvents();
    EXPECT_EQ(queueCount(), 1) << "nothing brought the scan forward";
    for (int i = 0; i < 20; ++i)
        wake::notify(wake::Program::Transport);
    ASSERT_TRUE(waitFor([&] { return queueCount() == 0; })) << log.dump();
    EXPECT_EQ(carrier.requests(), 2);

    EXPECT_TRUE(service.StopService());
    EXPECT_FALSE(wake::notify(wake::Program::Transport)) << "a stopped service takes no wake-ups";
}

TEST_P(ServiceProcess, AClientThatReadsGetsEveryLineInOrder)
{
    HttpAnswerer carrier;
    constexpr int kItems = 200;
    useXmlCarrier(carrier);
    const QStringList numbers = queueForCarrier(kItems);
    auto service = create();
    service->putProperty("LoggingMode", 2);
    ASSERT_TRUE(service->call("StartService").toBool()) << remoteLog.dump();
    ASSERT_TRUE(waitFor([&] { return confirmed(remoteMessages()).size() == kItems; })) << remoteLog.dump();
    const QStringList messages = remoteMessages();
    EXPECT_EQ(confirmed(messages), numbers) << "sent oldest first, heard in the order raised";
    // Each recipient's send is announced before its confirmation (whole-line matches).
    for (const QString& number : numbers) {
        const qsizetype sending = messages.indexOf(QRegularExpression("Sending message for '" + number + "' to .*"));
        const qsizetype received = messages.indexOf("Message for '" + number + "' was received OK");
        EXPECT_GE(sending, 0) << number.toStdString();
        EXPECT_LT(sending, received) << number.toStdString();
    }
    EXPECT_LT(messages.indexOf("Service started"), messages.indexOf(QRegularExpression("Sending message for .*")));
    EXPECT_FALSE(remoteLog.contains("were not passed on"));
    EXPECT_TRUE(logFileLines().isEmpty());
}

// The client is sent the lines its LoggingMode lets through and no others:
// the detail lines of a send (type 7) stay in the service unless it asks for
// everything.
TEST_P(ServiceProcess, AClientIsSentOnlyTheLinesItsLoggingModeLetsThrough)
{
    HttpAnswerer carrier;
    useXmlCarrier(carrier);
    struct Case {
        int mode;
        qint32 firstDropped; // the lowest type the mode drops
    };
    const Case cases[] = {{0, 5}, {1, 7}, {2, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto data = makeHandler();
        const QString id = QStringLiteral("mode%1").arg(c.mode).leftJustified(32, QLatin1Char('0'));
        const QString to = QStringLiteral("644000000%1").arg(c.mode);
        ASSERT_TRUE(data->WriteSMSItem(QString(), "ann@example.org", id, "Windows-1252", "ann@example.org", "Ann", to,
                                       "Subject", "hello", "O"));
        QString cost;
        ASSERT_TRUE(data->WriteTransLog(QString(), id, "Windows-1252", "ann@example.org", "Ann", to, QString(),
                                        "Subject", "hello", "O", QString(), cost, "0", "0"));
        remoteLog.lines.clear();
        {
            auto service = create();
            service->putProperty("LoggingMode", c.mode);
            ASSERT_TRUE(service->call("StartService").toBool()) << remoteLog.dump();
            ASSERT_TRUE(waitFor([&] { return queueCount() == 0; })) << remoteLog.dump();
            // The lines of the send are raised before the stop answers.
            EXPECT_TRUE(service->call("StopService").toBool());
        }
        qint32 highest = -1;
        for (const ServiceLine& line : std::as_const(remoteLog.lines))
            highest = qMax(highest, line.type);
        EXPECT_LT(highest, c.firstDropped) << remoteLog.dump();
        // Whatever the mode passes does arrive.
        if (c.mode >= 1) {
            EXPECT_TRUE(remoteLog.contains("Sending message for '" + to + "'")) << remoteLog.dump();
        }
        if (c.mode == 2) {
            EXPECT_TRUE(remoteLog.has(7, "Checking for new outbound messages")) << remoteLog.dump();
        }
        rpc::endServerProcess(rpc::serverPidPath("tessel-linkwell"), 3000);
    }
    EXPECT_EQ(carrier.requests(), 3);
}

TESSEL_ON_BOTH_DATABASES(ServiceProcess);

// Stored settings out of their range: the service starts on the model's
// defaults and says which value it replaced.
TEST_P(ServiceClass, StoredSettingsOutOfRangeAreReplacedByDefaultsAndLogged)
{
    setConnectors(16);
    auto data = makeHandler();
    RegLib registry;
    linkwell::settings::MailCarrierSettings vf1;
    vf1.SMTPSrv = "127.0.0.1";
    vf1.DomainName = "sms.carrier.example";
    ASSERT_TRUE(vf1.Save(*data, registry));
    writeConf("VF1_PortOut", "70000");
    writeConf("G_PollingOut", "0");
    auto service = makeService();
    ASSERT_TRUE(service->StartService()) << log.dump();
    EXPECT_TRUE(log.has(5, "The stored polling interval '0' is outside 15 to 60 seconds; 45 is used")) << log.dump();
    EXPECT_TRUE(log.has(6, "Polling interval set to 45 seconds")) << log.dump();
    EXPECT_TRUE(log.has(5, "The stored VF1_PortOut '70000' is outside 1 to 65535; 25 is used")) << log.dump();
    EXPECT_TRUE(service->StopService());
}

} // namespace
} // namespace tessel::test
