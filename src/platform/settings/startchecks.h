#pragma once

#include <QString>
#include <QStringList>

// What every program does before it uses its installation. Defaults in place
// of unreadable settings would open what the settings close (ports, accepted
// addresses), and files made in a home that others can write could be
// swapped under the program.
namespace tessel::settings {

// Makes the files this process creates owner-only, checks the home's folders
// and reads every installation hive. The problems found, one line each;
// empty when the program may start.
QStringList installationProblems();

// Says why the program does not start: each line, then CONCLUSION, as an
// entry of type 1 from SOURCE on standard error and in the installation's
// log file (opened without following a symbolic link).
void refuseToStart(const QString& source, const QStringList& problems, const QString& conclusion);

} // namespace tessel::settings
