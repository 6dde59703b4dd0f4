#include "platform/data/sqlitefileplace.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>

namespace tessel {

namespace {

struct Looked {
    bool ok = false;
    bool mountRoot = false;
    bool mountKnown = false;
    quint64 mount = 0;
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

bool ListedAsMountPoint(const QByteArray& path)
{
    // The thread's own: a thread may have a mount namespace of its own.
    QFile table(QStringLiteral("/proc/thread-self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly)) {
        table.setFileName(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
    }
    // id parent major:minor root mount-point ...
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && Unescaped(fields[4]) == path)
            return true;
    }
    return false;
}

} // namespace

SQLiteFilePlace sqliteFilePlace(const QString& path)
{
    SQLiteFilePlace place;
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return place;
    const QByteArray encoded = QFile::encodeName(real);
    const Looked file = Look(encoded);
    const Looked folder = Look(QFile::encodeName(QFileInfo(real).path()));
    if (!file.ok)
        return place;
    place.path = real;
    place.mountRoot = file.mountRoot;
    place.mountIdsKnown = file.mountKnown && folder.ok && folder.mountKnown;
    place.fileMount = file.mount;
    place.folderMount = folder.mount;
    place.listedAsMountPoint = ListedAsMountPoint(encoded);
    return place;
}

QString sqliteMountRefusal(const SQLiteFilePlace& place, const QString& name)
{
    const bool mounted = place.mountRoot || (place.mountIdsKnown && place.fileMount != place.folderMount)
                         || place.listedAsMountPoint;
    if (!mounted)
        return {};
    const QString shown = place.path.isEmpty() || place.path == name ? name
                                                                      : QStringLiteral("%1 (%2)").arg(name, place.path);
    return QStringLiteral("%1 is a file mounted on its own (a bind mount of the file alone, as a container volume "
                          "of a single file gives): SQLite keeps its write-ahead log beside the name it is given, so "
                          "what is written through this name would be lost to the file's users under its other "
                          "name. Mount the folder that holds the database instead.")
        .arg(shown);
}

} // namespace tessel
