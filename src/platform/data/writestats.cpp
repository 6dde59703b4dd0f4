/*
 * Keeps counters per thread in a file mapped as shared memory, so another process can read them
 * while they change. The first use maps the file, or settles on a null table that makes later adds
 * do nothing. A thread's first add claims and names a slot; its later adds go straight there. read
 * checks a file's size and magic number, then copies out the claimed slots.
 */
#include "platform/data/writestats.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessel::writestats {

namespace {

constexpr uint32_t kMagic = 0x54575331; // "TWS1"
// Slots are not given back when a thread ends, so this limits the threads counted over the
// process's whole life.
constexpr int kSlots = 16;

struct Slot {
    char thread[16];
    std::atomic<uint64_t> values[kCounters];
};

// The file's layout. A plug-in with its own copy of this code maps the same
// file: the slots are claimed through the file itself.
struct Table {
    uint32_t magic;
    std::atomic<uint32_t> slotsUsed;
    Slot entries[kSlots];
};

// An atomic built on a lock would keep that lock in one process's own memory, where it could not
// guard the shared file.
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the figures are shared with other processes");

Table* mapTable()
{
    const QByteArray folder = qgetenv("TESSEL_BENCH_DATA_STATS");
    if (folder.isEmpty())
        return nullptr;
    const QByteArray path = folder + '/' + QByteArray(program_invocation_short_name) + '-'
                            + QByteArray::number(qint64(::getpid())) + ".stats";
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    void* memory = MAP_FAILED;
    struct stat status {};
    // Growing the file fills it with zeros, so slotsUsed and the counters start at 0. A file
    // already large enough keeps its figures.
    if (::fstat(fd, &status) == 0 && (status.st_size >= off_t(sizeof(Table)) || ::ftruncate(fd, sizeof(Table)) == 0))
        memory = ::mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (memory == MAP_FAILED)
        return nullptr;
    auto* table = static_cast<Table*>(memory);
    table->magic = kMagic;
    return table;
}

Table* table()
{
    // A function-local static is initialised once even when threads race here, and a null result
    // is kept too.
    static Table* const shared = mapTable();
    return shared;
}

Slot* claimSlot(Table& shared)
{
    const uint32_t index = shared.slotsUsed.fetch_add(1);
    // slotsUsed goes on counting past kSlots, which is why read clamps it.
    if (index >= kSlots)
        return nullptr;
    Slot& slot = shared.entries[index];
    // A thread named like its program (a thread left unnamed) by its order.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // On Linux the main thread's id equals the process id.
    if (::syscall(SYS_gettid) == ::getpid())
        std::strcpy(slot.thread, "main");
    else if (std::strncmp(name, program_invocation_short_name, sizeof name - 1) == 0)
        std::snprintf(slot.thread, sizeof slot.thread, "thread%u", index);
    else
        std::memcpy(slot.thread, name, sizeof name);
    slot.thread[sizeof slot.thread - 1] = 0;
    return &slot;
}

} // namespace

bool enabled()
{
    return table() != nullptr;
}

void add(Counter counter, uint64_t amount)
{
    Table* shared = table();
    if (!shared)
        return;
    // Claimed once per thread. A null slot is remembered as well, and that thread's amounts are
    // dropped.
    thread_local Slot* const slot = claimSlot(*shared);
    if (slot)
        slot->values[counter].fetch_add(amount, std::memory_order_relaxed);
}

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QList<ThreadFigures> read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < qint64(sizeof(Table)))
        return {};
    const QByteArray bytes = file.read(sizeof(Table));
    if (bytes.size() != qsizetype(sizeof(Table)))
        return {};
    const auto* shared = reinterpret_cast<const Table*>(bytes.constData());
    if (shared->magic != kMagic)
        return {};
    QList<ThreadFigures> out;
    // Figures may still be moving in a running process, so the entries are not one consistent
    // moment.
    const uint32_t used = std::min<uint32_t>(shared->slotsUsed.load(std::memory_order_relaxed), kSlots);
    for (uint32_t s = 0; s < used; ++s) {
        ThreadFigures figures;
        figures.thread = QString::fromUtf8(shared->entries[s].thread, qstrnlen(shared->entries[s].thread, 16));
        for (int c = 0; c < kCounters; ++c)
            figures.values[c] = shared->entries[s].values[c].load(std::memory_order_relaxed);
        out.append(figures);
    }
    return out;
}

} // namespace tessel::writestats
