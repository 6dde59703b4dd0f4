/*
 * Breaks the current installation home in known ways and checks that a program started in it
 * refuses to run. A test applies one fault with breakHome and then calls ExpectRefusedStart, whose
 * child process inherits the environment and with it the TESSEL_HOME a test has set.
 */
#include "support/startchecks.h"

#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "platform/settings/settingsstore.h"
#include "support/testenv.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace tessel::test {

const std::vector<HomeFault>& UnusableHomeFaults()
{
    // Qt's permission flags use one hex digit each for owner, user, group and other, so 0x7770
    // lets the group write. The paths are looked up when a fault is applied, not when this list is
    // built.
    static const std::vector<HomeFault> faults = {
        {"an unparseable settings file",
         [] {
             QFile file(settings::hiveFilePath(settings::Hive::LocalMachine));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("half a hive, cut off by a full disk\n");
         }},
        {"a settings folder that others may write",
         [] { ASSERT_TRUE(QFile::setPermissions(home::registryDir(), QFileDevice::Permissions(0x7770))); }},
    };
    return faults;
}

void ExpectRefusedStart(const QString& program, const QStringList& arguments, const QString& conclusion,
                        const std::string& label)
{
    QProcess process;
    process.start(binDir() + QLatin1Char('/') + program, arguments);
    ASSERT_TRUE(process.waitForStarted()) << label;
    // Without the checks a server waits for its client, and a foreground
    // program runs until stopped.
    if (!process.waitForFinished(15000)) {
        // The exit code and output of a killed process prove nothing, so the function returns once
        // it has ended.
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << label << ": still running";
        return;
    }
    EXPECT_EQ(process.exitCode(), 1) << label;
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(conclusion)) << label;
    QFile log(home::logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << label;
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(conclusion)) << label;
    EXPECT_FALSE(QFile::exists(rpc::serverSocketPath(program))) << label;
}

} // namespace tessel::test
