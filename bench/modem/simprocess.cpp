/*
 * Runs the modem simulator as a child process, learns its terminal from the first line it prints,
 * and reads CPU times from /proc. A successful start has to come before the port name is used.
 */
#include "simprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <unistd.h>

SimProcess::~SimProcess()
{
    // Asks the child to end, kills it after three seconds, then waits again so that it is reaped.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(3000))
            process_->kill();
        process_->waitForFinished(3000);
    }
}

bool SimProcess::start(QString* why)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tessel-modemsim"));
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start(program, {});
    if (!process_->waitForStarted(5000)) {
        *why = QStringLiteral("%1 did not start: %2").arg(program, process_->errorString());
        return false;
    }
    // Data may arrive with only part of the line, so this waits until a whole line is there; each
    // wait has its own five seconds.
    while (!process_->canReadLine()) {
        if (!process_->waitForReadyRead(5000)) {
            *why = QStringLiteral("%1 did not name its terminal").arg(program);
            return false;
        }
    }
    portName_ = QString::fromLocal8Bit(process_->readLine()).trimmed();
    return !portName_.isEmpty();
}

double ProcessCpuMsOf(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The command name may hold blanks; the fields after it are plain.
    const QByteArray text = stat.readAll();
    // Counting starts after the last ')', so field 3 of the line gets index 0, and fields 14 and
    // 15 get 11 and 12.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble(); // utime, stime
    // At 100 ticks per second, 250 ticks are 2500 ms.
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

double SimProcess::cpuMs() const
{
    return process_ ? ProcessCpuMsOf(process_->processId()) : -1;
}
