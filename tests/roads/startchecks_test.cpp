// The transport service and the rules host make the installation checks at
// start that the other programs make: in a home whose settings cannot be
// read, or whose folders others may write, they say why and end.
#include "platform/home/installhome.h"
#include "platform/rpc/classtable.h"
#include "platform/settings/settingsstore.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

struct Program {
    const char* name;
    QStringList arguments;
    const char* conclusion;
};

TEST(StartChecks, AnUnusableInstallationKeepsTheTransportServiceAndTheRulesHostFromStarting)
{
    const std::vector<std::pair<const char*, std::function<void()>>> faults = {
        {"an unparseable settings file",
         [] {
             QFile file(settings::hiveFilePath(settings::Hive::LocalMachine));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("half a hive, cut off by a full disk\n");
         }},
        {"a settings folder that others may write",
         [] { ASSERT_TRUE(QFile::setPermissions(home::registryDir(), QFileDevice::Permissions(0x7770))); }},
    };
    const QList<Program> programs = {
        {"tessel-linkwell", {}, "The transport service cannot start"},
        {"tessel-arbiter", {}, "The rules host cannot start"},
        {"tessel-arbiter", {QStringLiteral("--once")}, "The rules host cannot start"},
        {"tessel-arbiter", {QStringLiteral("--foreground")}, "The rules host cannot start"},
    };
    for (const Program& program : programs)
        for (const auto& [what, breakIt] : faults) {
            const std::string label = std::string(program.name) + " " +
                                      program.arguments.join(u' ').toStdString() + ": " + what;
            TempHome fresh;
            ASSERT_TRUE(QDir().mkpath(home::registryDir()));
            breakIt();
            QProcess process;
            process.start(binDir() + QLatin1Char('/') + QLatin1String(program.name), program.arguments);
            ASSERT_TRUE(process.waitForStarted()) << label;
            // Without the checks a server waits for its client, and the
            // foreground host runs until stopped.
            if (!process.waitForFinished(15000)) {
                process.kill();
                process.waitForFinished();
                ADD_FAILURE() << label << ": still running";
                continue;
            }
            EXPECT_EQ(process.exitCode(), 1) << label;
            const QString conclusion = QLatin1String(program.conclusion);
            EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(conclusion)) << label;
            QFile log(home::logPath());
            ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << label;
            EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(conclusion)) << label;
            EXPECT_FALSE(QFile::exists(rpc::serverSocketPath(QLatin1String(program.name)))) << label;
        }
}

} // namespace
} // namespace tessel::test
