// bench-soak: the long form of the kill tests. Rounds on SQLite, each in a
// fresh installation run by the Router, which starts every service in its own
// process: even rounds send users' mail through the XML carrier to a loopback
// HTTP server, odd rounds run both roads through the modem simulator at once.
// In each round KILLS programs, the Router among them, are killed with
// SIGKILL at seeded times while the load runs. A killed Router is started
// again at once, as the service manager does, while its services still end;
// a killed service is started again by the Router. Then every message the
// system accepted must have arrived
// exactly once (repeats only among items a killed service left in flight),
// nothing may stay in flight or queued, no file-queue file may be left and
// the database must be whole.
//
//   bench-soak [ROUNDS [MAILS [SMS [KILLS [SEED]]]]]
//
// Defaults: 4 rounds, 1,000 mails a carrier round (a modem round takes a
// tenth: the modem sends about two a second), 400 SMS a modem round, 6 kills
// a round, seed 20261214. Prints each round's kills and figures, then
// "every-check-held: yes" or the problems, and ends with 1 on any problem.
#include "benchdatabase.h"
#include "platform/cli/programhelp.h"
#include "platform/home/installhome.h"
#include "roads/soakrun.h"

#include <QCoreApplication>
#include <QSqlDatabase>

#include <cstdio>
#include <random>

using namespace tessel;

namespace {

int argument(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::max(0, QString::fromLocal8Bit(argv[index]).toInt()) : fallback;
}

// KILLS kills at seeded times, a second or two apart, of the programs a
// road runs.
QList<soak::Kill> seededKills(soak::Road road, int kills, std::mt19937& draw)
{
    QList<soak::Program> programs{soak::Program::Router, soak::Program::Gateway, soak::Program::RulesHost,
                                  soak::Program::Transport};
    if (road == soak::Road::BothByModem)
        programs << soak::Program::ModemDriver;
    QList<soak::Kill> out;
    int at = 0;
    for (int k = 0; k < kills; ++k) {
        at += std::uniform_int_distribution<int>(300, 2000)(draw);
        soak::Kill kill;
        kill.program = programs[std::uniform_int_distribution<int>(0, int(programs.size()) - 1)(draw)];
        kill.trigger = soak::Kill::Trigger::Time;
        kill.ms = at;
        out << kill;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const int answered = tessel::cli::AnswerHelpOrVersion(
        argc, argv,
        {"bench-soak", "[ROUNDS [MAILS [SMS [KILLS [SEED]]]]]",
         "Runs both roads under the Router in ROUNDS throwaway installations (default 4) with MAILS mails (1000) and\n"
         "SMS SMS (400), killing KILLS programs a round (6) at times drawn from SEED (20261214), and prints\n"
         "every-check-held when every accepted message arrived once and the database is whole."});
    if (answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    const int rounds = argument(argc, argv, 1, 4);
    const int mails = argument(argc, argv, 2, 1000);
    const int sms = argument(argc, argv, 3, 400);
    const int kills = argument(argc, argv, 4, 6);
    const unsigned seed = unsigned(argument(argc, argv, 5, 20261214));
    std::mt19937 draw(seed);
    std::printf("database: sqlite; rounds %d, mails %d, sms %d, kills %d a round, seed %u\n", rounds, mails, sms,
                kills, seed);
    int problems = 0;
    int accepted = 0;
    int duplicates = 0;
    int inFlight = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto db = bench::BenchDatabase::sqlite();
        db->activate();
        soak::Plan plan;
        plan.road = round % 2 == 0 ? soak::Road::MailByCarrier : soak::Road::BothByModem;
        plan.underRouter = true;
        plan.mails = plan.road == soak::Road::MailByCarrier ? mails : std::max(1, mails / 10);
        plan.sms = plan.road == soak::Road::BothByModem ? sms : 0;
        plan.smsPerLot = 2;
        plan.longEvery = 5;
        plan.kills = seededKills(plan.road, kills, draw);
        plan.patienceMs = 600000;
        soak::Report report;
        {
            const QString name = QStringLiteral("soak%1").arg(round);
            {
                QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                connection.setDatabaseName(home::databasePath());
                connection.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
                if (!connection.open()) {
                    std::fprintf(stderr, "bench-soak: cannot open the database\n");
                    return 1;
                }
                soak::SoakRun run(connection, QStringLiteral(TESSEL_SOAK_SOURCE_DIR),
                                  QCoreApplication::applicationDirPath());
                report = run.run(plan);
                connection.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        std::printf("round %d (%s):\n", round,
                    plan.road == soak::Road::MailByCarrier ? "mail by the XML carrier" : "both roads by the modem");
        for (const QString& note : report.notes)
            std::printf("  %s\n", qPrintable(note));
        for (const QString& problem : report.problems)
            std::printf("  PROBLEM: %s\n", qPrintable(problem));
        std::fflush(stdout);
        problems += int(report.problems.size());
        accepted += report.mailsAccepted + report.smsStored;
        duplicates += report.mailDuplicates;
        inFlight += report.inFlightAtKills;
    }
    std::printf("messages accepted: %d; repeats %d, bounded by %d in flight at kills\n", accepted, duplicates,
                inFlight);
    std::printf("every-check-held: %s\n", problems == 0 ? "yes" : "no");
    return problems == 0 ? 0 : 1;
}
