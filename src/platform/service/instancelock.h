#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace tessel::service {

// One running instance of a service per installation (run/NAME.lock): two
// would handle the same items or listen on the same ports. The lock goes
// with its process, so one left by a killed process is taken over.
struct InstanceLock {
    std::unique_ptr<QLockFile> lock; // null when not taken
    bool heldElsewhere = false;      // another live process holds it
    qint64 holder = 0;               // that process, when the lock file names it
    QString why;                     // when not taken: why, for the log
};

// Takes run/NAME.lock, waiting up to WAITMS for another process to let go.
InstanceLock LockInstance(const QString& name, int waitMs);

// Throws the error by which CheckPrevInstance tells its caller that an
// earlier instance of the service (DISPLAYNAME) still holds run/NAME.lock
// after WAITMS. The lock is not kept.
void CheckInstanceLock(const QString& name, const QString& displayName, int waitMs);

} // namespace tessel::service
