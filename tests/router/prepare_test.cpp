// Start-up preparation: the SQLite database made when it is missing is the
// one the database settings name, so that every program finds it.
#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "platform/home/installhome.h"
#include "router/prepare.h"
#include "support/testenv.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tessel;

namespace {

TEST(PrepareStart, MakesTheSqliteDatabaseTheSettingsName)
{
    for (const char* file : {"", "gateway.db", "data/gateway.db"}) {
        SCOPED_TRACE(file);
        test::TempHome home;
        const QString configured = *file ? home.filePath(QLatin1String(file)) : QString();
        if (*file) {
            ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Database"),
                                             QStringLiteral("ODBJETFile"), RegValueType::String, configured),
                      0);
        }
        EXPECT_EQ(router::PrepareStart(), QStringList());
        const QString made = *file ? configured : home::databasePath();
        EXPECT_TRUE(QFile::exists(made));
        EXPECT_EQ(QFile::exists(home::databasePath()), !*file) << "a database no program uses";
        // The programs' data layer opens it and finds the schema.
        EXPECT_TRUE(DataHandler().WriteConfItem(QStringLiteral("Router"), QStringLiteral("Probe"), QStringLiteral("1"), false));
    }
}

// A symbolic link put where the log file belongs is not followed to create
// a file of the link's choosing.
TEST(PrepareStart, DoesNotFollowALinkInThePlaceOfTheLogFile)
{
    test::TempHome home;
    const QString target = home.filePath(QStringLiteral("planted.txt"));
    ASSERT_TRUE(QFile::link(target, home::logPath()));
    const QStringList problems = router::PrepareStart();
    EXPECT_TRUE(problems.join(u' ').contains(QLatin1String("The log file"))) << problems.join(u' ').toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

} // namespace
