#include "log/logwriter.h"

#include "common/data/datahandler.h"
#include "log/errortargets.h"
#include "platform/com/comerror.h"

#include <QCoreApplication>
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

LogWriter::LogWriter(const LoggingSettings& settings, QObject* parent, std::chrono::milliseconds flushInterval)
    : QObject(parent), settings_(settings)
{
    if (settings_.Mail || settings_.Sms)
        errorTargets_ = new ErrorTargets(settings_, flushInterval, this);
    if (settings_.File)
        file_ = std::make_unique<LogFile>(settings_.LogFile);
    if (settings_.Database)
        data_ = std::make_unique<DataHandler>();
    if (settings_.SystemLog && syslogIdent().isEmpty() && QCoreApplication::instance())
        SetSystemLogIdent(QCoreApplication::applicationName());
}

LogWriter::~LogWriter() = default;

QString LogWriter::WriteEntry(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message)
{
    const QString line = FormatLine(DateTime, Level, Source, Message);
    const QByteArray bytes = line.toUtf8() + '\n';
    if (settings_.Console) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
    if (file_)
        file_->Append(line);
    if (settings_.SystemLog && Level <= 3)
        ::syslog(SyslogPriority(Level), "%s", StripCRLF(Source + QLatin1Char(' ') + Message).toUtf8().constData());
    if (data_)
        WriteDatabase(DateTime, Level, Source, Message);
    if (errorTargets_)
        errorTargets_->Add(DateTime, Level, Source, Message);
    emit UpdateUI(DateTime, Level, Source, Message);
    return line;
}

void LogWriter::WriteDatabase(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message)
{
    // The data layer reports its own failures through its EventLog, which is
    // not wired back here: a failed log write must not log again.
    try {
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
