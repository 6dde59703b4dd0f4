#include "platform/service/eventlogoutlet.h"

#include "platform/log/logfile.h"

#include <QCborArray>
#include <QDateTime>

namespace tessel::service {

namespace {

constexpr qint32 kBurstType = 4;

QString Now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

EventLogOutlet::EventLogOutlet(rpc::ServerObject& owner, const QString& source, rpc::NoticeOutlet::Limits limits)
    : source_(source), logFile_(logging::ConfiguredLogFile()),
      notices_(owner, limits, [this](qint64 missed) { ReportBurst(missed); })
{
}

EventLogOutlet::~EventLogOutlet()
{
    // A burst the client never caught up with is still said, where its lines are.
    if (const qint64 missed = notices_.missed(); missed > 0)
        WriteToFile(Now(), kBurstType, source_, MissedLinesText(missed, logFile_));
}

QString EventLogOutlet::MissedLinesText(qint64 missed, const QString& logFile)
{
    return QStringLiteral("%1 log line(s) were not passed on while the client was not keeping up; the log file %2 "
                          "holds them")
        .arg(missed)
        .arg(logFile);
}

bool EventLogOutlet::Raise(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message)
{
    if (notices_.raise(QStringLiteral("EventLog"), QCborArray{DateTime, MessageType, Source, Message})
        == rpc::NoticeOutlet::Result::Sent)
        return true;
    WriteToFile(DateTime, MessageType, Source, Message);
    return false;
}

void EventLogOutlet::ReportBurst(qint64 missed)
{
    Raise(Now(), kBurstType, source_, MissedLinesText(missed, logFile_));
}

void EventLogOutlet::WriteToFile(const QString& DateTime, qint32 MessageType, const QString& Source,
                                 const QString& Message)
{
    // The file only: the Router keeps the other targets, and a service whose
    // client is behind must not wait on the database or the mail.
    if (!file_)
        file_ = std::make_unique<logging::LogFile>(logFile_);
    file_->Append(logging::FormatLine(DateTime, MessageType, Source, Message));
}

} // namespace tessel::service
