#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tessel::bench {

// A throwaway PostgreSQL cluster on 127.0.0.1, started and stopped by the
// test run's pgcluster script (which runs the server as the postgres user
// when we are root). Stopped again by the destructor.
class ThrowawayCluster {
public:
    ThrowawayCluster();
    ~ThrowawayCluster();
    ThrowawayCluster(const ThrowawayCluster&) = delete;
    ThrowawayCluster& operator=(const ThrowawayCluster&) = delete;

    // Starts the cluster; throws BenchFailure with the script's output when
    // it cannot.
    void start();
    // Stops it; a failure is reported on stderr, since it comes at the end.
    void stop();

    // postgresql://postgres@127.0.0.1:PORT/postgres
    QString adminUri() const { return uri_; }

private:
    QString clusterDir() const;
    bool runScript(const QString& action, QString& output) const;

    QTemporaryDir parent_;
    QString uri_;
    bool running_ = false;
};

} // namespace tessel::bench
