#include "modemconfig/discoverylauncher.h"

#include "log/loggingsettings.h"

#include <QDir>
#include <QFileInfo>

namespace tessel::modemconfig {

QString deviceLogPath()
{
    // A relative LogFile is taken as the log writer takes it, from the
    // working folder, so the device log lands beside the real log.
    const QString logFile = logging::LoggingSettings::Read().LogFile;
    return QDir::cleanPath(QFileInfo(logFile).absolutePath() + QStringLiteral("/GSMDevices.log"));
}

} // namespace tessel::modemconfig
