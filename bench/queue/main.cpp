// The outbound queue cycle of the transport service, timed on SQLite and on
// PostgreSQL in one run: write an item, scan the queue, set the item's
// status, write its transaction-log entry, remove it. One item per cycle,
// through DataHandler on the empty connection text, as the service runs it.
// The two databases take turns in slices so that a slow spell of the machine
// falls on both alike. Prints items per second for each and, last, how many
// times faster SQLite is.
//
//   bench-queue [ITEMS] [--postgres URI]
//
// Without --postgres a throwaway cluster (with fsync on, like for like with
// SQLite) is started and stopped again; with it, a database of our own is
// made in that cluster and dropped afterwards.
#include "benchdatabase.h"
#include "benchfailure.h"
#include "interrupt.h"
#include "pgcluster.h"
#include "queuecycle.h"
#include "platform/cli/programhelp.h"
#include "platform/data/sqldataaccess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <memory>

namespace {

using namespace tessel;
using namespace tessel::bench;

constexpr int kDefaultItems = 2000;
constexpr int kWarmUpCycles = 20;
constexpr int kSlices = 20;
// Targets, printed with the figures and not enforced.
constexpr int kTargetSQLiteItemsPerSecond = 500;
constexpr double kTargetMaxRatio = 3.0;

struct Options {
    int items = kDefaultItems;
    QString postgresUri;
};

double perSecond(int cycles, qint64 nanoseconds) { return nanoseconds > 0 ? cycles / (double(nanoseconds) / 1e9) : 0; }

void printSteps(QTextStream& out, const char* prefix, const CycleTimes& times)
{
    for (int s = 0; s < kStepCount; ++s)
        out << prefix << '_' << stepName(Step(s)) << "_us: "
            << QString::number(double(times.nanoseconds[s]) / 1000.0 / qMax(1, times.cycles), 'f', 1) << '\n';
}

int runBenchmark(const Options& options)
{
    ThrowawayCluster cluster;
    QString adminUri = options.postgresUri;
    if (adminUri.isEmpty()) {
        cluster.start();
        adminUri = cluster.adminUri();
    }
    const std::unique_ptr<BenchDatabase> sqlite = BenchDatabase::sqlite();
    const std::unique_ptr<BenchDatabase> postgresql = BenchDatabase::postgresql(adminUri);
    const QString sqliteDurability = sqlite->durability();
    const QString postgresqlDurability = postgresql->durability();

    CycleTimes sqliteTimes, postgresqlTimes;
    {
        QueueCycle onSQLite(*sqlite);
        QueueCycle onPostgreSQL(*postgresql);
        onSQLite.run(kWarmUpCycles, false);
        onPostgreSQL.run(kWarmUpCycles, false);
        for (int slice = 0; slice < kSlices; ++slice) {
            const int count = options.items * (slice + 1) / kSlices - options.items * slice / kSlices;
            onSQLite.run(count, true);
            onPostgreSQL.run(count, true);
        }
        onSQLite.verify();
        onPostgreSQL.verify();
        sqliteTimes = onSQLite.times();
        postgresqlTimes = onPostgreSQL.times();
    }
    SqlDataAccess::CloseCachedConnections();

    const double sqliteRate = perSecond(sqliteTimes.cycles, sqliteTimes.total());
    const double postgresqlRate = perSecond(postgresqlTimes.cycles, postgresqlTimes.total());
    QTextStream out(stdout);
    out << "items: " << options.items << '\n';
    out << "sqlite_durability: " << sqliteDurability << '\n';
    out << "postgresql_durability: " << postgresqlDurability << '\n';
    printSteps(out, "sqlite", sqliteTimes);
    printSteps(out, "postgresql", postgresqlTimes);
    out << "sqlite_items_per_s: " << qRound(sqliteRate) << '\n';
    out << "postgresql_items_per_s: " << qRound(postgresqlRate) << '\n';
    out << "target_sqlite_items_per_s: " << kTargetSQLiteItemsPerSecond << '\n';
    out << "target_max_sqlite_to_postgresql_ratio: " << QString::number(kTargetMaxRatio, 'f', 2) << '\n';
    out << "sqlite_to_postgresql_ratio: "
        << (postgresqlRate > 0 ? QString::number(sqliteRate / postgresqlRate, 'f', 2) : QStringLiteral("n/a")) << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the outbound queue cycle on SQLite and PostgreSQL."));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tessel::cli::VersionNumber()));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("items"),
                                 QStringLiteral("Timed cycles per database (default %1).").arg(kDefaultItems),
                                 QStringLiteral("[ITEMS]"));
    const QCommandLineOption postgresOption(
        QStringLiteral("postgres"),
        QStringLiteral("Use this cluster instead of a throwaway one; its user must be allowed to create databases."),
        QStringLiteral("URI"));
    parser.addOption(postgresOption);
    parser.process(app);

    Options options;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        std::fprintf(stderr, "bench-queue: at most one count of items\n");
        return 2;
    }
    if (!positional.isEmpty()) {
        bool ok = false;
        options.items = positional.first().toInt(&ok);
        if (!ok || options.items < 1) {
            std::fprintf(stderr, "bench-queue: the count of items must be a whole number of at least 1\n");
            return 2;
        }
    }
    options.postgresUri = parser.value(postgresOption);

    installInterruptHandler();
    try {
        return runBenchmark(options);
    } catch (const BenchFailure& e) {
        std::fprintf(stderr, "bench-queue: %s\n", e.what());
    } catch (const ComError& e) {
        std::fprintf(stderr, "bench-queue: %s\n", e.what());
    }
    return 1;
}
