#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace tessel {

// The one-host-per-installation lock (run/arbiter.lock): two hosts would
// handle the same items.
inline const QString kArbiterLockName = QStringLiteral("arbiter");

// Null when another live process holds it after waiting up to `waitMs`, or
// when it cannot be taken.
std::unique_ptr<QLockFile> TakeInstanceLock(int waitMs);

} // namespace tessel
