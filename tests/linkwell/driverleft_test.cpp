// The transport service killed while its modem driver is at work: the driver,
// left without its client, ends by itself (exit code 0, by no signal), also
// when the Router tells it to shut down right after, as it does once it sees
// the transport gone.
#include "modemsim/modemsim.h"
#include "modemix/driver/modemtesting.h"
#include "platform/com/comerror.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/serverprocess.h"
#include "transportfixture.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessel::test {
namespace driverleft {

using modemsim::ModemCore;

const QString kDriver = QStringLiteral("tessel-modemix");
const QString kNumber = QStringLiteral("+64211234567");

// An SMS-DELIVER in UCS-2 from +447700900123.
QByteArray deliverPdu(const QString& text)
{
    const auto hex2 = [](int value) { return QByteArray::number(value, 16).rightJustified(2, '0').toUpper(); };
    QByteArray ud;
    for (QChar c : text)
        ud += hex2(c.unicode() >> 8) + hex2(c.unicode() & 0xFF);
    return "0791448720003023040C91447700091032000870207201423080" + hex2(int(ud.size() / 2)) + ud;
}

// Where the driver is when its transport is killed.
enum class Moment {
    SendUnderWay,        // the modem has the text and answers a second later
    StatusUnanswered,    // the send's status waits for the transport's answer
    OffersUnanswered,    // received messages offered, their answers outstanding
};

struct Case {
    const char* name;
    Moment moment;
    bool routerShutdown;
};

class DriverLeft : public TransportTest {
protected:
    void SetUp() override
    {
        TransportTest::SetUp();
        // The programs start detached; as their subreaper this test reaps
        // the driver once the transport is gone and reads how it ended.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_TRUE(sim.start());
        modemix::test::MapPort(1, sim.portName());
        modemix::test::WriteGlobal("CommsMode", "1");
        modemix::test::WriteGlobal("StateChkInterval", "0");
        modemix::test::WriteGlobal("Retries", "1");
        modemix::test::WriteDevice(1, {{"DeviceName", "Remote"}, {"FlushMemory", "1"}});
        setConnectors(1);
        writeConf("G_PollingOut", "15");
        addCost(2, "0.15");
        sim.with([](ModemCore& m) { m.setSendAnswerDelay(1000); });
    }

    void TearDown() override
    {
        rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-linkwell")), 3000);
        rpc::endServerProcess(rpc::serverPidPath(kDriver), 3000);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        TransportTest::TearDown();
    }

    int count(const QByteArray& prefix)
    {
        return sim.with([&](ModemCore& m) {
            int n = 0;
            for (const QByteArray& line : m.commandLines())
                n += line.startsWith(prefix) && !line.endsWith("?") ? 1 : 0;
            return n;
        });
    }

    int answeredSends()
    {
        return sim.with([](ModemCore& m) { return int(m.sentMessages().size()); });
    }

    // How the process ended, once it has: "exit N", "signal N", or why not.
    static std::string reap(pid_t pid, int patienceMs)
    {
        QElapsedTimer waited;
        waited.start();
        int status = 0;
        pid_t got = 0;
        while ((got = ::waitpid(pid, &status, WNOHANG)) == 0 && waited.elapsed() < patienceMs)
            QThread::msleep(10);
        if (got != pid)
            return "not ended";
        if (WIFSIGNALED(status))
            return "signal " + std::to_string(WTERMSIG(status));
        return "exit " + std::to_string(WEXITSTATUS(status));
    }

