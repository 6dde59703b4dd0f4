// The discovery log goes beside the installation's log file, wherever that is.
#include "common/settings/reglib.h"
#include "log/loggingsettings.h"
#include "modemconfig/discoverylauncher.h"
#include "support/testenv.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

void setLogFile(const QString& path)
{
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, logging::LoggingSettings::Key(), QStringLiteral("LogFile"),
                                     RegValueType::String, path),
              0);
}

TEST(DeviceLogPath, IsTheFolderOfTheLogFilesAbsolutePath)
{
    TempHome home;
    EXPECT_EQ(modemconfig::deviceLogPath(), home.filePath(QStringLiteral("GSMDevices.log")));

    setLogFile(QStringLiteral("/srv/gateway/logs/events.log"));
    EXPECT_EQ(modemconfig::deviceLogPath(), QStringLiteral("/srv/gateway/logs/GSMDevices.log"));

    // A bare file name has no folder of its own: it lies in the working folder.
    setLogFile(QStringLiteral("events.log"));
    EXPECT_EQ(modemconfig::deviceLogPath(), QDir::current().filePath(QStringLiteral("GSMDevices.log")));

    setLogFile(QStringLiteral("logs/../run.log"));
    EXPECT_EQ(modemconfig::deviceLogPath(), QDir::current().filePath(QStringLiteral("GSMDevices.log")));
}

} // namespace
} // namespace tessel::test
