#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <deque>
#include <vector>

namespace tessel::carrow {

// What a run of posts does whatever carries them: at most inFlight requests
// open at once, started in order, each bounded by the time-out from its own
// start, and a nested event loop until every one has ended.
class PostPacing : public QObject {
protected:
    PostPacing(size_t count, int inFlight, int timeoutMs);

    // Starts requests and waits until all have ended.
    void RunAll();
    // The request has ended (its result is set): the next may start. False
    // when it had ended already.
    bool End(size_t index);
    bool Ended(size_t index) const { return ended_[index]; }
    int TimeoutMs() const { return timeoutMs_; }

    // Starts the request; it ends through End, now or later.
    virtual void Start(size_t index) = 0;
    // The request's time is up; it has not ended.
    virtual void Expire(size_t index) = 0;

private:
    void startMore();
    void armDeadline();
    void onDeadline();

    const size_t count_;
    const int inFlight_;
    const int timeoutMs_;
    std::vector<bool> ended_;
    int open_ = 0;
    size_t next_ = 0;
    size_t done_ = 0;
    // Requests start in order and share one time-out, so their deadlines
    // come in order too: one timer serves them all.
    struct Deadline {
        qint64 at; // on clock_
        size_t index;
    };
    std::deque<Deadline> deadlines_;
    QElapsedTimer clock_;
    QTimer deadline_;
    QEventLoop loop_;
};

} // namespace tessel::carrow
