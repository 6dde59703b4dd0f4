#pragma once

#include "platform/phoneadaptor/phoneinfoadaptor.h"
#include "platform/phoneadaptor/smsadaptor.h"

#include <memory>

namespace tessel::phoneadaptor {

// Makes the adaptor objects of one attached phone. Creation fails with
// ComError error::CannotCreateObject when the adaptors are not available.
class AdaptorBackend {
public:
    virtual ~AdaptorBackend() = default;

    virtual std::unique_ptr<SmsAdaptor> CreateSmsAdaptor() = 0;
    virtual std::unique_ptr<PhoneInfoAdaptor> CreatePhoneInfoAdaptor() = 0;
};

// The process's back-end: the one set last, or none. Nothing is chosen
// behind the caller's back: a phone that is not configured sends nothing.
std::shared_ptr<AdaptorBackend> defaultBackend();
// Adaptor objects made earlier keep the back-end they came from.
void setDefaultBackend(std::shared_ptr<AdaptorBackend> backend);

} // namespace tessel::phoneadaptor
