#pragma once

#include <QString>

// Where an installation keeps its files: TESSEL_HOME, or
// ~/.local/share/tesselserver when it is not set.
namespace tessel::home {

QString root();
QString registryDir();  // the settings store (machine hive)
QString databasePath(); // the default SQLite database
QString logPath();      // the log file
QString queueDir();     // the file queues
QString runDir();       // sockets, lock and pid files

} // namespace tessel::home
