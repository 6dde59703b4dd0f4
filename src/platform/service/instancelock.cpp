#include "platform/service/instancelock.h"

#include "platform/com/comerror.h"
#include "platform/home/installhome.h"

#include <QDir>
#include <QFile>

namespace tessel::service {

namespace {

// The number the Router takes as "an earlier instance is still running".
constexpr qint32 kPreviousInstance = 7;

} // namespace

InstanceLock LockInstance(const QString& name, int waitMs)
{
    InstanceLock result;
    QDir().mkpath(home::runDir());
    QFile::setPermissions(home::runDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = home::runDir() + QLatin1Char('/') + name + QStringLiteral(".lock");
    auto lock = std::make_unique<QLockFile>(path);
    // Never stale by age: only a holder that is gone gives it up.
    lock->setStaleLockTime(0);
    if (lock->tryLock(waitMs)) {
        result.lock = std::move(lock);
        return result;
    }
    switch (lock->error()) {
    case QLockFile::LockFailedError:
        result.heldElsewhere = true;
        lock->getLockInfo(&result.holder, nullptr, nullptr);
        result.why = QStringLiteral("another process holds %1").arg(path);
        break;
    case QLockFile::PermissionError:
        result.why = QStringLiteral("%1 cannot be written").arg(path);
        break;
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        result.why = QStringLiteral("%1 cannot be made (is the disk full?)").arg(path);
        break;
    }
    return result;
}

void CheckInstanceLock(const QString& name, const QString& displayName, int waitMs)
{
    // Anything but another holder is left to the start, which reports it.
    if (LockInstance(name, waitMs).heldElsewhere)
        throw ComError(kPreviousInstance, displayName,
                       QStringLiteral("A previous instance of the %1 still holds its lock").arg(displayName));
}

} // namespace tessel::service