    modemsim::ModemSim sim;
};

TEST_P(DriverLeft, TheDriverEndsByItselfWhenItsTransportIsKilled)
{
    const Case cases[] = {
        {"in the middle of a send", Moment::SendUnderWay, false},
        {"in the middle of a send, then the Router's Shutdown", Moment::SendUnderWay, true},
        {"while the send's status waits for its answer", Moment::StatusUnanswered, false},
        {"while the send's status waits, then the Router's Shutdown", Moment::StatusUnanswered, true},
        {"while received messages wait for their answers", Moment::OffersUnanswered, false},
        {"while received messages wait, then the Router's Shutdown", Moment::OffersUnanswered, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        exec("DELETE FROM SMSQueue");
        if (c.moment != Moment::OffersUnanswered)
            queueItem(kNumber, QStringLiteral("round %1").arg(round), QStringLiteral("%1").arg(round, 32, 10, QChar('0')));
        const int sendsBefore = count("AT+CMGS=");
        const int answeredBefore = answeredSends();
        const int readsBefore = count("AT+CMGR=");

        auto service = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::Linkwell));
        QObject::connect(service.get(), &rpc::RemoteObject::eventRaised, [](const QString&, QCborArray&) {});
        ASSERT_TRUE(service->call("StartService").toBool());
        const pid_t transport = pid_t(service->serverPid());
        const pid_t driver = rpc::pidFileHolder(rpc::serverPidPath(kDriver));
        ASSERT_GT(driver, 0);

        switch (c.moment) {
        case Moment::SendUnderWay:
            ASSERT_TRUE(waitFor([&] { return count("AT+CMGS=") > sendsBefore; }, 60000));
            break;
        case Moment::StatusUnanswered:
            ASSERT_TRUE(waitFor([&] { return count("AT+CMGS=") > sendsBefore; }, 60000));
            ASSERT_EQ(::kill(transport, SIGSTOP), 0);
            ASSERT_TRUE(waitFor([&] { return answeredSends() > answeredBefore; }, 60000));
            break;
        case Moment::OffersUnanswered:
            ASSERT_EQ(::kill(transport, SIGSTOP), 0);
            sim.with([&](ModemCore& m) {
                for (int i = 0; i < 3; ++i)
                    m.storeMessage(modemsim::StoredMessage::fromPdu(deliverPdu(QStringLiteral("in %1").arg(i))), true);
            });
            ASSERT_TRUE(waitFor([&] { return count("AT+CMGR=") >= readsBefore + 3; }, 60000));
            break;
        }
        ASSERT_EQ(::kill(transport, SIGKILL), 0);
        ASSERT_EQ(::waitpid(transport, nullptr, 0), transport);
        ASSERT_TRUE(waitFor([&] { return !service->isConnected(); }, 20000));
        service.reset();
        if (c.routerShutdown) {
            try {
                auto manager = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager),
                                                         rpc::RemoteObject::Options{5000, 10000});
                manager->call(QStringLiteral("Shutdown"));
            } catch (const ComError&) {
                // The driver had already ended: nothing to tell.
            }
        }
        EXPECT_EQ(reap(driver, 60000), "exit 0");
        // A driver the Router's call may have started meanwhile ends as well.
        rpc::endServerProcess(rpc::serverPidPath(kDriver), 3000);
    }
}

// How the driver is told to end while the network's answer to its send is due.
enum class Stop {
    Sigterm,                // the Router ends a driver left behind
    ClientGone,             // its transport is gone
    ClientGoneThenShutdown, // its transport is gone, then the Router's Shutdown
    ShutdownThenClientGone, // its transport's Shutdown, then the transport ends
};

// The driver started by a create made while this lives holds its threads'
// late removals of database connections until the program ends
// (lateremoval.cpp). Under AddressSanitizer its runtime must come first.
class LateRemovalPreload {
public:
    LateRemovalPreload()
    {
        QByteArray list = TESSEL_LATE_REMOVAL;
        if (void* asan = ::dlsym(RTLD_DEFAULT, "__asan_init")) {
            Dl_info info{};
            if (::dladdr(asan, &info) != 0 && info.dli_fname)
                list = QByteArray(info.dli_fname) + ':' + list;
        }
        qputenv("LD_PRELOAD", list);
    }
    ~LateRemovalPreload() { qunsetenv("LD_PRELOAD"); }
    LateRemovalPreload(const LateRemovalPreload&) = delete;
    LateRemovalPreload& operator=(const LateRemovalPreload&) = delete;
};

