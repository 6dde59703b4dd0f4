#include "platform/settings/filestamp.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace tessel::settings {

namespace {

constexpr qint64 kSettledNs = 1000000000;

// The stamps held on this thread: a pass looks at one or two files, so a
// short list, kept with its room between passes, serves better than a hash
// made and freed at every pass.
struct Held {
    bool active = false;
    std::vector<std::pair<QString, FileStamp>> stamps;
};
thread_local Held held;

std::optional<FileStamp> lookedAtStamp(const QString& path);

} // namespace

HeldStamps::HeldStamps()
{
    // An inner one leaves the stamps to the outer one.
    if (!held.active) {
        held.active = true;
        owner_ = true;
    }
}

HeldStamps::~HeldStamps()
{
    if (!owner_)
        return;
    held.stamps.clear();
    held.active = false;
}

void forgetHeldStamp(const QString& path)
{
    std::erase_if(held.stamps, [&path](const auto& entry) { return entry.first == path; });
}

std::optional<FileStamp> settledStamp(const QString& path)
{
    if (!held.active)
        return lookedAtStamp(path);
    for (const auto& [heldPath, stamp] : held.stamps)
        if (heldPath == path)
            return stamp;
    std::optional<FileStamp> stamp = lookedAtStamp(path);
    if (stamp)
        held.stamps.emplace_back(path, *stamp);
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
