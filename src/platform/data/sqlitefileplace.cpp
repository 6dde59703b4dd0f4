#include "platform/data/sqlitefileplace.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace tessel {

namespace {

struct Looked {
    bool ok = false;
    bool mountRoot = false;
    bool mountKnown = false;
    quint64 mount = 0;
    quint64 fileSystem = 0;
};

Looked Look(const QByteArray& path)
{
    struct statx st {};
    Looked looked;
    if (::statx(AT_FDCWD, path.constData(), 0, STATX_BASIC_STATS | STATX_MNT_ID, &st) != 0)
        return looked;
    looked.ok = true;
    looked.mountRoot = (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    looked.mountKnown = st.stx_mask & STATX_MNT_ID;
    looked.mount = st.stx_mnt_id;
    struct statfs fs {};
    if (::statfs(path.constData(), &fs) == 0)
        looked.fileSystem = quint64(quint32(fs.f_type)); // a 32-bit magic number, whatever the word's width
    return looked;
}

// The mount table escapes a space, tab, newline and backslash as \ooo.
QByteArray Unescaped(const QByteArray& field)
{
    QByteArray plain;
    plain.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        bool octal = false;
        const int code = field[i] == '\\' ? field.mid(i + 1, 3).toInt(&octal, 8) : 0;
        if (octal && i + 3 < field.size() && code > 0 && code < 256) {
            plain.append(char(code));
            i += 3;
        } else {
            plain.append(field[i]);
        }
    }
    return plain;
}

// The process's mount table, a line's fields each:
// id parent major:minor root mount-point options [optional...] - type source super-options
QList<QList<QByteArray>> MountTable()
{
    // The thread's own: a thread may have a mount namespace of its own.
    QFile table(QStringLiteral("/proc/thread-self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly)) {
        table.setFileName(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return {};
    }
    QList<QList<QByteArray>> lines;
    for (const QByteArray& line : table.readAll().split('\n'))
        lines.append(line.split(' '));
    return lines;
}

bool ListedAsMountPoint(const QList<QList<QByteArray>>& table, const QByteArray& path)
{
    return std::any_of(table.begin(), table.end(), [&](const QList<QByteArray>& fields) {
        return fields.size() > 4 && Unescaped(fields[4]) == path;
    });
}

QString MountType(const QList<QList<QByteArray>>& table, quint64 mount)
{
    const QByteArray id = QByteArray::number(mount);
    for (const QList<QByteArray>& fields : table) {
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
        if (fields.size() > 4 && fields[0] == id && separator > 0 && separator + 1 < fields.size())
            return QString::fromUtf8(Unescaped(fields[separator + 1]));
    }
    return {};
}

// The file systems that may write to a copy of a file: a union whose first
// write to a file of a lower layer copies it up into the upper one. FUSE
// serves many others, so a FUSE mount counts only as a union its mount
// table's type names.
constexpr quint64 kOverlayMagic = 0x794c7630;
constexpr quint64 kAufsMagic = 0x61756673;

QString CopyingUnion(quint64 fileSystem, const QString& mountType)
{
    if (fileSystem == kOverlayMagic || mountType == QLatin1String("overlay"))
        return QStringLiteral("an overlay file system");
    if (fileSystem == kAufsMagic || mountType == QLatin1String("aufs"))
        return QStringLiteral("an aufs union");
    for (const char* known : {"fuse.fuse-overlayfs", "fuse.unionfs", "fuse.unionfs-fuse"}) {
        if (mountType == QLatin1String(known))
            return QStringLiteral("a %1 union (FUSE)").arg(mountType.mid(5));
    }
    return {};
}

} // namespace

SQLiteFilePlace sqliteFilePlace(const QString& path)
{
    SQLiteFilePlace place;
    const QString real = QFileInfo(path).canonicalFilePath();
    // A file not there yet is made in its folder.
    const QString folderPath = real.isEmpty() ? QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath()
                                              : QFileInfo(real).path();
    const QList<QList<QByteArray>> table = MountTable();
    const Looked folder = folderPath.isEmpty() ? Looked() : Look(QFile::encodeName(folderPath));
    place.folderSystem = folder.fileSystem;
    if (folder.mountKnown)
        place.folderMountType = MountType(table, folder.mount);
    if (real.isEmpty())
        return place;
    const QByteArray encoded = QFile::encodeName(real);
    const Looked file = Look(encoded);
    if (!file.ok)
        return place;
    place.path = real;
    place.mountRoot = file.mountRoot;
    place.mountIdsKnown = file.mountKnown && folder.ok && folder.mountKnown;
    place.fileMount = file.mount;
    place.folderMount = folder.mount;
    place.listedAsMountPoint = ListedAsMountPoint(table, encoded);
    place.fileSystem = file.fileSystem;
    if (file.mountKnown)
        place.fileMountType = MountType(table, file.mount);
    return place;
}

QString sqliteMountRefusal(const SQLiteFilePlace& place, const QString& name)
{
    const bool mounted = place.mountRoot || (place.mountIdsKnown && place.fileMount != place.folderMount)
                         || place.listedAsMountPoint;
    const QString shown = place.path.isEmpty() || place.path == name ? name
                                                                      : QStringLiteral("%1 (%2)").arg(name, place.path);
    if (mounted)
        return QStringLiteral("%1 is a file mounted on its own (a bind mount of the file alone, as a container "
                              "volume of a single file gives): SQLite keeps its write-ahead log beside the name it "
                              "is given, so what is written through this name would be lost to the file's users "
                              "under its other name. Mount the folder that holds the database instead.")
            .arg(shown);
    // SQLite writes its log and its shared memory in the folder as well.
    QString where = CopyingUnion(place.fileSystem, place.fileMountType);
    if (!where.isEmpty())
        where = QStringLiteral("on ") + where;
    else if (const QString folder = CopyingUnion(place.folderSystem, place.folderMountType); !folder.isEmpty())
        where = QStringLiteral("in a folder on ") + folder;
    if (where.isEmpty())
        return {};
    return QStringLiteral("%1 lies %2, which writes a file of a lower layer to a copy of it in the upper layer "
                          "(as a container's layered folder does): this installation would work on a copy of its "
                          "own, unseen by the file's other users and blind to what they write, as a second active "
                          "gateway on the same work. Give it the folder that holds the database itself (a bind "
                          "mount of the folder, not an overlay of it).")
        .arg(shown, where);
}

} // namespace tessel
