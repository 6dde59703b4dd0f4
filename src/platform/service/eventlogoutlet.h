#pragma once

#include "platform/rpc/noticeoutlet.h"

#include <QString>
#include <memory>

namespace tessel::logging {
class LogFile;
}

namespace tessel::service {

// A service object's EventLog events to its client (the Router), raised
// without waiting: a client that stops reading never stalls the service.
// Lines the client is not sent, because it is behind or gone, go to the
// installation's log file instead, so that the file still gets every line;
// once the client has caught up it is told, once per burst, how many lines
// it missed.
class EventLogOutlet {
public:
    // SOURCE is the Source of the line that reports a burst.
    EventLogOutlet(rpc::ServerObject& owner, const QString& source,
                   rpc::NoticeOutlet::Limits limits = rpc::NoticeOutlet::Limits{});
    ~EventLogOutlet();
    EventLogOutlet(const EventLogOutlet&) = delete;
    EventLogOutlet& operator=(const EventLogOutlet&) = delete;

    // True when the line went to the client.
    bool Raise(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message);

    static QString MissedLinesText(qint64 missed, const QString& logFile);

private:
    void WriteToFile(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message);
    void ReportBurst(qint64 missed);

    QString source_;
    QString logFile_;
    std::unique_ptr<logging::LogFile> file_; // opened at the first line that needs it
    rpc::NoticeOutlet notices_;
};

} // namespace tessel::service
