#pragma once

#include <QString>
#include <QtGlobal>

namespace tessel {

// Where an SQLite database file lies, as far as a second name of it shows.
// SQLite keeps its write-ahead log and its shared memory beside the name it
// resolves: a file mounted on its own at another name (a bind mount of one
// file, as a container volume of a single file gives) has the same inode,
// one link, and a log of its own beside each name. What is written through
// one name is then lost to the users of the other. A file on a union file
// system that copies a file up at its first write (an overlay of the folder,
// as a container's layered folder gives) is written to as a copy of its own.
struct SQLiteFilePlace {
    QString path;             // the file's real path, as SQLite resolves it
    bool mountRoot = false;   // the kernel says the file is the root of a mount
    bool mountIdsKnown = false;
    quint64 fileMount = 0;    // the mount the file lies in
    quint64 folderMount = 0;  // and the one its folder lies in
    bool listedAsMountPoint = false; // the process's mount table names the path
    // The file systems of the file and of its folder, as statfs names them
    // (0: unknown), and their mounts' types in the mount table ("overlay",
    // "fuse.sshfs"; empty: unknown). The folder's alone when the file is not
    // there yet: it would be made there.
    quint64 fileSystem = 0;
    quint64 folderSystem = 0;
    QString fileMountType;
    QString folderMountType;
};

// What the kernel tells of the file at PATH (through symbolic links); an
// empty path when it is not there.
SQLiteFilePlace sqliteFilePlace(const QString& path);

// Why the file must not be opened (empty: it may): it is a mount point of
// its own, or it or its folder lies on a file system that may write to a
// copy of it. NAME is the file as the caller named it.
QString sqliteMountRefusal(const SQLiteFilePlace& place, const QString& name);

} // namespace tessel
