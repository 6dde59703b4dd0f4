#pragma once

#include <QCborArray>
#include <QString>
#include <functional>
#include <memory>

namespace tessel::rpc {

class ServerObject;

// Raises events whose answer nobody uses (log lines and other notices) at an
// object's client without waiting for them. A client that falls behind never
// holds the object up, and never makes it hold more than a bounded backlog:
// past the limits a notice is not sent but counted, and once the client
// answers again with room to spare, the count of that burst is reported once.
// Use it on the object's thread, as a member of the object.
class NoticeOutlet {
public:
    struct Limits {
        // Notices sent and not yet answered.
        int maxOutstanding = 512;
        // Bytes queued on the link that the client has not read.
        qint64 maxUnsentBytes = 4 * 1024 * 1024;
        // A notice not answered by then no longer counts as outstanding.
        int answerTimeoutMs = 60000;
    };
    enum class Result {
        Sent,
        NoClient, // nobody to send to; not counted
        Missed,   // the client is behind; counted in the burst
    };
    // Gets how many notices a burst missed.
    using BurstEnded = std::function<void(qint64 missed)>;

    NoticeOutlet(ServerObject& owner, BurstEnded burstEnded);
    NoticeOutlet(ServerObject& owner, Limits limits, BurstEnded burstEnded);
    ~NoticeOutlet();
    NoticeOutlet(const NoticeOutlet&) = delete;
    NoticeOutlet& operator=(const NoticeOutlet&) = delete;

    Result raise(const QString& name, const QCborArray& args);

    // Notices missed since the last report.
    qint64 missed() const { return missed_; }

private:
    bool hasRoom(int outstandingLimit, qint64 bytesLimit) const;
    void settled(bool answered);

    ServerObject& owner_;
    Limits limits_;
    BurstEnded burstEnded_;
    int outstanding_ = 0;
    qint64 missed_ = 0;
    // Completions still queued in the link may outlive this outlet only if
    // the object outlives it; they check this first.
    std::shared_ptr<NoticeOutlet*> self_;
};

} // namespace tessel::rpc
