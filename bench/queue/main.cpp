// The outbound queue path of the services, timed on SQLite and on PostgreSQL
// in one run, in batches as the services take their work: the rules host
// stores a batch (one commit whose writes go ahead of their answers, a scope
// per message, each recipient's item and its transaction-log entry as one
// group of writes), the transport scans a page,
// claims the batch (one call, one commit) and records the outcomes (one group
// of calls, one commit: the log entry's status, the item removed). Through
// DataHandler on the empty connection text. The two databases take turns in
// slices so that a slow spell of the machine falls on both alike. Prints the
// steps' time per item, items per second and this process's CPU per item for
// each, the CPU of PostgreSQL's server process for the connection when it
// runs here and, last, how many times faster SQLite is.
//
//   bench-queue [ITEMS] [--batch N] [--recipients N] [--postgres URI]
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

constexpr int kDefaultItems = 10000;
// The transport's carrier batch.
constexpr int kDefaultBatch = 100;
// Recipients per message: one message per SMS, the rules host's worst case.
constexpr int kDefaultRecipients = 1;
constexpr int kSlices = 20;
// Targets, printed with the figures and not enforced.
constexpr int kTargetSQLiteItemsPerSecond = 2000;
constexpr double kTargetMaxRatio = 2.0;

struct Options {
    int items = kDefaultItems;
    int batch = kDefaultBatch;
    int recipients = kDefaultRecipients;
    QString postgresUri;
};

// A count option given as a whole number from 1 to 500, when it is given.
bool readCount(const QCommandLineParser& parser, const QCommandLineOption& option, const char* what, int& value)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    value = parser.value(option).toInt(&ok);
    if (ok && value >= 1 && value <= 500)
        return true;
    std::fprintf(stderr, "bench-queue: %s must be a whole number from 1 to 500\n", what);
    return false;
}

double perSecond(int items, qint64 nanoseconds) { return nanoseconds > 0 ? items / (double(nanoseconds) / 1e9) : 0; }

void printSteps(QTextStream& out, const char* prefix, const CycleTimes& times)
{
    const int items = qMax(1, times.items);
    for (int s = 0; s < kStepCount; ++s)
        out << prefix << '_' << stepName(Step(s)) << "_us_per_item: "
            << QString::number(double(times.nanoseconds[s]) / 1000.0 / items, 'f', 1) << '\n';
    out << prefix << "_process_cpu_us_per_item: " << QString::number(double(times.cpuNanoseconds) / 1000.0 / items, 'f', 1)
        << '\n';
    if (!times.serverKnown)
        return;
    qint64 server = 0;
    for (int s = 0; s < kStepCount; ++s) {
        out << prefix << '_' << stepName(Step(s)) << "_server_cpu_us_per_item: "
            << QString::number(double(times.serverNanoseconds[s]) / 1000.0 / items, 'f', 1) << '\n';
        server += times.serverNanoseconds[s];
    }
    out << prefix << "_server_cpu_us_per_item: " << QString::number(double(server) / 1000.0 / items, 'f', 1) << '\n';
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
        QueueCycle onSQLite(*sqlite, options.batch, options.recipients);
        QueueCycle onPostgreSQL(*postgresql, options.batch, options.recipients);
        onSQLite.run(options.batch, false);
        onPostgreSQL.run(options.batch, false);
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

    const double sqliteRate = perSecond(sqliteTimes.items, sqliteTimes.total());
    const double postgresqlRate = perSecond(postgresqlTimes.items, postgresqlTimes.total());
    QTextStream out(stdout);
    out << "items: " << options.items << '\n';
    out << "batch: " << options.batch << '\n';
    out << "recipients_per_message: " << options.recipients << '\n';
    out << "measured: store (1 commit, writes sent ahead, a scope per message) + scan + claim (1 call, 1 commit) + settle (1 group of "
           "calls, 1 commit), per batch\n";
    out << "commits_per_item: " << QString::number(double(kCommitsPerBatch) / options.batch, 'f', 3) << '\n';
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
    parser.setApplicationDescription(QStringLiteral("Times the outbound queue path (store, scan, claim, settle in batches) on SQLite and "
                                                    "PostgreSQL."));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tessel::cli::VersionNumber()));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("items"),
                                 QStringLiteral("Timed items per database (default %1).").arg(kDefaultItems),
                                 QStringLiteral("[ITEMS]"));
    const QCommandLineOption postgresOption(
        QStringLiteral("postgres"),
        QStringLiteral("Use this cluster instead of a throwaway one; its user must be allowed to create databases."),
        QStringLiteral("URI"));
    parser.addOption(postgresOption);
    const QCommandLineOption batchOption(
        QStringLiteral("batch"), QStringLiteral("Items per commit (default %1, the transport's carrier batch).").arg(kDefaultBatch),
        QStringLiteral("N"));
    parser.addOption(batchOption);
    const QCommandLineOption recipientsOption(
        QStringLiteral("recipients"),
        QStringLiteral("Recipients per message the rules host stores (default %1).").arg(kDefaultRecipients),
        QStringLiteral("N"));
    parser.addOption(recipientsOption);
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
    if (!readCount(parser, batchOption, "the batch", options.batch)
        || !readCount(parser, recipientsOption, "the recipients per message", options.recipients))
        return 2;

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