// The standard error of the programs started while this lives goes to FD.
class ErrorsTo {
public:
    explicit ErrorsTo(int fd) : saved_(::dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        ::dup2(fd, STDERR_FILENO);
    }
    ~ErrorsTo()
    {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    ErrorsTo(const ErrorsTo&) = delete;
    ErrorsTo& operator=(const ErrorsTo&) = delete;

private:
    int saved_;
};

// The network answers the send a moment after the driver is told to end:
// the answer lands in the driver's stop, and the driver ends by itself with
// exit code 0, never by a signal, however it was told. Its device thread
// kept a database connection (the send's number prefixes), which it must
// have closed before it counted as joined.
TEST_P(DriverLeft, TheDriverEndsCleanlyWhenTheAnswerToItsSendLandsInItsStop)
{
    // The answer comes a second into the stop, well inside the driver's
    // bound for a SIGTERM and after it has seen a client leave.
    constexpr int kAnswerMs = 1500;
    constexpr int kStopBeforeAnswerMs = 1000;
    const struct {
        const char* name;
        Stop stop;
    } cases[] = {
        {"SIGTERM", Stop::Sigterm},
        {"its client gone", Stop::ClientGone},
        {"its client gone, then the Router's Shutdown", Stop::ClientGoneThenShutdown},
        {"its client's Shutdown, then the client gone", Stop::ShutdownThenClientGone},
    };
    sim.with([&](ModemCore& m) { m.setSendAnswerDelay(kAnswerMs); });
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        std::unique_ptr<rpc::RemoteObject> manager;
        QTemporaryFile driverErrors;
        ASSERT_TRUE(driverErrors.open());
        {
            const LateRemovalPreload preload;
            const ErrorsTo errors(driverErrors.handle());
            manager = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager),
                                                rpc::RemoteObject::Options{20000, 60000});
        }
        QObject::connect(manager.get(), &rpc::RemoteObject::eventRaised, [](const QString&, QCborArray&) {});
        const pid_t driver = rpc::pidFileHolder(rpc::serverPidPath(kDriver));
        ASSERT_GT(driver, 0);
        ASSERT_TRUE(manager->call("Init").toBool());
        const int sendsBefore = count("AT+CMGS=");
        QCborArray args{"Q", QStringLiteral("M%1").arg(round), "", kNumber, QStringLiteral("round %1").arg(round), ""};
        ASSERT_EQ(manager->callWithRefs("SendMessage", args).toInteger(), 0);
        ASSERT_TRUE(waitFor([&] { return count("AT+CMGS=") > sendsBefore; }, 60000));
        QElapsedTimer sinceText;
        sinceText.start();
        waitFor([&] { return sinceText.elapsed() >= kAnswerMs - kStopBeforeAnswerMs; }, 10000);

        switch (c.stop) {
        case Stop::Sigterm:
            ASSERT_EQ(::kill(driver, SIGTERM), 0);
            break;
        case Stop::ClientGone:
            manager.reset();
            break;
        case Stop::ClientGoneThenShutdown:
            manager.reset();
            try {
                rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager),
                                          rpc::RemoteObject::Options{5000, 10000})
                    ->call(QStringLiteral("Shutdown"));
            } catch (const ComError&) {
                // The driver had already ended: nothing to tell.
            }
            break;
        case Stop::ShutdownThenClientGone:
            try {
                manager->call(QStringLiteral("Shutdown"), QCborArray{false});
            } catch (const ComError&) {
                // The process may end before its answer is read.
            }
            manager.reset();
            break;
        }
        EXPECT_EQ(reap(driver, 60000), "exit 0");
        if (c.stop == Stop::ClientGone) {
            // Nobody is left to take the send's status: the driver says so.
            QFile written(driverErrors.fileName());
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            const QByteArray text = written.readAll();
            EXPECT_TRUE(text.contains(
                QStringLiteral("of message ID M%1 to %2 (device Remote) came while the driver stops, with no client "
                               "to take it; dropped")
                    .arg(round)
                    .arg(kNumber)
                    .toUtf8()))
                << text.toStdString();
        }
        manager.reset();
        rpc::endServerProcess(rpc::serverPidPath(kDriver), 3000);
    }
}

TESSEL_ON_BOTH_DATABASES(DriverLeft);

} // namespace driverleft
} // namespace tessel::test
