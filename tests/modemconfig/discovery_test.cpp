// Device discovery without a window: the driver's query run in its own
// process against simulated modems, the record lines between them, the log
// and its file. The stored settings are compared byte for byte around every
// run: a trial never writes them.
#include "discoverysupport.h"
#include "modemconfig/discoverylog.h"
#include "modemconfig/discoveryrun.h"
#include "modemix/query/queryrecord.h"
#include "modemsim/modemsim.h"
#include "modemix/driver/modemtesting.h"
#include "support/testenv.h"

#include "platform/rpc/classtable.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

using modemconfig::FoundDevice;
using modemconfig::DiscoveryChoices;
using modemconfig::DiscoveryRun;
using modemix::test::MapPort;
using modemix::test::PumpUntil;
using modemix::test::WriteDevice;
using modemix::test::WriteGlobal;
using modemsim::ModemCore;
using modemsim::ModemSim;
namespace query = modemix::query;

// The upper limit for waiting on a real driver process, not the time a run is expected to take.
constexpr int kPatienceMs = 60000;

TEST(QueryRecords, FieldsSurviveTheLineWhateverTheyHold)
{
    // Holds the characters that could break the format: tab, CR, LF and backslash, an empty field
    // and non-ASCII letters. The \\n is a backslash followed by the letter n, which decoding must
    // not turn into a line break.
    const QStringList fields{"log", "2026-12-14 10:00:00", "6", "Src\\dir", "tab\there\r\nnext \\n line", "", "ü€"};
    const QByteArray line = query::EncodeRecord(fields);
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1) << "one record is one line";
    // Seven fields need six separators. The tab inside the fifth field must therefore be written
    // in some other form, or the count would be seven.
    EXPECT_EQ(line.count('\t'), fields.size() - 1);
    EXPECT_EQ(query::DecodeRecord(line), fields);
    // The line feed is replaced by CR LF: a reader must get the same fields with either line
    // ending, with no CR left on the last one.
    EXPECT_EQ(query::DecodeRecord(line.chopped(1) + "\r\n"), fields);
}

