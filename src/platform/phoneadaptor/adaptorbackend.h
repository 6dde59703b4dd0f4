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

// The process's back-end: the one set last, or a simulated phone made on
// first use (there are no maker's adaptors on this platform).
std::shared_ptr<AdaptorBackend> defaultBackend();
// Adaptor objects made earlier keep the back-end they came from.
void setDefaultBackend(std::shared_ptr<AdaptorBackend> backend);

} // namespace tessel::phoneadaptor
