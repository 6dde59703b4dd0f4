// The log writer: the text file, the database event log and the display
// report, on SQLite and PostgreSQL; the settings it reads.
#include "common/data/dbfixture.h"
#include "common/settings/reglib.h"
#include "common/text/qstringprint.h"
#include "platform/home/installhome.h"
#include "platform/log/logwriter.h"

#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

class LogWriterTest : public DatabaseTest {};

TEST_P(LogWriterTest, WritesTheFileTheEventLogAndReportsForDisplay)
{
    logging::LoggingSettings settings;
    settings.Console = false;
    settings.SystemLog = false;
    settings.File = true;
    settings.Database = true;
    settings.LogFile = home().filePath(QStringLiteral("Logs/router.log"));
    logging::LogWriter writer(settings);
    QStringList shown;
    QObject::connect(&writer, &logging::LogWriter::UpdateUI, [&](QString dt, int type, QString source, QString message) {
        shown << QStringLiteral("%1|%2|%3|%4").arg(dt).arg(type).arg(source, message);
    });
    const QString line = writer.WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 4, QStringLiteral("Router:"),
                                           QStringLiteral("Disk\r\nlow"));
    EXPECT_EQ(line, QStringLiteral("2026-12-14 10:00:00 (4) Router: Disklow"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("2026-12-14 10:00:00|4|Router:|Disk\r\nlow")});

    QFile file(settings.LogFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("2026-12-14 10:00:00 (4) Router: Disklow\n"));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    QSqlQuery q(direct());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT EventType, Source, Event FROM EventLog")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 4);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("Router:"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("Disk\r\nlow"));
    EXPECT_FALSE(q.next());
}

TEST_P(LogWriterTest, AnUnreachableDatabaseLosesOnlyThatTarget)
{
    logging::LoggingSettings settings;
    settings.Console = false;
    settings.SystemLog = false;
    settings.File = true;
    settings.LogFile = home().filePath(QStringLiteral("router.log"));
    writeDatabaseSetting(QStringLiteral("ConMethod"), QStringLiteral("1"));
    writeDatabaseSetting(QStringLiteral("ODBSQLServer"), QStringLiteral("127.0.0.1:1"));
    logging::LogWriter writer(settings);
    writer.WriteEntry(QStringLiteral("2026-12-14 10:00:00"), 2, QStringLiteral("Router:"), QStringLiteral("still here"));
    QFile file(settings.LogFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("still here"));
}

TESSEL_ON_BOTH_DATABASES(LogWriterTest);

TEST(LoggingSettings, DefaultsAndStoredValues)
{
    TempHome home;
    logging::LoggingSettings d = logging::LoggingSettings::Read();
    EXPECT_EQ(d.LogMode, 1);
    EXPECT_TRUE(d.Console);
    EXPECT_FALSE(d.File);
    EXPECT_TRUE(d.Database);
    EXPECT_TRUE(d.SystemLog);
    EXPECT_EQ(d.LogFile, home::logPath());
    const RegLib reg;
    const QString key = logging::LoggingSettings::Key();
    reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("LogMode"), RegValueType::String, QStringLiteral("7"));
    reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("LogType1"), RegValueType::String, QStringLiteral("1"));
    reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("LogType2"), RegValueType::String, QStringLiteral("0"));
    reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("LogFile"), RegValueType::String, QStringLiteral("/tmp/x.log"));
    const logging::LoggingSettings s = logging::LoggingSettings::Read();
    EXPECT_EQ(s.LogMode, 1); // any other text reads as normal
    EXPECT_TRUE(s.File);
    EXPECT_FALSE(s.Database);
    EXPECT_EQ(s.LogFile, QStringLiteral("/tmp/x.log"));
}

} // namespace
} // namespace tessel::test
