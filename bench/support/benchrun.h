#pragma once
// What every benchmark prints and how it fails: one "name: value" line per
// figure, and the program's name before a failure's reason.

#include "platform/data/connectiontarget.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/data/schemascript.h"
#include "platform/home/installhome.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <exception>

namespace tessel::bench {

inline void Print(const char* name, double value)
{
    std::printf("%s: %.2f\n", name, value);
    std::fflush(stdout);
}

inline int Fail(const QString& why)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, qPrintable(why));
    return 1;
}

// Points TESSEL_HOME at HOME and creates the SQLite database there, with a
// connection "bench" for the run's own checks. Empty on success, else why not.
inline QString MakeSQLiteInstallation(const QTemporaryDir& home)
{
    if (!home.isValid())
        return QStringLiteral("no temporary installation home");
    qputenv("TESSEL_HOME", home.path().toLocal8Bit());
    try {
        createSQLiteDatabase(home::databasePath(), creationScript(ConnectionTarget::Kind::SQLite));
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(home::databasePath());
    if (!db.open())
        return QStringLiteral("the bench connection did not open: ") + db.lastError().text();
    return QString();
}

} // namespace tessel::bench
