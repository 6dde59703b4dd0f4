#pragma once

#include <QString>

namespace tessel::router {

// The Router's single-instance lock: a lock file in the installation's run/
// folder, held for the life of the process (the kernel drops it when the
// process ends, however it ends).
class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Result { Acquired, AlreadyRunning, Failed };
    // WHY receives the reason of a failure.
    Result Acquire(QString* why);

    static QString LockPath();
    // The process that holds the lock, as it wrote itself in; 0 if unknown.
    static qint64 Holder();

private:
    int fd_ = -1;
};

} // namespace tessel::router
