// The transport service and the rules host make the installation checks at
// start that the other programs make: in a home whose settings cannot be
// read, or whose folders others may write, they say why and end.
#include "platform/home/installhome.h"
#include "support/startchecks.h"
#include "support/testenv.h"

#include <QDir>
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
    const QList<Program> programs = {
        {"tessel-linkwell", {}, "The transport service cannot start"},
        {"tessel-arbiter", {}, "The rules host cannot start"},
        {"tessel-arbiter", {QStringLiteral("--once")}, "The rules host cannot start"},
        {"tessel-arbiter", {QStringLiteral("--foreground")}, "The rules host cannot start"},
    };
    for (const Program& program : programs)
        for (const HomeFault& fault : UnusableHomeFaults()) {
            TempHome fresh;
            ASSERT_TRUE(QDir().mkpath(home::registryDir()));
            fault.breakHome();
            ExpectRefusedStart(QLatin1String(program.name), program.arguments, QLatin1String(program.conclusion),
                               std::string(program.name) + " " + program.arguments.join(u' ').toStdString() + ": " +
                                   fault.what);
        }
}

} // namespace
} // namespace tessel::test
