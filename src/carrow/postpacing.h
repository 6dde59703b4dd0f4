#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

namespace tessel::carrow {

class PostPacing;

// Lets the owner of a run of posts hold back the requests not yet started,
// or give them up, from its `ended` callbacks or any event of the wait.
class PostGate {
public:
    // Requests not yet started wait until Open.
    void Hold() { held_ = true; }
    // Starts what waited.
    void Open();
    // The requests not yet started are not sent: each ends at once as not sent.
    void GiveUpRest();
    // Asked before each request starts: false gives up the rest.
    void CheckBeforeEach(std::function<bool()> mayStart) { mayStart_ = std::move(mayStart); }
    bool Held() const { return held_; }
    bool GivenUp() const { return givenUp_; }
    // Requests of the run not yet ended besides those already told.
    bool MoreToCome() const;

private:
    friend class PostPacing;
    PostPacing* run_ = nullptr;
    std::function<bool()> mayStart_;
    bool held_ = false;
    bool givenUp_ = false;
};

// What a run of posts does whatever carries them: at most inFlight requests
// open at once, started in order, each bounded by the time-out from its own
// start, and a nested event loop until every one has ended.
class PostPacing : public QObject {
protected:
    PostPacing(size_t count, int inFlight, int timeoutMs, PostGate* gate = nullptr);
    ~PostPacing() override;

    // `ended`, when given, is told of each request after it has ended, from
    // the wait's own loop rather than from inside a socket's handler, and
    // of every request before RunAll returns. With a gate, the next request
    // starts only after the end has been told.
    void TellEnded(std::function<void(size_t)> ended) { tell_ = std::move(ended); }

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
    // The request was given up before it started: its result says so.
    virtual void NotSent(size_t index) = 0;

private:
    friend class PostGate;
    bool moreToCome() const { return done_ < count_; }
    void startMore();
    // Marks the request ended and queues the telling of it.
    void markEnded(size_t index);
    void armDeadline();
    void onDeadline();
    void tellEnded();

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
    // Ended requests whose end is still to be told.
    std::function<void(size_t)> tell_;
    std::deque<size_t> untold_;
    bool tellQueued_ = false;
    PostGate* gate_ = nullptr;
    QElapsedTimer clock_;
    QTimer deadline_;
    QEventLoop loop_;
};

// The `ended` of a run whose results are kept in RESULTS: each request's
// index with its result. None when ENDED is none.
template <typename Result>
std::function<void(size_t)> TellEach(const std::function<void(size_t, const Result&)>& ended,
                                     const std::vector<Result>& results)
{
    if (!ended)
        return {};
    return [ended, &results](size_t index) { ended(index, results[index]); };
}

} // namespace tessel::carrow
