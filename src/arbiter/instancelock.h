#pragma once

#include <QLockFile>

#include <memory>

namespace tessel {

// The one-host-per-installation lock (run/arbiter.lock): two hosts would
// handle the same items. Null when another live process holds it after
// waiting up to `waitMs`.
std::unique_ptr<QLockFile> TakeInstanceLock(int waitMs);

} // namespace tessel
