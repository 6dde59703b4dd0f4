/*
 * Puts a layer between SQLite and its "unix" file system that counts sync requests by file name
 * and can make a number of them fail. Once install has registered it, openFile sets up each file
 * as a small header followed by the real layer's file, and the method table passes the other
 * operations on to that real file. The counts and the number of failures still due are shared by
 * the whole process under one mutex. Connections opened before install are not seen.
 */
#include "common/data/synccount.h"

#include <QFile>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessel::test::synccount {

namespace {

// Set once by install; while it is null, the layer is not in place and logSyncs answers -1.
sqlite3_vfs* real = nullptr;
// SQLite keeps the pointer it is given at registration, so this object must last as long as the
// process.
sqlite3_vfs counting{};
std::mutex mutex;
std::unordered_map<std::string, int> syncs;
int failing = 0;

// A file of the counting layer: its name, then the real layer's file.
struct CountingFile {
    // Must stay the first member: SQLite hands back a pointer to it, which is cast to the whole
    // structure.
    sqlite3_file base;
    const char* name; // SQLite keeps it valid until the file is closed
    // The real file starts right behind this header, in the same block of memory that SQLite
    // provides. With two 8-byte pointers here and a real size of 120, szOsFile asks for 136 bytes.
    sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

CountingFile* of(sqlite3_file* file) { return reinterpret_cast<CountingFile*>(file); }
sqlite3_file* inner(sqlite3_file* file) { return of(file)->inner(); }

int countSync(sqlite3_file* file, int flags)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // SQLite opens some temporary files without a name; their syncs are not counted, yet they
        // use up a pending failure.
        if (of(file)->name)
            ++syncs[of(file)->name];
        // After failSyncs(2) the next two requests end here and the third reaches the disk.
        if (failing > 0) {
            --failing;
            return SQLITE_IOERR_FSYNC;
        }
    }
    // Runs after the lock is released, so a slow flush does not hold up other threads.
    return inner(file)->pMethods->xSync(inner(file), flags);
}

int closeFile(sqlite3_file* file)
{
    // The real file is closed first, while its method table is still there to call through; a null
    // table then marks this file as not open.
    const int rc = inner(file)->pMethods->xClose(inner(file));
    file->pMethods = nullptr;
    return rc;
}

// Everything else goes to the real file as it is.
const sqlite3_io_methods methods = {
    3,
    closeFile,
    [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
        // The real layer must get its own file, not f, because it casts the pointer to its own
        // type.
        return inner(f)->pMethods->xRead(inner(f), buffer, amount, offset);
    },
    [](sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
        return inner(f)->pMethods->xWrite(inner(f), buffer, amount, offset);
    },
    [](sqlite3_file* f, sqlite3_int64 size) { return inner(f)->pMethods->xTruncate(inner(f), size); },
    countSync,
    [](sqlite3_file* f, sqlite3_int64* size) { return inner(f)->pMethods->xFileSize(inner(f), size); },
    [](sqlite3_file* f, int level) { return inner(f)->pMethods->xLock(inner(f), level); },
    [](sqlite3_file* f, int level) { return inner(f)->pMethods->xUnlock(inner(f), level); },
    [](sqlite3_file* f, int* out) { return inner(f)->pMethods->xCheckReservedLock(inner(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return inner(f)->pMethods->xFileControl(inner(f), op, arg); },
    [](sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); },
    [](sqlite3_file* f) { return inner(f)->pMethods->xDeviceCharacteristics(inner(f)); },
    [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        // Write-ahead logging shares its index between connections through these shared-memory
        // methods, so they have to reach the real layer.
        return inner(f)->pMethods->xShmMap(inner(f), region, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) { return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags); },
    [](sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); },
    [](sqlite3_file* f, int deleteFlag) { return inner(f)->pMethods->xShmUnmap(inner(f), deleteFlag); },
    [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
        return inner(f)->pMethods->xFetch(inner(f), offset, amount, out);
    },
    [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
        return inner(f)->pMethods->xUnfetch(inner(f), offset, page);
    },
};

int openFile(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    CountingFile* counted = of(file);
    // Only the pointer is kept, with no copy of the text.
    counted->name = name;
    const int rc = real->xOpen(real, name, counted->inner(), flags, outFlags);
    // A file the real layer could not open is never closed through this one.
    file->pMethods = counted->inner()->pMethods ? &methods : nullptr;
    return rc;
}

} // namespace

void install()
{
    const std::lock_guard<std::mutex> lock(mutex);
    // A second run would overwrite a structure that SQLite already has in its list, including its
    // pNext link.
    if (real)
        return;
    real = sqlite3_vfs_find("unix");
    // Copying first carries over fields that are not replaced below, such as mxPathname.
    counting = *real;
    counting.iVersion = 1; // no system-call overrides: they would reach the real layer's own
    counting.szOsFile = int(sizeof(CountingFile)) + real->szOsFile;
    counting.zName = "tessel-synccount";
    counting.pAppData = nullptr;
    counting.pNext = nullptr;
    counting.xOpen = openFile;
    // Each forwarding function passes real instead of the layer it was called with, since the real
    // functions may read their own fields, such as pAppData.
    counting.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) { return real->xDelete(real, name, syncDir); };
    counting.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
        return real->xAccess(real, name, flags, out);
    };
    counting.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
        return real->xFullPathname(real, name, size, out);
    };
    counting.xDlOpen = [](sqlite3_vfs*, const char* name) { return real->xDlOpen(real, name); };
    counting.xDlError = [](sqlite3_vfs*, int size, char* out) { real->xDlError(real, size, out); };
    counting.xDlSym = [](sqlite3_vfs*, void* handle, const char* symbol) { return real->xDlSym(real, handle, symbol); };
    counting.xDlClose = [](sqlite3_vfs*, void* handle) { real->xDlClose(real, handle); };
    counting.xRandomness = [](sqlite3_vfs*, int size, char* out) { return real->xRandomness(real, size, out); };
    counting.xSleep = [](sqlite3_vfs*, int us) { return real->xSleep(real, us); };
    counting.xCurrentTime = [](sqlite3_vfs*, double* out) { return real->xCurrentTime(real, out); };
    counting.xGetLastError = [](sqlite3_vfs*, int size, char* out) { return real->xGetLastError(real, size, out); };
    // The 1 makes this the default for connections that name no file system layer.
    sqlite3_vfs_register(&counting, 1);
}

void failSyncs(int count)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Replaces what was left of an earlier count, so 0 ends the failures.
    failing = count;
}

int logSyncs(const QString& databasePath)
{
    // One more than the longest path, for the closing zero.
    std::vector<char> full(size_t(real ? real->mxPathname : 0) + 1);
    if (!real || real->xFullPathname(real, QFile::encodeName(databasePath).constData(), int(full.size()), full.data())
                     != SQLITE_OK)
        return -1;
    const std::lock_guard<std::mutex> lock(mutex);
    // SQLite names the log after the full path of the database, so a relative "a.db" in /tmp is
    // looked up as "/tmp/a.db-wal".
    const auto it = syncs.find(std::string(full.data()) + "-wal");
    return it == syncs.end() ? 0 : it->second;
}

} // namespace tessel::test::synccount
