#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace tessel {

// The one-host-per-installation lock (run/arbiter.lock): two hosts would
// handle the same items.
inline const QString kArbiterLockName = QStringLiteral("arbiter");

// Null when another live process holds it after waiting up to `waitMs`, or
// when it cannot be taken; HOLDER then receives that process (0 if unknown).
std::unique_ptr<QLockFile> TakeInstanceLock(int waitMs, qint64* holder = nullptr);

} // namespace tessel
