/*
 * Gathers answers under one mutex and calls the wake function once per batch; taking the batch
 * arms it again.
 */
#include "modemix/engine/offeranswers.h"

#include <QMutexLocker>

namespace tessel::modemix {

void OfferAnswers::Post(quint64 offerId, bool safeStored)
{
    const QMutexLocker lock(&mutex_);
    if (!wake_)
        return;
    answers_.append({offerId, safeStored});
    if (!woken_) {
        woken_ = true;
        wake_();
    }
}

QList<std::pair<quint64, bool>> OfferAnswers::Take()
{
    const QMutexLocker lock(&mutex_);
    woken_ = false;
    return std::exchange(answers_, {});
}

void OfferAnswers::Detach()
{
    // Waits out a Post still inside wake_, so none runs once this returns.
    const QMutexLocker lock(&mutex_);
    wake_ = nullptr;
    answers_.clear();
}

} // namespace tessel::modemix
