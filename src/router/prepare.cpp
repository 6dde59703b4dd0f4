#include "router/prepare.h"

#include "common/settings/reglib.h"
#include "platform/com/comerror.h"
#include "platform/data/schemascript.h"
#include "platform/home/installhome.h"
#include "platform/settings/settingsstore.h"
#include "router/routersettings.h"
#include "router/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace tessel::router {

QStringList PrepareStart()
{
    // Settings that others could have written are neither trusted nor
    // rewritten as this user's: nothing is prepared on them.
    if (QStringList problems = settings::unreadableHives(); !problems.isEmpty())
        return problems;
    QStringList problems;
    const RegLib reg;
    if (ReadSetting(QStringLiteral("Path"), QString()).isEmpty()
        && reg.WriteRegValue(RegHive::LocalMachine, RootKey(), QStringLiteral("Path"), RegValueType::String,
                             QCoreApplication::applicationDirPath()) != 0)
        problems << QStringLiteral("The setting Path cannot be written.");
    if (reg.WriteRegValue(RegHive::LocalMachine, RootKey(), QStringLiteral("Version"), RegValueType::String, VersionText()) != 0)
        problems << QStringLiteral("The setting Version cannot be written.");

    // The default database is the SQLite file; another ConMethod names a
    // server that the administrator creates.
    const QString conMethod = ReadSetting(QStringLiteral("Database"), QStringLiteral("ConMethod"), QStringLiteral("0"));
    // The file every program opens: the one the settings name, else the home's.
    QString dbPath = ReadSetting(QStringLiteral("Database"), QStringLiteral("ODBJETFile"), QString());
    if (dbPath.isEmpty())
        dbPath = home::databasePath();
    if (conMethod.trimmed() == QLatin1String("0") && !QFileInfo::exists(dbPath)) {
        QFile script(QStringLiteral(":/db/sqlite/create.sql"));
        if (!script.open(QIODevice::ReadOnly)) {
            problems << QStringLiteral("The database creation script is not in this program.");
        } else {
            try {
                QDir().mkpath(QFileInfo(dbPath).absolutePath());
                createSQLiteDatabase(dbPath, QString::fromUtf8(script.readAll()));
                QFile::setPermissions(dbPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            } catch (const ComError& e) {
                problems << QStringLiteral("The database %1 cannot be created: %2").arg(dbPath, e.description());
            }
        }
    }

    // Not through a symbolic link planted in its place.
    const QString logPath = home::logPath();
    QString why;
    if (const int fd = home::openForAppend(logPath, why); fd >= 0)
        ::close(fd);
    else
        problems << QStringLiteral("The log file %1 cannot be created: %2").arg(logPath, why);
    return problems;
}

} // namespace tessel::router
