#include "platform/settings/filestamp.h"

#include <QFile>
#include <QHash>
#include <cerrno>
#include <sys/stat.h>

namespace tessel::settings {

namespace {

constexpr qint64 kSettledNs = 1000000000;

thread_local QHash<QString, FileStamp>* heldStamps = nullptr;

std::optional<FileStamp> lookedAtStamp(const QString& path);

} // namespace

HeldStamps::HeldStamps()
{
    // An inner one leaves the stamps to the outer one.
    if (!heldStamps) {
        heldStamps = new QHash<QString, FileStamp>;
        owner_ = true;
    }
}

HeldStamps::~HeldStamps()
{
    if (!owner_)
        return;
    delete heldStamps;
    heldStamps = nullptr;
}

void forgetHeldStamp(const QString& path)
{
    if (heldStamps)
        heldStamps->remove(path);
}

std::optional<FileStamp> settledStamp(const QString& path)
{
    if (!heldStamps)
        return lookedAtStamp(path);
    if (const auto held = heldStamps->constFind(path); held != heldStamps->constEnd())
        return *held;
    std::optional<FileStamp> stamp = lookedAtStamp(path);
    if (stamp)
        heldStamps->insert(path, *stamp);
    return stamp;
}

bool FileStamp::operator==(const FileStamp& o) const
{
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
}

namespace {

std::optional<FileStamp> lookedAtStamp(const QString& path)
{
    struct stat st {};
    FileStamp stamp;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? std::optional<FileStamp>(stamp) : std::nullopt;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto settled = [&now](const timespec& at) {
        return qint64(now.tv_sec - at.tv_sec) * 1000000000 + (now.tv_nsec - at.tv_nsec) > kSettledNs;
    };
    if (!settled(st.st_ctim) || !settled(st.st_mtim))
        return std::nullopt;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    return stamp;
}

} // namespace

} // namespace tessel::settings
