#pragma once

#include "platform/phoneadaptor/adaptorbackend.h"
#include "platform/phoneadaptor/phonelibrarysettings.h"

#include <QThread>
#include <functional>
#include <memory>

#include <gammu.h>

namespace tessel::phoneadaptor {

namespace gammu {
class GammuPhone;
}

// The adaptors over a phone that libGammu drives. The library's calls run
// on a thread of the back-end's own; an adaptor call waits for its answer
// in a nested event loop, so that the caller's thread keeps serving its
// events meanwhile, for at most the settings' call time-out (then it fails
// as a communications fault).
class GammuBackend : public AdaptorBackend, public std::enable_shared_from_this<GammuBackend> {
public:
    static std::shared_ptr<GammuBackend> create(const PhoneLibrarySettings& settings);
    ~GammuBackend() override;

    std::unique_ptr<SmsAdaptor> CreateSmsAdaptor() override;
    std::unique_ptr<PhoneInfoAdaptor> CreatePhoneInfoAdaptor() override;

    // What the library reports about the phone; an empty error when it answered.
    struct Description {
        QString error;
        bool busy = false; // another program of the installation holds the phone
        QString maker;
        QString model;
        QString imei;
        RefusedSetting refused = RefusedSetting::None;
    };
    Description describe();
    // The setting that the phone's last try to connect showed wrong; it
    // does not wait for the phone.
    RefusedSetting refusedSetting() const;

    // What becomes of work whose caller's time runs out.
    enum class Late {
        Drop,  // not started yet: it never runs; under way: it ends unwatched
        Await, // not started yet: it never runs; under way: waited for to its end
    };
    // Runs WORK on the phone's thread and waits for it. False when the time
    // ran out first (see Late).
    bool run(const std::function<void(gammu::GammuPhone&)>& work, Late late = Late::Drop);
    // Hands WORK to the phone's thread without waiting: it runs in its turn.
    void post(const std::function<void(gammu::GammuPhone&)>& work);
    gammu::GammuPhone& phone() { return *phone_; }

private:
    explicit GammuBackend(const PhoneLibrarySettings& settings);

    PhoneLibrarySettings settings_;
    QThread* thread_;
    gammu::GammuPhone* phone_;
};

} // namespace tessel::phoneadaptor