TEST(QueryRecords, ArgumentsRoundTripAndBadOnesAreRefused)
{
    query::QueryChoices all{qint16(1), qint16(0), qint16(1)};
    QStringList args = query::QueryArguments(all);
    // The switch comes first in what QueryArguments builds, but the parser expects only what
    // follows it, hence mid(1) below.
    ASSERT_EQ(args.first(), QString::fromLatin1(query::kQuerySwitch));
    query::QueryChoices back;
    QString error;
    ASSERT_TRUE(query::ParseQueryArguments(args.mid(1), back, error)) << error.toStdString();
    EXPECT_EQ(back, all);
    EXPECT_EQ(query::QueryArguments({}), QStringList{"--query"}) << "nothing given: the store decides";

    // Each case breaks one rule. The --extra case follows a valid pair, so a good start does not
    // excuse the rest, and 01 is refused although its number is 1, because only the exact texts 0
    // and 1 count.
    const struct {
        QStringList args;
        const char* reason;
    } bad[] = {
        {{"--comms-mode"}, "needs a value"},
        {{"--comms-mode", "2"}, "takes 0 or 1"},
        {{"--dsr-check", "yes"}, "takes 0 or 1"},
        {{"--com-port-logging", "1", "--extra"}, "Unknown argument"},
        {{"--comms-mode", "01"}, "takes 0 or 1"},
    };
    for (const auto& c : bad) {
        query::QueryChoices ignored;
        // The string is shared by all the cases; without clearing it, the reason from the case
        // before could satisfy the check.
        error.clear();
        EXPECT_FALSE(query::ParseQueryArguments(c.args, ignored, error)) << c.args.join(' ').toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

TEST(QueryRecords, TheDriverProgramRefusesBadArgumentsWithoutRunning)
{
    TempHome home;
    const QString program = rpc::findServerProgram("tessel-modemix");
    ASSERT_FALSE(program.isEmpty());
    QProcess driver;
    driver.start(program, {"--query", "--comms-mode", "7"});
    ASSERT_TRUE(driver.waitForFinished(20000));
    // Bad arguments have an exit code of their own. Standard output is kept for records and the
    // reason goes to standard error, so the two are checked apart.
    EXPECT_EQ(driver.exitCode(), 2);
    EXPECT_TRUE(driver.readAllStandardOutput().isEmpty()) << "no record: the driver never ran";
    EXPECT_TRUE(driver.readAllStandardError().contains("--comms-mode takes 0 or 1"));
}

TEST(DiscoveryLogTest, AFullLogStartsAgainWithItsNotice)
{
    modemconfig::DiscoveryLog log;
    // add returns true only when it had to clear the log first. Filling it exactly to kMaxLines
    // must not do that; the next line does.
    for (qsizetype i = 0; i < modemconfig::DiscoveryLog::kMaxLines; ++i)
        ASSERT_FALSE(log.add(QString::number(i)));
    EXPECT_EQ(log.lines().size(), 32736);
    EXPECT_TRUE(log.add("next"));
    // The notice takes the first place and the line that caused the clearing is kept after it, so
    // the log restarts with two lines and the next add makes three.
    EXPECT_EQ(log.lines(), (QStringList{"Log window full. Cleared by system", "next"}));
    EXPECT_FALSE(log.add("after"));
    EXPECT_EQ(log.lines().size(), 3);
}

TEST(DiscoveryLogTest, SavingReplacesTheFileWithCrLfLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("GSMDevices.log");
    QString error;
    ASSERT_TRUE(modemconfig::SaveDeviceLog({"first", "second line"}, path, error)) << error.toStdString();
    // The second save is shorter than the first. If the file were appended to or not cut off, text
    // from the first save would remain after "only".
    ASSERT_TRUE(modemconfig::SaveDeviceLog({"only"}, path, error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("only\r\n"));

    // The folder does not exist and is not created. The error has to name the path, as it is what
    // the user gets to see.
    EXPECT_FALSE(modemconfig::SaveDeviceLog({"x"}, dir.filePath("missing/GSMDevices.log"), error));
    EXPECT_TRUE(error.contains("missing/GSMDevices.log")) << error.toStdString();
}

// A run of the real driver program, recorded.
class QueryRun : public ::testing::Test {
protected:
    // The simulators are started first because the port map needs their port names. The right one
    // gets an identity of its own so that results can be told apart. A fatal failure here keeps
    // the test body from running.
    void SetUp() override
    {
        for (ModemSim* s : {&left, &right})
            ASSERT_TRUE(s->start());
        right.with([](ModemCore& m) {
            m.setIdentity({"ACME", "Fieldbox 7", "2.4", "490154203237518"});
        });
        MapPort(1, left.portName());
        MapPort(2, right.portName());
    }

    // Connects the signals before start, so nothing sent during the start is lost. A second call
    // replaces the run but keeps what was recorded, so a test that starts twice must reset
    // goneCount, and whatever else it checks, itself.
    void Start(const DiscoveryChoices& choices, DiscoveryRun::Options options = {})
    {
        run = std::make_unique<DiscoveryRun>(options);
        QObject::connect(run.get(), &DiscoveryRun::logLine, [this](const QString& l) { lines << l; });
        QObject::connect(run.get(), &DiscoveryRun::deviceFound,
                         [this](const FoundDevice& d) { devices << d; });
        // outcome is set only here and on failure. If it is still empty after the run has gone,
        // the run reported no result, which the cancel test relies on.
        QObject::connect(run.get(), &DiscoveryRun::finished, [this](bool ok) { outcome = ok ? "initialised" : "none"; });
        QObject::connect(run.get(), &DiscoveryRun::failed, [this](bool started, const QString& why) {
            outcome = started ? "failed" : "not started";
            failure = why;
        });
        QObject::connect(run.get(), &DiscoveryRun::gone, [this] { ++goneCount; });
        run->start(choices);
    }

    // Waits for gone, not for finished or failed: gone is sent in every case, also after a cancel
    // or a failed start. It returns false if the time runs out.
    bool Ended() { return PumpUntil([this] { return goneCount > 0; }, kPatienceMs); }

    QStringList DeviceTexts() const
    {
        QStringList out;
        for (const FoundDevice& d : devices)
            out << d.comPort + " " + d.manufacturer + " / " + d.model + " / " + d.revision + " / " + d.serialNo;
        return out;
    }

    QString All() const { return lines.join('\n'); }

    // Declared first, so the temporary home exists before the simulators and the run and is
    // removed after them.
    TempHome home;
    ModemSim left;
    ModemSim right;
    std::unique_ptr<DiscoveryRun> run;
    QStringList lines;
    QList<FoundDevice> devices;
    QString outcome;
    QString failure;
    int goneCount = 0;
};

TEST_F(QueryRun, AutoConfigFindsBothModemsWithMakerAndModel)
{
    WriteGlobal("CommsMode", "1"); // stored: the manual list, which is empty
    // Taken after the test's own writes, so any difference at the end comes from the run.
    const auto before = StoreFiles();
    // Overrides the stored 1. Were the choice ignored, the driver would use the empty manual list
    // and the outcome would be "none".
    Start({.commsMode = 0});
    ASSERT_TRUE(Ended());
    EXPECT_EQ(outcome, "initialised") << failure.toStdString() << "\n" << All().toStdString();
    EXPECT_EQ(DeviceTexts(), (QStringList{"COM1 TESSELSIM / GSM Modem Simulator / 1.0 / 356938035643809",
                                          "COM2 ACME / Fieldbox 7 / 2.4 / 490154203237518"}));
    EXPECT_TRUE(lines.contains("Compatible GSM device found: Fieldbox 7 on COM2")) << All().toStdString();
    EXPECT_EQ(StoreFiles(), before);
    // Shut down at the end of the run: both ports are free again.
    for (ModemSim* s : {&left, &right})
        EXPECT_TRUE(s->with([](ModemCore& m) { return !m.commandLines().isEmpty(); }));
    EXPECT_FALSE(run->isRunning());
}

TEST_F(QueryRun, TheTrialChoicesOverrideTheStoredOnesWithoutBeingStored)
{
    // Stored: AutoConfig without port logging. Tried: the manual list, which
    // names only the second modem, with port logging.
    WriteGlobal("CommsMode", "0");
    WriteGlobal("COMPortLogging", "0");
    // An entry for port 2 alone is what puts only COM2 on the manual list.
    WriteDevice(2, {{"DeviceName", "Second"}});
    const auto before = StoreFiles();
    Start({.commsMode = 1, .dsrCheck = false, .comPortLogging = true});
    ASSERT_TRUE(Ended());
    EXPECT_EQ(outcome, "initialised") << failure.toStdString() << "\n" << All().toStdString();
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices.first().comPort, "COM2");
    EXPECT_EQ(devices.first().model, "Fieldbox 7");
    // Lines marked [TX] show the traffic on the port. Logging is stored as off, so they come from
    // the trial choice.
    EXPECT_TRUE(All().contains("COM2 [TX] AT")) << All().toStdString();
    EXPECT_TRUE(left.with([](ModemCore& m) { return m.commandLines().isEmpty(); })) << "COM1 is not on the list";
    EXPECT_EQ(StoreFiles(), before);
}

TEST_F(QueryRun, FailedRunsLeaveTheStoreAsItWas)
{
    WriteGlobal("CommsMode", "0");
    WriteGlobal("DSRCheck", "1");
    const auto before = StoreFiles();

    // The driver runs and finds nothing: the manual list is empty.
    Start({.commsMode = 1});
    ASSERT_TRUE(Ended());
    // Finding nothing is a normal end, finished with false, and not a failure.
    EXPECT_EQ(outcome, "none");
    EXPECT_TRUE(lines.contains("No GSM devices have been configured for use")) << All().toStdString();
    EXPECT_TRUE(devices.isEmpty());
    EXPECT_EQ(StoreFiles(), before);

    // The driver program cannot be started.
    goneCount = 0;
    // Along with the count, the old outcome has to go: otherwise Ended would return at once and
    // "none" from the first run would still be there.
    outcome.clear();
    Start({}, {.program = home.filePath("no-such-driver")});
    ASSERT_TRUE(Ended());
    // Here failed carries started as false. The run still reports gone although no process ever
    // existed, or Ended would wait in vain.
    EXPECT_EQ(outcome, "not started");
    EXPECT_TRUE(failure.contains("cannot be started")) << failure.toStdString();
    EXPECT_EQ(StoreFiles(), before);
}

TEST_F(QueryRun, ADriverThatEndsEarlyIsAFailureWithItsReason)
{
    QTemporaryDir dir;
    // The script prints one complete log record, whose last field is the text, then a reason on
    // standard error, and ends with code 3 without a closing record.
    const QString fake = WriteScript(dir.filePath("fake-driver"),
                                     "printf 'log\\td\\t1\\ts\\tprobing\\n'\necho 'port table damaged' >&2\nexit 3\n");
    ASSERT_FALSE(fake.isEmpty());
    Start({}, {.program = fake});
    ASSERT_TRUE(Ended());
    EXPECT_EQ(outcome, "failed");
    // What arrived before the early end is still delivered, and only the text field of the record
    // is passed on.
    EXPECT_EQ(lines, QStringList{"probing"});
    EXPECT_TRUE(failure.contains("exit code 3")) << failure.toStdString();
    EXPECT_TRUE(failure.contains("port table damaged")) << failure.toStdString();
}

TEST_F(QueryRun, CancelWhileTheDriverInitialisesEndsItFromOutside)
{
    // A modem that never answers: the driver would wait its full time-outs.
    left.with([](ModemCore& m) { m.setSilent(true); });
    right.with([](ModemCore& m) { m.setSilent(true); });
    WriteGlobal("CommsMode", "0");
    const auto before = StoreFiles();
    Start({.commsMode = 0});
    // Cancelling sooner could hit a driver that is still starting. Once bytes have reached the
    // left modem, it is known to be waiting for an answer.
    ASSERT_TRUE(PumpUntil([this] { return left.with([](ModemCore& m) { return !m.received().isEmpty(); }); },
                          kPatienceMs))
        << "the driver is talking to the silent modem";
    // Taken before the cancel, since the run need not know the process any more once it has ended.
    const qint64 pid = run->processId();
    ASSERT_GT(pid, 0);

    QElapsedTimer clock;
    clock.start();
    run->cancel();
    // Waiting on the silent modem would take the driver's time-outs, seconds.
    EXPECT_LT(clock.elapsed(), 1000) << "cancel returns at once";
    ASSERT_TRUE(Ended());
    // The clock has run since before the cancel, so the three seconds include the call itself and
    // the whole grace period.
    EXPECT_LT(clock.elapsed(), 3000) << "the driver process is gone within its grace period";
    EXPECT_FALSE(ProcessAlive(pid));
    EXPECT_TRUE(outcome.isEmpty()) << "a cancelled run reports nothing more: " << outcome.toStdString();
    EXPECT_EQ(StoreFiles(), before);

    // The ports are free for the next run.
    left.with([](ModemCore& m) { m.setSilent(false); });
    right.with([](ModemCore& m) { m.setSilent(false); });
    // The count from the cancelled run would make Ended return at once, and devices must hold only
    // what the second run finds.
    goneCount = 0;
    devices.clear();
    Start({.commsMode = 0});
    ASSERT_TRUE(Ended());
    EXPECT_EQ(devices.size(), 2) << All().toStdString();
}

TEST_F(QueryRun, ReleasingARunningRunEndsTheDriverAndDeletesItself)
{
    left.with([](ModemCore& m) { m.setSilent(true); });
    // A plain pointer, because release hands the object over to itself. A smart pointer would
    // delete it a second time.
    auto* loose = new DiscoveryRun();
    bool deleted = false;
    QObject::connect(loose, &QObject::destroyed, [&] { deleted = true; });
    loose->start({.commsMode = 0});
    ASSERT_TRUE(PumpUntil([&] { return left.with([](ModemCore& m) { return !m.received().isEmpty(); }); },
                          kPatienceMs));
    // Must be read before release, after which the object may delete itself at any time.
    const qint64 pid = loose->processId();
    loose->release();
    // The deletion happens while events are processed, so the test has to keep pumping until
    // destroyed is signalled; only then is the process checked.
    ASSERT_TRUE(PumpUntil([&] { return deleted; }, 5000));
    EXPECT_FALSE(ProcessAlive(pid));
}

} // namespace
} // namespace tessel::test
