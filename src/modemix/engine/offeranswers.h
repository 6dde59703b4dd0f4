#pragma once

#include <QList>
#include <QMutex>
#include <QtGlobal>
#include <functional>
#include <utility>

namespace tessel::modemix {

// Where the answers to an engine's offered messages wait for the engine's
// thread. Answers come from any thread, possibly after the engine has gone:
// once detached, they are dropped.
class OfferAnswers {
public:
    // WAKE runs (under the box's lock) when the first answer of a batch
    // arrives; it must only post to the engine's thread.
    explicit OfferAnswers(std::function<void()> wake) : wake_(std::move(wake)) {}

    void Post(quint64 offerId, bool safeStored);
    // The answers that arrived since the last call, oldest first.
    QList<std::pair<quint64, bool>> Take();
    void Detach();

private:
    QMutex mutex_;
    std::function<void()> wake_;
    QList<std::pair<quint64, bool>> answers_;
    bool woken_ = false;
};

} // namespace tessel::modemix
