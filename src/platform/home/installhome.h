#pragma once

#include <QString>
#include <QStringList>

// Where an installation keeps its files: TESSEL_HOME, or
// ~/.local/share/tesselserver when it is not set.
namespace tessel::home {

QString root();
QString registryDir();  // the settings store (machine hive)
QString databasePath(); // the default SQLite database
QString logPath();      // the log file
QString queueDir();     // the file queues
QString runDir();       // sockets, lock and pid files

// Files this process creates from now on are owner-only (0600, folders
// 0700), whoever creates them: the database with its WAL and shared-memory
// files, the log, queue files. Programs call it first thing.
void restrictNewFiles();

// Makes sure the home and its folders can be trusted before they are used:
// each is created 0700 when missing; one that exists must be a real folder
// (no symbolic link), owned by this user, and writable by no group or other.
// Each problem found, as a line for the log; empty when all is well.
QStringList prepareFolders();

// Why a file of the installation (a settings file) cannot be trusted: it
// belongs to another user or may be written by group or others. Empty when
// it can, or does not exist.
QString unsafeFile(const QString& path);

// Opens (creating it 0600 when missing) a file of the installation to
// append to, without following a symbolic link; -1 with the reason in error,
// also when the file belongs to another user.
int openForAppend(const QString& path, QString& error);

} // namespace tessel::home
