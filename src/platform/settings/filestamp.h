#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>
#include <time.h>

namespace tessel::settings {

// What a file was when it was read: a write through the store replaces the
// file (a new inode), and any other write changes its size or times.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& o) const;
};

// The file's stamp (exists false when there is no file), or nothing when it
// cannot be trusted yet: a file changed within the last second may change
// again within the same tick of the file system's clock and keep its times.
// Also nothing when the file cannot be looked at.
std::optional<FileStamp> settledStamp(const QString& path);

// While one lives on a thread, settledStamp gives each file the stamp it
// found at its first look within it, without looking again: a pass that
// reads the settings at every item sees them as they were at its start and
// costs one look at the file. A file not settled yet is looked at every time.
class HeldStamps {
public:
    HeldStamps();
    ~HeldStamps();
    HeldStamps(const HeldStamps&) = delete;
    HeldStamps& operator=(const HeldStamps&) = delete;

private:
    bool owner_ = false;
};

// Drops the stamp held for PATH, so that what this thread wrote to it is
// seen by its next read.
void forgetHeldStamp(const QString& path);

} // namespace tessel::settings
