#include "carrow/postpacing.h"

namespace tessel::carrow {

PostPacing::PostPacing(size_t count, int inFlight, int timeoutMs)
    : count_(count), inFlight_(qMax(1, inFlight)), timeoutMs_(timeoutMs), ended_(count, false)
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { onDeadline(); });
    clock_.start();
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
    ended_[index] = true;
    --open_;
    ++done_;
    if (tell_) {
        untold_.push_back(index);
        if (!tellQueued_) {
            tellQueued_ = true;
            QMetaObject::invokeMethod(
                this, [this] {
                    tellQueued_ = false;
                    tellEnded();
                },
                Qt::QueuedConnection);
        }
    }
    startMore();
    if (done_ == count_) {
        deadline_.stop();
        loop_.quit();
    }
    return true;
}

void PostPacing::startMore()
{
    while (open_ < inFlight_ && next_ < count_) {
        const size_t index = next_++;
        ++open_;
        deadlines_.push_back({clock_.elapsed() + timeoutMs_, index});
        if (!deadline_.isActive())
            armDeadline();
        Start(index);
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
