#include "platform/home/folderchanges.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tessel::home {

namespace {

// One notice queue for the whole process: the number of queues a user may
// hold is small and shared with every other program.
struct Watches {
    QMutex mutex;
    int fd = -1;
    bool failed = false;
    struct Folder {
        int wd = -1;
        uint32_t mask = 0;      // the kinds asked for
        bool viaParent = false; // the folder did not exist: its parent is watched
        qint64 seen = 0;        // the watch's change number when it was added
    };
    QHash<QString, Folder> folders;
    // watch -> the number of its last change in a sequence that never
    // repeats, so a folder watched anew never gives a number seen before
    QHash<int, qint64> lastChange;
    qint64 sequence = 0;

    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        failed = false;
        folders.clear();
        lastChange.clear();
    }

    void drain()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return; // EAGAIN: nothing more
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    for (qint64& last : lastChange)
                        last = ++sequence;
                    continue;
                }
                if (const auto it = lastChange.find(event->wd); it != lastChange.end())
                    *it = ++sequence;
                if (event->mask & IN_IGNORED) {
                    // The folder went: asked again, it is watched anew.
                    lastChange.remove(event->wd);
                    folders.removeIf([wd = event->wd](const auto& entry) { return entry.value().wd == wd; });
                }
            }
        }
    }
};

thread_local int scopeDepth = 0;
thread_local bool drainedInScope = false;

// Set in a child made by fork(): the queue it shares with its parent is
// not its own (checked without a call into the kernel).
std::atomic<bool> forked{false};

Watches& watches()
{
    static Watches* const instance = [] {
        ::pthread_atfork(nullptr, nullptr, [] { forked.store(true, std::memory_order_relaxed); });
        return new Watches; // used until the process ends
    }();
    return *instance;
}

constexpr uint32_t kWatchFlags = IN_MASK_ADD | IN_ONLYDIR;
// What a parent is watched for while the folder does not exist yet.
constexpr uint32_t kParentMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// Adds the folder's watch, or, while the folder does not exist, its
// parent's: a file in it can only come after the folder is made there.
// Returns false when neither can be watched.
bool addWatch(Watches& w, const QString& folder, uint32_t mask)
{
    Watches::Folder entry;
    entry.wd = ::inotify_add_watch(w.fd, QFile::encodeName(folder).constData(), mask | kWatchFlags);
    if (entry.wd < 0 && errno == ENOENT && folder != u"/") {
        entry.wd = ::inotify_add_watch(w.fd, QFile::encodeName(folderOf(folder)).constData(),
                                       kParentMask | kWatchFlags);
        entry.viaParent = true;
    }
    if (entry.wd < 0)
        return false;
    // A kind newly watched may have changed unseen until now.
    w.lastChange[entry.wd] = ++w.sequence;
    entry.seen = w.lastChange[entry.wd];
    entry.mask = mask;
    w.folders.insert(folder, entry);
    return true;
}

} // namespace

FolderChangeScope::FolderChangeScope()
{
    if (scopeDepth++ == 0)
        drainedInScope = false;
}

FolderChangeScope::~FolderChangeScope() { --scopeDepth; }

QString folderOf(const QString& filePath)
{
    const qsizetype slash = filePath.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : filePath.left(slash);
}

qint64 folderChanges(const QString& folder, uint32_t mask)
{
    Watches& w = watches();
    QMutexLocker lock(&w.mutex);
    if (forked.exchange(false, std::memory_order_relaxed))
        w.reset();
    if (w.failed)
        return -1;
    if (w.fd < 0) {
        w.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (w.fd < 0) {
            w.failed = true;
            return -1;
        }
    }
    if (scopeDepth == 0 || !drainedInScope) {
        w.drain();
        drainedInScope = scopeDepth > 0;
    }
    auto it = w.folders.constFind(folder);
    // A folder watched through its parent is tried again once the parent
    // changed: it may exist now.
    const bool again = it == w.folders.constEnd() || (it->mask & mask) != mask
                       || (it->viaParent && w.lastChange.value(it->wd) != it->seen);
    if (again) {
        if (!addWatch(w, folder, mask | (it != w.folders.constEnd() ? it->mask : 0)))
            return -1;
        it = w.folders.constFind(folder);
    }
    return w.lastChange.value(it->wd);
}

} // namespace tessel::home
