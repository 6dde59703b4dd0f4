#include "arbiter/instancelock.h"

#include "platform/home/installhome.h"

#include <QDir>
#include <QFile>

namespace tessel {

std::unique_ptr<QLockFile> TakeInstanceLock(int waitMs)
{
    QDir().mkpath(home::runDir());
    QFile::setPermissions(home::runDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto lock = std::make_unique<QLockFile>(home::runDir() + QStringLiteral("/arbiter.lock"));
    // A lock left by a killed host is taken over (its process is gone).
    lock->setStaleLockTime(0);
    if (!lock->tryLock(waitMs))
        return nullptr;
    return lock;
}

} // namespace tessel
