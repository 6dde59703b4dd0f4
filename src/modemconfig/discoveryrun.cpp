/*
 * Runs the driver as a child process and turns the records on its standard output into signals.
 * start() launches it, readRecords() hands each complete line to handleRecord(), and
 * processEnded() or processError() leads to endRun(), which emits gone last. The flag active_
 * gates every signal except gone, and cancel() clears it before it stops the process. An object
 * serves one run: once a process has been made, start() does nothing.
 */
#include "modemconfig/discoveryrun.h"

#include "platform/rpc/classtable.h"

#include <QTimer>
#include <csignal>
#include <sys/prctl.h>

namespace tessel::modemconfig {

namespace {

const QString kDriverProgram = QStringLiteral("tessel-modemix");
// What a failure report keeps of the driver's standard error.
constexpr qsizetype kErrorTextLimit = 4096;

} // namespace

modemix::query::QueryChoices QueryChoicesFor(const DiscoveryChoices& choices)
{
    modemix::query::QueryChoices q;
    // Any mode other than 0 is sent as 1, so 5 becomes 1.
    q.CommsMode = qint16(choices.commsMode == 0 ? 0 : 1);
    q.DSRCheck = qint16(choices.dsrCheck ? 1 : 0);
    q.COMPortLogging = qint16(choices.comPortLogging ? 1 : 0);
    return q;
}

DiscoveryRun::DiscoveryRun(Options options, QObject* parent) : QObject(parent), options_(std::move(options))
{
    killTimer_ = new QTimer(this);
    killTimer_->setSingleShot(true);
    connect(killTimer_, &QTimer::timeout, this, [this] {
        if (process_ && process_->state() != QProcess::NotRunning)
            process_->kill();
    });
}

DiscoveryRun::~DiscoveryRun()
{
    if (process_ && process_->state() != QProcess::NotRunning) {
        // Without this, waiting below could call processEnded() on an object that is already being
        // destroyed.
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(1000);
    }
}

bool DiscoveryRun::isRunning() const { return process_ && process_->state() != QProcess::NotRunning; }

qint64 DiscoveryRun::processId() const { return isRunning() ? process_->processId() : 0; }

void DiscoveryRun::start(const DiscoveryChoices& choices)
{
    if (process_)
        return;
    active_ = true;
    const QString program = options_.program.isEmpty() ? rpc::findServerProgram(kDriverProgram) : options_.program;
    if (program.isEmpty()) {
        emit failed(false, QStringLiteral("The modem driver program %1 was not found").arg(kDriverProgram));
        endRun(false);
        return;
    }
    process_ = new QProcess(this);
    process_->setProgram(program);
    process_->setArguments(modemix::query::QueryArguments(QueryChoicesFor(choices)));
    // The driver finds end of file on its input instead of waiting for the parent's.
    process_->setStandardInputFile(QProcess::nullDevice());
    // A driver whose window has gone has nobody to report to.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(process_, &QProcess::readyReadStandardOutput, this, &DiscoveryRun::readRecords);
    connect(process_, &QProcess::readyReadStandardError, this, [this] {
        errorText_ += process_->readAllStandardError();
        // Keeps the end of the text, where the last messages before a failure stand.
        if (errorText_.size() > kErrorTextLimit)
            errorText_ = errorText_.right(kErrorTextLimit);
    });
    connect(process_, &QProcess::finished, this, &DiscoveryRun::processEnded);
    connect(process_, &QProcess::errorOccurred, this, &DiscoveryRun::processError);
    process_->start();
}

void DiscoveryRun::readRecords()
{
    // A line that has arrived only in part stays buffered until the rest comes.
    while (process_->canReadLine())
        handleRecord(modemix::query::DecodeRecord(process_->readLine()));
}

void DiscoveryRun::handleRecord(const QStringList& fields)
{
    using namespace modemix::query;
    // After cancel() the output is still read, but its records are dropped.
    if (!active_ || fields.isEmpty())
        return;
    const QString& kind = fields.first();
    // The message is the fifth field; a record with too few fields is ignored.
    if (kind == kLogRecord && fields.size() >= 5) {
        emit logLine(fields.at(4));
    } else if (kind == kDeviceRecord && fields.size() >= 6) {
        emit deviceFound(FoundDevice{fields.at(1), fields.at(2), fields.at(3), fields.at(4), fields.at(5)});
    } else if (kind == kDoneRecord && fields.size() >= 2) {
        // Only noted here: finished goes out from endRun(), when the process itself has ended.
        doneSeen_ = true;
        initialised_ = fields.at(1) == QLatin1String("1");
    }
}

void DiscoveryRun::processEnded(int exitCode, QProcess::ExitStatus status)
{
    // Output may still be buffered when the process ends; a last line without a line break is then
    // picked up by readAll().
    readRecords();
    const QByteArray rest = process_->readAll();
    if (!rest.isEmpty())
        handleRecord(modemix::query::DecodeRecord(rest));
    // The done record decides the outcome: once it was seen, a bad exit code or a crash afterwards
    // is not reported as a failure.
    if (active_ && !doneSeen_) {
        QString description = status == QProcess::CrashExit
                                  ? QStringLiteral("The modem driver ended abnormally during the query")
                                  : QStringLiteral("The modem driver ended with exit code %1 during the query").arg(exitCode);
        const QString detail = QString::fromUtf8(errorText_).trimmed();
        if (!detail.isEmpty())
            description += QStringLiteral(": ") + detail;
        emit failed(true, description);
    }
    endRun(doneSeen_);
}

void DiscoveryRun::processError(QProcess::ProcessError error)
{
    // Other errors arrive with the process's end.
    if (error != QProcess::FailedToStart)
        return;
    if (active_) {
        emit failed(false, QStringLiteral("The modem driver program %1 cannot be started: %2")
                        .arg(process_->program(), process_->errorString()));
    }
    // QProcess emits no finished signal for a program that failed to start, so the run is ended
    // here.
    endRun(false);
}

void DiscoveryRun::endRun(bool doneSeen)
{
    killTimer_->stop();
    if (active_ && doneSeen)
        emit finished(initialised_);
    active_ = false;
    emit gone();
    // Deferred, since this is reached from a signal of process_, which is a child of this object.
    if (deleteWhenGone_)
        deleteLater();
}

void DiscoveryRun::cancel()
{
    // Cleared even when no process runs, so nothing but gone can follow.
    active_ = false;
    if (!isRunning())
        return;
    process_->terminate();
    killTimer_->start(options_.killGraceMs);
}

void DiscoveryRun::release()
{
    cancel();
    // While the driver is still ending, the deletion is left to endRun().
    if (isRunning())
        deleteWhenGone_ = true;
    else
        deleteLater();
}

} // namespace tessel::modemconfig
