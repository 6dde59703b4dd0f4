/*
 * Lets a connection sleep on a shared futex word until another one reports the write lock free.
 * forDatabase maps a small file named by a hash of the database's path, so processes using the
 * same database meet at the same word. A waiter must read releases before it tries the lock, and
 * pass that number to waitForRelease: a release in between then ends the wait at once.
 */
#include "platform/data/writeturn.h"

#include "platform/home/installhome.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessel::writeturn {

struct Turn {
    std::atomic<uint32_t> released; // the futex word
    std::atomic<uint32_t> sleepers;
};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the word is shared with other processes and waited on by the kernel");

namespace {

Turn* mapTurn(const QString& databasePath)
{
    // Resolves links and relative parts, so different spellings of a path share one word. It is
    // empty while the database does not exist.
    const QString canonical = QFileInfo(databasePath).canonicalFilePath();
    if (canonical.isEmpty())
        return nullptr;
    const QByteArray key =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QByteArray path = QFile::encodeName(home::runDir()) + "/sqlite-" + key + ".turn";
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    void* memory = MAP_FAILED;
    struct stat status {};
    // A new file reads as zeros: no release counted, no sleeper.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
        && (status.st_size >= off_t(sizeof(Turn)) || ::ftruncate(fd, sizeof(Turn)) == 0))
        memory = ::mmap(nullptr, sizeof(Turn), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return memory == MAP_FAILED ? nullptr : static_cast<Turn*>(memory);
}

} // namespace

Turn* forDatabase(const QString& path)
{
    // Kept for the process's life, like the files they stand for.
    static std::mutex mutex;
    static QHash<QString, Turn*> turns;
    const std::lock_guard lock(mutex);
    const auto it = turns.constFind(path);
    if (it != turns.cend())
        return *it;
    Turn* turn = mapTurn(path);
    // A failure is not stored, so a later call tries again, for example once the database file
    // exists.
    if (turn)
        turns.insert(path, turn);
    return turn;
}

uint32_t releases(const Turn& turn)
{
    return turn.released.load(std::memory_order_seq_cst);
}

void waitForRelease(Turn& turn, uint32_t seen, int microseconds)
{
    // 1500000 microseconds become 1 second and 500000000 nanoseconds.
    timespec timeout{microseconds / 1000000, long(microseconds % 1000000) * 1000};
    // Announced before the wait, while released raises its word before it reads this count: either
    // the releaser sees the sleeper and wakes it, or the kernel sees the changed word.
    turn.sleepers.fetch_add(1, std::memory_order_seq_cst);
    // Ends at once when a release came since SEEN (the word differs).
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&turn.released), FUTEX_WAIT, seen, &timeout, nullptr, 0);
    turn.sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

void released(Turn& turn)
{
    turn.released.fetch_add(1, std::memory_order_seq_cst);
    // Every sleeper looks: the one that takes the lock first has it.
    if (turn.sleepers.load(std::memory_order_seq_cst) > 0)
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&turn.released), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace tessel::writeturn
