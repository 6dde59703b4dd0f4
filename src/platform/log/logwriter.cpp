/*
 * Spreads one log entry over the targets that the settings switch on. The constructor prepares the
 * targets once; WriteEntry then serves standard error, the file, syslog, the database and the
 * error targets in that order and ends with a signal carrying the entry. A file or database write
 * that is refused is reported on standard error, and the targets after it still get the entry. The
 * syslog ident is shared by all writers of the process.
 */
#include "platform/log/logwriter.h"

#include "common/data/datahandler.h"
#include "platform/com/comerror.h"
#include "platform/log/errortargets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <syslog.h>

namespace tessel::logging {

namespace {

QByteArray& syslogIdent()
{
    static QByteArray ident; // openlog keeps the pointer
    return ident;
}

int SyslogPriority(qint32 level)
{
    // WriteEntry sends levels up to 3 here, so 0 and 1 become LOG_CRIT, 2 and 3 LOG_ERR.
    return level <= 1 ? LOG_CRIT : LOG_ERR;
}

QString StripCRLF(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

} // namespace

void ReportOnce(bool& reported, const QString& text)
{
    if (reported)
        return;
    reported = true;
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void LogWriter::SetSystemLogIdent(const QString& ident)
{
    // The text is stored first because openlog keeps the pointer to these bytes; a change of the
    // array needs another openlog.
    syslogIdent() = ident.toLocal8Bit();
    ::openlog(syslogIdent().constData(), LOG_PID, LOG_DAEMON);
}

LogWriter::LogWriter(const LoggingSettings& settings, QObject* parent, std::chrono::milliseconds flushInterval)
    : QObject(parent), settings_(settings)
{
    if (settings_.Mail || settings_.Sms)
        errorTargets_ = new ErrorTargets(settings_, flushInterval, this);
    if (settings_.File) {
        QDir().mkpath(QFileInfo(settings_.LogFile).absolutePath());
        file_.setFileName(settings_.LogFile);
        // A failed open leaves file_ closed, which is how WriteEntry knows to pass it over. On
        // success the mode is narrowed afterwards, which also covers a file that existed with a
        // wider one.
        if (file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        else
            ReportOnce(fileReported_, QStringLiteral("The log file %1 cannot be opened: %2. Entries are not written to it.")
                                          .arg(settings_.LogFile, file_.errorString()));
    }
    // WriteEntry tests this pointer, not the setting, so the database target exists from here on
    // or not at all.
    if (settings_.Database)
        data_ = std::make_unique<DataHandler>();
    // An ident set earlier by the program wins. Without an application object there is no name to
    // take.
    if (settings_.SystemLog && syslogIdent().isEmpty() && QCoreApplication::instance())
        SetSystemLogIdent(QCoreApplication::applicationName());
}

// Deleting the DataHandler held by data_ needs its complete type, which this file includes.
LogWriter::~LogWriter() = default;

QString LogWriter::FormatLine(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message)
{
    return StripCRLF(QStringLiteral("%1 (%2) %3 %4").arg(DateTime).arg(Level).arg(Source, Message));
}

QString LogWriter::WriteEntry(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message)
{
    const QString line = FormatLine(DateTime, Level, Source, Message);
    const QByteArray bytes = line.toUtf8() + '\n';
    if (settings_.Console) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
    if (file_.isOpen()) {
        // A short write counts as a failure too. The flag is not cleared later, so the file is
        // reported once in the writer's life.
        if (file_.write(bytes) != bytes.size() || !file_.flush())
            ReportOnce(fileReported_, QStringLiteral("Writing the log file %1 failed: %2.")
                                          .arg(settings_.LogFile, file_.errorString()));
    }
    // The text goes through "%s", so a percent sign in a message is not read as a format. Time and
    // level are left out: syslog stamps its own time and the priority stands for the level.
    if (settings_.SystemLog && Level <= 3)
        ::syslog(SyslogPriority(Level), "%s", StripCRLF(Source + QLatin1Char(' ') + Message).toUtf8().constData());
    if (data_)
        WriteDatabase(DateTime, Level, Source, Message);
    if (errorTargets_)
        errorTargets_->Add(DateTime, Level, Source, Message);
    // Directly connected slots run before this method returns, so the signal comes after the
    // targets have had the entry.
    emit UpdateUI(DateTime, Level, Source, Message);
    return line;
}

void LogWriter::WriteDatabase(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message)
{
    // The data layer reports its own failures through its EventLog, which is
    // not wired back here: a failed log write must not log again.
    try {
        // A success clears the flag, so a database that fails, recovers and fails again is
        // reported twice, once for each outage.
        if (data_->WriteEventLog(DateTime, QString::number(Level), Source, Message))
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
