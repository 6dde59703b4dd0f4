#pragma once

#include "modemconfig/discoverylauncher.h"
#include "modemix/query/queryrecord.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

class QTimer;

namespace tessel::modemconfig {

// The driver's command line for the configuration window's choices: all three
// are tried, none is read from the store.
modemix::query::QueryChoices QueryChoicesFor(const DiscoveryChoices& choices);

struct DiscoveryRunOptions {
    // The driver program; empty: tessel-modemix beside this program or in TESSEL_BIN_DIR.
    QString program;
    // How long a cancelled driver has to end after SIGTERM before SIGKILL.
    int killGraceMs = 1000;
};

// One run of the modem driver in query mode, in a process of its own
// (`tessel-modemix --query`): the trial choices go on its command line and
// are never stored, its reports arrive as signals while the window's event
// loop runs on, and cancelling ends that process from outside, so the driver
// is never shut down from inside its own start.
class DiscoveryRun : public QObject {
    Q_OBJECT
public:
    using Options = DiscoveryRunOptions;

    explicit DiscoveryRun(Options options = {}, QObject* parent = nullptr);
    ~DiscoveryRun() override;

    // Starts the driver; the outcome arrives as finished or failed.
    void start(const DiscoveryChoices& choices);
    bool isRunning() const;
    // The driver process, or 0 when none runs.
    qint64 processId() const;

    // Ends the run at once: no further signal but gone, the driver process
    // asked to end and killed after the grace period.
    void cancel();
    // Cancels a run still going and deletes this object once its driver
    // process has ended (at once when none runs). The owner lets go of it.
    void release();

signals:
    void logLine(const QString& message);
    void deviceFound(const FoundDevice& device);
    // The driver finished its run; initialised as its Init answered.
    void finished(bool initialised);
    // The driver program could not be started (driverStarted false), or it
    // ended without finishing the run.
    void failed(bool driverStarted, const QString& description);
    // The driver process has ended, whichever way (also after cancel).
    void gone();

private:
    void readRecords();
    void handleRecord(const QStringList& fields);
    void processEnded(int exitCode, QProcess::ExitStatus status);
    void processError(QProcess::ProcessError error);
    void endRun(bool doneSeen);

    Options options_;
    QProcess* process_ = nullptr;
    QTimer* killTimer_ = nullptr;
    bool active_ = false;  // signals still go out
    bool doneSeen_ = false;
    bool initialised_ = false;
    bool deleteWhenGone_ = false;
    QByteArray errorText_;
};

} // namespace tessel::modemconfig
