#include "carrow/postpacing.h"

namespace tessel::carrow {

void PostGate::Open()
{
    held_ = false;
    if (run_)
        run_->startMore();
}

bool PostGate::MoreToCome() const
{
    return run_ && run_->moreToCome();
}

void PostGate::GiveUpRest()
{
    givenUp_ = true;
    if (run_)
        run_->startMore();
}

PostPacing::PostPacing(size_t count, int inFlight, int timeoutMs, PostGate* gate)
    : count_(count), inFlight_(qMax(1, inFlight)), timeoutMs_(timeoutMs), ended_(count, false), gate_(gate)
{
    if (gate_)
        gate_->run_ = this;
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { onDeadline(); });
    clock_.start();
}

PostPacing::~PostPacing()
{
    if (gate_ && gate_->run_ == this)
        gate_->run_ = nullptr;
}

void PostPacing::RunAll()
{
    startMore();
    if (done_ < count_)
        loop_.exec();
    tellEnded();
}

bool PostPacing::End(size_t index)
{
    if (ended_[index])
        return false;
    --open_;
    markEnded(index);
    // With a gate, its owner hears of each end before the next request
    // leaves, so that it can hold that one back.
    if (!gate_ || !tell_)
        startMore();
    return true;
}

void PostPacing::markEnded(size_t index)
{
    ended_[index] = true;
    ++done_;
    if (tell_) {
        untold_.push_back(index);
        // The last end is told by RunAll once its loop is over.
        if (!tellQueued_ && done_ < count_) {
            tellQueued_ = true;
            QMetaObject::invokeMethod(
                this, [this] {
                    tellQueued_ = false;
                    tellEnded();
                    if (gate_)
                        startMore();
                },
                Qt::QueuedConnection);
        }
    }
    if (done_ == count_) {
        deadline_.stop();
        loop_.quit();
    }
}

void PostPacing::startMore()
{
    const auto mayStartNext = [this] {
        return open_ < inFlight_ && next_ < count_ && !(gate_ && (gate_->held_ || gate_->givenUp_));
    };
    while (mayStartNext()) {
        if (gate_ && gate_->mayStart_) {
            if (!gate_->mayStart_()) {
                gate_->givenUp_ = true;
                break;
            }
            // The check may have run the event loop, and requests with it.
            if (!mayStartNext())
                continue;
        }
        const size_t index = next_++;
        ++open_;
        deadlines_.push_back({clock_.elapsed() + timeoutMs_, index});
        if (!deadline_.isActive())
            armDeadline();
        Start(index);
    }
    if (gate_ && gate_->givenUp_)
        while (next_ < count_) {
            const size_t index = next_++;
            NotSent(index);
            markEnded(index);
        }
}

void PostPacing::armDeadline()
{
    while (!deadlines_.empty() && ended_[deadlines_.front().index])
        deadlines_.pop_front();
    if (!deadlines_.empty())
        deadline_.start(int(qMax<qint64>(0, deadlines_.front().at - clock_.elapsed())));
}

void PostPacing::onDeadline()
{
    const qint64 now = clock_.elapsed();
    while (!deadlines_.empty() && deadlines_.front().at <= now) {
        const size_t index = deadlines_.front().index;
        deadlines_.pop_front();
        if (!ended_[index])
            Expire(index);
    }
    armDeadline();
}

// What is told may run the event loop, and more requests may end meanwhile:
// each is taken off the list before it is told.
void PostPacing::tellEnded()
{
    while (!untold_.empty()) {
        const size_t index = untold_.front();
        untold_.pop_front();
        tell_(index);
    }
}

} // namespace tessel::carrow
