// Both roads under load, every program in its own process, and SIGKILL of
// each program in the middle of its work: the mail gateway during SMTP DATA
// and its commits, the rules host during its pass, the transport service
// during a send pass and during inbound stores, the modem driver while it
// sends and receives. Each killed program is started again. Then every
// message the system accepted (an SMTP 250, an SMS the modem was told was
// stored) must have arrived exactly once, repeats only among the items a
// killed service left in flight; nothing may stay in flight or queued, no
// file-queue file may be left, and the database must be whole. The kill
// points come by time (drawn from a fixed seed), by a log line and by a
// database state. bench-soak runs the long form.
#include "common/data/dbfixture.h"
#include "soakrun.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <iostream>
#include <random>

namespace tessel::test {
namespace {

using soak::Kill;
using soak::Plan;
using soak::Program;
using soak::Road;

// A kill at a time drawn from a fixed seed, so that a failure can be run again.
Kill atSeededTime(Program program, int from, int to, unsigned seed)
{
    std::mt19937 draw(seed);
    Kill kill;
    kill.program = program;
    kill.trigger = Kill::Trigger::Time;
    kill.ms = std::uniform_int_distribution<int>(from, to)(draw);
    return kill;
}

Kill atLogLine(Program program, const QString& text, int occurrence)
{
    Kill kill;
    kill.program = program;
    kill.trigger = Kill::Trigger::LogLine;
    kill.text = text;
    kill.occurrence = occurrence;
    return kill;
}

Kill atDatabaseState(Program program, const QString& sql, qint64 atLeast)
{
    Kill kill;
    kill.program = program;
    kill.trigger = Kill::Trigger::Database;
    kill.sql = sql;
    kill.atLeast = atLeast;
    return kill;
}

// Users' mails the gateway has committed so far, wherever they are now.
const QString kMailsTaken = QStringLiteral(
    "SELECT (SELECT COUNT(*) FROM GWQueue WHERE Direction = 'I') + (SELECT COUNT(*) FROM SMSQueue WHERE "
    "Direction = 'O') + (SELECT COUNT(*) FROM TransLog WHERE Direction = 'O')");
const QString kInFlight = QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Direction = 'O' AND Status = 1");
const QString kConverted = QStringLiteral("SELECT COUNT(*) FROM SMSQueue WHERE Direction = 'O'");
const QString kInDrops = QStringLiteral("SELECT COUNT(*) FROM GWQueue WHERE Direction = 'O'");
const QString kPosting = QStringLiteral("Sending message for");
const QString kReceived = QStringLiteral("New message received from");

struct SoakCase {
    const char* name;
    Plan plan;
};

Plan mailByCarrier(QList<Kill> kills)
{
    Plan plan;
    plan.road = Road::MailByCarrier;
    plan.mails = 120;
    plan.kills = std::move(kills);
    return plan;
}

Plan bothByModem(QList<Kill> kills)
{
    Plan plan;
    plan.road = Road::BothByModem;
    // The modem sends about two a second: few mails, so that a restart's
    // backlog stays short.
    plan.mails = 12;
    plan.sms = 45;
    plan.smsPerLot = 2;
    plan.longEvery = 5;
    plan.kills = std::move(kills);
    return plan;
}

const QList<SoakCase>& Cases()
{
    static const QList<SoakCase> cases = {
        {"GatewayDuringData",
         mailByCarrier({atSeededTime(Program::Gateway, 100, 600, 1301), atDatabaseState(Program::Gateway, kMailsTaken, 70)})},
        {"RulesHostDuringItsPass",
         mailByCarrier({atDatabaseState(Program::RulesHost, kConverted, 5),
                        atSeededTime(Program::RulesHost, 400, 1500, 1601)})},
        {"TransportDuringASendPass",
         mailByCarrier({atDatabaseState(Program::Transport, kInFlight, 1), atLogLine(Program::Transport, kPosting, 40)})},
        {"TransportDuringInboundStores",
         bothByModem({atLogLine(Program::Transport, kReceived, 10), atSeededTime(Program::Transport, 800, 2500, 1401)})},
        {"ModemDriverDuringSendsAndStores",
         bothByModem({atDatabaseState(Program::ModemDriver, kInFlight, 1),
                      atLogLine(Program::ModemDriver, kReceived, 15)})},
        {"RulesHostAndGatewayOnBothRoads",
         bothByModem({atDatabaseState(Program::RulesHost, kInDrops, 5), atSeededTime(Program::Gateway, 200, 900, 1302)})},
    };
    return cases;
}

class KillSoak : public DatabaseTest {
protected:
    void Run(const char* name)
    {
        const auto found = std::find_if(Cases().begin(), Cases().end(),
                                        [&](const SoakCase& c) { return qstrcmp(c.name, name) == 0; });
        ASSERT_NE(found, Cases().end()) << name;
        QElapsedTimer clock;
        clock.start();
        soak::Report report;
        {
            soak::SoakRun run(direct(), sourceDir(), binDir());
            report = run.run(found->plan);
            report.notes << QStringLiteral("ran in %1 ms").arg(clock.elapsed());
        }
        report.notes << QStringLiteral("programs ended at %1 ms").arg(clock.elapsed());
        for (const QString& note : report.notes)
            std::cout << name << ": " << note.toStdString() << '\n';
        EXPECT_TRUE(report.problems.isEmpty()) << report.problems.join(QLatin1Char('\n')).toStdString();
        // The kills came while there was work: messages on their way.
        EXPECT_GT(report.mailsAccepted, 0);
    }
};

TEST_P(KillSoak, GatewayDuringData) { Run("GatewayDuringData"); }
TEST_P(KillSoak, RulesHostDuringItsPass) { Run("RulesHostDuringItsPass"); }
TEST_P(KillSoak, TransportDuringASendPass) { Run("TransportDuringASendPass"); }
TEST_P(KillSoak, TransportDuringInboundStores) { Run("TransportDuringInboundStores"); }
TEST_P(KillSoak, ModemDriverDuringSendsAndStores) { Run("ModemDriverDuringSendsAndStores"); }
TEST_P(KillSoak, RulesHostAndGatewayOnBothRoads) { Run("RulesHostAndGatewayOnBothRoads"); }

// One program per database, so that CTest runs the two side by side.
INSTANTIATE_TEST_SUITE_P(Db, KillSoak, ::testing::Values(TESSEL_SOAK_BACKEND),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });

} // namespace
} // namespace tessel::test
