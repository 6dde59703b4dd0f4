/*
 * Runs an external script that starts and stops a PostgreSQL cluster kept below a temporary
 * folder. start() opens that folder to other users, runs the script's start action and reads the
 * connection URI from the file left in the cluster folder. stop(), which the destructor also
 * calls, runs the stop action if a start was attempted. Both go through runScript(), which returns
 * false on failure and leaves the reason in its output argument.
 */
#include "pgcluster.h"

#include "benchfailure.h"

#include <QFile>
#include <QProcess>
#include <cstdio>

namespace tessel::bench {

namespace {

constexpr int kScriptTimeoutMs = 120 * 1000;

} // namespace

ThrowawayCluster::ThrowawayCluster() = default;

// This body runs before the members are destroyed, so the script can stop the server while parent_
// still holds its folder.
ThrowawayCluster::~ThrowawayCluster() { stop(); }

QString ThrowawayCluster::clusterDir() const { return parent_.filePath(QStringLiteral("pg")); }

bool ThrowawayCluster::runScript(const QString& action, QString& output) const
{
    QProcess script;
    // With stderr merged into stdout, the script's error text ends up in the output that the
    // callers put in their messages.
    script.setProcessChannelMode(QProcess::MergedChannels);
    // Commits reach the disk, as SQLite's do, so the two are compared like for like.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSEL_PG_FSYNC"), QStringLiteral("on"));
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral(TESSEL_PGCLUSTER_SCRIPT), {action, clusterDir()});
    if (!script.waitForStarted()) {
        output = QStringLiteral("cannot run %1: %2").arg(QStringLiteral(TESSEL_PGCLUSTER_SCRIPT), script.errorString());
        return false;
    }
    if (!script.waitForFinished(kScriptTimeoutMs)) {
        script.kill();
        // Reaps the killed script, so that QProcess is not destroyed while its process still runs.
        script.waitForFinished();
        output = QStringLiteral("pgcluster %1 did not finish within %2 seconds").arg(action).arg(kScriptTimeoutMs / 1000);
        return false;
    }
    output = QString::fromLocal8Bit(script.readAll()).trimmed();
    // The exit code means nothing after a crash, so the exit status is tested first.
    return script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

void ThrowawayCluster::start()
{
    if (!parent_.isValid())
        throw BenchFailure(QStringLiteral("cannot make a temporary folder for the PostgreSQL cluster: %1")
                               .arg(parent_.errorString()));
    // The server runs as the postgres user when we are root: it must be able
    // to reach the cluster folder inside our private temporary folder.
    QFile::setPermissions(parent_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QString output;
    running_ = true; // a half-started cluster is stopped too
    if (!runScript(QStringLiteral("start"), output))
        throw BenchFailure(QStringLiteral("cannot start the throwaway PostgreSQL cluster: ") + output);
    QFile uriFile(clusterDir() + QStringLiteral("/uri"));
    if (!uriFile.open(QIODevice::ReadOnly))
        throw BenchFailure(QStringLiteral("the PostgreSQL cluster started but left no URI in %1: %2")
                               .arg(uriFile.fileName(), uriFile.errorString()));
    uri_ = QString::fromUtf8(uriFile.readAll()).trimmed();
    if (uri_.isEmpty())
        throw BenchFailure(QStringLiteral("the PostgreSQL cluster's URI file %1 is empty").arg(uriFile.fileName()));
}

void ThrowawayCluster::stop()
{
    if (!running_)
        return;
    // Cleared before the script runs, so a second call, such as the destructor's after an explicit
    // stop(), does nothing even when this one fails.
    running_ = false;
    QString output;
    if (!runScript(QStringLiteral("stop"), output))
        std::fprintf(stderr, "bench-queue: cannot stop the throwaway PostgreSQL cluster in %s: %s\n",
                     qPrintable(clusterDir()), qPrintable(output));
}

} // namespace tessel::bench
