#include "log/logwriter.h"

#include "common/data/datahandler.h"
#include "log/errortargets.h"
#include "platform/com/comerror.h"
#include "platform/data/sqldataaccess.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <syslog.h>
#include <utility>

namespace tessel::logging {

namespace {

QByteArray& syslogIdent()
{
    static QByteArray ident; // openlog keeps the pointer
    return ident;
}

int SyslogPriority(qint32 level)
{
    return level <= 1 ? LOG_CRIT : LOG_ERR;
}

QString StripCRLF(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

} // namespace

void LogWriter::SetSystemLogIdent(const QString& ident)
{
    syslogIdent() = ident.toLocal8Bit();
    ::openlog(syslogIdent().constData(), LOG_PID, LOG_DAEMON);
}

LogWriter::LogWriter(const LoggingSettings& settings, QObject* parent, std::chrono::milliseconds flushInterval,
                     std::chrono::milliseconds gatherInterval)
    : QObject(parent), settings_(settings), gatherInterval_(gatherInterval)
{
    if (settings_.Mail || settings_.Sms)
        errorTargets_ = new ErrorTargets(settings_, flushInterval, this);
    if (settings_.File)
        file_ = std::make_unique<LogFile>(settings_.LogFile);
    if (settings_.Console || file_) {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &LogWriter::WriteHeldLines);
            linesToTurnEnd_ = true;
        }
    }
    if (settings_.Database) {
        data_ = std::make_unique<DataHandler>();
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &LogWriter::OnTurnEnd);
            heldToTurnEnd_ = true;
            // Its time-out only ends a turn of the loop, whose end writes.
            gatherEnd_ = new QTimer(this);
            gatherEnd_->setSingleShot(true);
        }
    }
    if (settings_.SystemLog && syslogIdent().isEmpty() && QCoreApplication::instance())
        SetSystemLogIdent(QCoreApplication::applicationName());
}

LogWriter::~LogWriter()
{
    WriteHeldLines();
    WriteHeld();
}

QString LogWriter::WriteEntry(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message)
{
    const QString line = FormatLine(DateTime, Level, Source, Message);
    if (settings_.Console)
        consoleHeld_ += line.toUtf8() + '\n';
    if (file_)
        fileHeld_.append(line);
    if (!linesToTurnEnd_)
        WriteHeldLines();
    if (settings_.SystemLog && Level <= 3)
        ::syslog(SyslogPriority(Level), "%s", StripCRLF(Source + QLatin1Char(' ') + Message).toUtf8().constData());
    if (data_) {
        // Held for the turn's end however many (at once only where no event
        // loop ends turns): a write from here may run inside the caller's own batch.
        held_.append({DateTime, Level, Source, Message});
        if (!heldToTurnEnd_)
            WriteHeld();
    }
    if (errorTargets_)
        errorTargets_->Add(DateTime, Level, Source, Message);
    emit UpdateUI(DateTime, Level, Source, Message);
    return line;
}

void LogWriter::WriteHeldLines()
{
    if (!consoleHeld_.isEmpty()) {
        std::fwrite(consoleHeld_.constData(), 1, size_t(consoleHeld_.size()), stderr);
        std::fflush(stderr);
        consoleHeld_.clear();
    }
    if (!fileHeld_.isEmpty()) {
        // One append: the file adds the last line's end.
        file_->Append(fileHeld_.join(QLatin1Char('\n')));
        fileHeld_.clear();
    }
}

void LogWriter::OnTurnEnd()
{
    // Only the base loop's turn: a nested wait may run inside another call's batch.
    if (held_.isEmpty() || QThread::currentThread()->loopLevel() > 1)
        return;
    if (held_.size() < kHeldAtMost && sinceCommit_.isValid()) {
        const qint64 leftMs = qint64(gatherInterval_.count()) - sinceCommit_.elapsed();
        if (leftMs > 0) {
            if (!gatherEnd_->isActive())
                gatherEnd_->start(int(leftMs));
            return;
        }
    }
    WriteHeld();
}

void LogWriter::WriteHeld()
{
    if (writingHeld_)
        return;
    writingHeld_ = true;
    // A long turn or a nested wait may have held many: the write lock is not
    // held for long at a time.
    while (!held_.isEmpty()) {
        const qsizetype count = std::min<qsizetype>(held_.size(), kHeldAtMost);
        const QList<HeldEntry> entries = held_.first(count);
        held_.remove(0, count);
        WriteBatch(entries);
    }
    sinceCommit_.start();
    writingHeld_ = false;
}

void LogWriter::WriteBatch(const QList<HeldEntry>& entries)
{
    // The data layer reports its own failures through its EventLog, which is
    // not wired back here: a failed log write must not log again. The entries
    // of a failed batch went to the other targets already, and go nowhere twice.
    try {
        // An entry lost to a power cut costs nothing that matters, and the
        // next flushed commit of any program carries it: no wait for the disk.
        DataBatch batch(QString(), SqlDataAccessOptions{}, DataBatch::Writes::Immediate, DataBatch::Flush::Later);
        bool written = true;
        for (const HeldEntry& entry : entries)
            written = data_->WriteEventLog(entry.DateTime, QString::number(entry.Level), entry.Source, entry.Message)
                      && written;
        batch.Commit();
        if (written)
            databaseReported_ = false;
        else
            ReportOnce(databaseReported_, QStringLiteral("The database event log cannot be written; entries go to the "
                                                         "other log targets until it can."));
    } catch (const ComError& error) {
        ReportOnce(databaseReported_, QStringLiteral("The database event log cannot be written (%1); entries go to "
                                                     "the other log targets until it can.").arg(error.description()));
    }
}

} // namespace tessel::logging
