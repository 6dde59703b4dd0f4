#pragma once

#include <QCborArray>
#include <QString>
#include <functional>
#include <memory>

namespace tessel::rpc {

class ServerObject;

// Raises events whose answer nobody uses (log lines and other notices) at an
// object's client. The client handles them in order and answers none, so a
// notice costs neither side a wake-up for an answer. A client that falls
// behind never holds the object up, and never makes it hold more than a
// bounded backlog: past the bytes it has not read a notice is not sent but
// counted, and once the client has taken half of them, the count of that
// burst is reported once. Use it on the object's thread, as a member of the
// object.
class NoticeOutlet {
public:
    struct Limits {
        // Bytes queued on the link that the client has not read, past the
        // couple of hundred kilobytes the system's socket buffer holds.
        qint64 maxUnsentBytes = 128 * 1024;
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
    void unsentFell();

    ServerObject& owner_;
    Limits limits_;
    BurstEnded burstEnded_;
    qint64 missed_ = 0;
    // The link's call-back may outlive this outlet if the object outlives
    // it; it checks this first.
    std::shared_ptr<NoticeOutlet*> self_;
};

} // namespace tessel::rpc
