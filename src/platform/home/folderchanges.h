#pragma once

#include <QString>
#include <cstdint>
#include <sys/inotify.h>

namespace tessel::home {

// A number that moves whenever the folder sees a change of the kinds in
// `mask` (inotify's IN_* bits) and never comes back to an earlier value, or
// -1 when the folder cannot be watched. A cache of something read from a file in the folder
// keeps the number from before the read and looks at the file again only
// when the number moved: one read of a notice queue instead of a lookup of
// the file's path on every call. A change made before the call is always
// counted (the kernel queues the notice before the write returns).
// Safe from any thread.
qint64 folderChanges(const QString& folder, uint32_t mask);

// The changes that remove or replace a file: of its folder's entries (writes
// to files are none of them).
constexpr uint32_t kFileEntryChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// Within one such scope on a thread, the notice queue is read once: one
// call to the database asks about the settings' folder and the database's,
// and a change made before the call began is seen by the first ask.
class FolderChangeScope {
public:
    FolderChangeScope();
    ~FolderChangeScope();
    FolderChangeScope(const FolderChangeScope&) = delete;
    FolderChangeScope& operator=(const FolderChangeScope&) = delete;
};

// The folder part of a file's path.
QString folderOf(const QString& filePath);

} // namespace tessel::home
