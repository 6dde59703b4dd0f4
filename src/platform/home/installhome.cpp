#include "platform/home/installhome.h"

#include <QDir>

namespace tessel::home {

QString root()
{
    const QString fromEnv = qEnvironmentVariable("TESSEL_HOME");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);
    return QDir::homePath() + QStringLiteral("/.local/share/tesselserver");
}

QString registryDir() { return root() + QStringLiteral("/registry"); }
QString databasePath() { return root() + QStringLiteral("/TesselServer.db"); }
QString logPath() { return root() + QStringLiteral("/TesselServer.log"); }
QString queueDir() { return root() + QStringLiteral("/queue"); }
QString runDir() { return root() + QStringLiteral("/run"); }

} // namespace tessel::home
