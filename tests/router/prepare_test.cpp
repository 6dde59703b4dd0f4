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

// The preparation makes the database that the programs' data layer opens,
// read from ConMethod as they read it: "1" PostgreSQL, "2" refused (said as
// a problem), anything else the SQLite file, a value with blanks too.
TEST(PrepareStart, PreparesTheEngineTheProgramsOpenForEachConMethod)
{
    const struct Case {
        const char* conMethod;
        bool sqliteFile;
        const char* problem; // in the problems; none when empty
    } cases[] = {
        {"0", true, ""},      {"", true, ""},    {"7", true, ""},
        {" 1", true, ""},     {"1 ", true, ""},  {"1", false, "PostgreSQL database"},
        {"2", false, "ODBC"},
    };
    const QString key = QStringLiteral("Software\\Quillon\\TesselServer\\Database");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ConMethod '") + c.conMethod + "'");
        test::TempHome home;
        const RegLib reg;
        ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("ConMethod"), RegValueType::String,
                                    QLatin1String(c.conMethod)),
                  0);
        // A server that is not there: the PostgreSQL preparation fails at once.
        ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("ODBSQLServer"), RegValueType::String,
                                    QStringLiteral("127.0.0.1:1")),
                  0);
        const QString problems = router::PrepareStart().join(u'\n');
        EXPECT_EQ(QFile::exists(home::databasePath()), c.sqliteFile);
        if (*c.problem)
            EXPECT_TRUE(problems.contains(QLatin1String(c.problem))) << problems.toStdString();
        else
            EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    }
}

} // namespace
