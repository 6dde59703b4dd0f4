// The wizard's SQLite file in the installation home: a symbolic link planted
// at it, or where SQLite puts its companion files, is refused as the data
// layer refuses it, and nothing is written where it points.
#include "foundry/session.h"
#include "platform/home/installhome.h"
#include "support/testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace tessel::test {
namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, without recording
// a failure.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(FoundrySQLiteLinks, ASymbolicLinkAtADatabaseFileOfTheHomeIsRefused)
{
    for (const QLatin1String linked : {QLatin1String(""), QLatin1String("-wal"), QLatin1String("-shm"),
                                       QLatin1String("-journal")}) {
        TempHome home;
        QTemporaryDir elsewhere;
        const QString path = home::databasePath();
        // With an empty suffix the link takes the database's own place, so the real file must be
        // made elsewhere. For a companion suffix such as -wal the database is made at its normal
        // path and the link goes beside it.
        const QString real = linked.isEmpty() ? elsewhere.filePath(QStringLiteral("real.db")) : path;
        {
            // The block ends the first session before the link is planted, so the database is
            // closed by the time its bytes are read for comparison. An empty StepResult means that
            // the step succeeded.
            foundry::WizardSettings made;
            made.sqlitePath = real;
            const auto session = foundry::openSession(made);
            ASSERT_FALSE(session->createDatabase()) << linked.data();
            ASSERT_FALSE(session->runBatch(QStringLiteral("CREATE TABLE Keep (x INTEGER); INSERT INTO Keep VALUES (7);")))
                << linked.data();
        }
        const QString link = path + linked;
        // For a companion file the link points at x, which does not exist. If SQLite opened its
        // log through the link, x would appear, and the check after the loop looks for that.
        ASSERT_TRUE(QFile::link(linked.isEmpty() ? real : elsewhere.filePath(QStringLiteral("x")), link));
        const QByteArray before = contents(real);

        foundry::WizardSettings s;
        s.sqlitePath = path;
        const auto session = foundry::openSession(s);
        // Both steps run while the list is being built, before the first check, so the insert is
        // tried even though the database check has already been refused.
        for (const foundry::StepResult& step :
             {session->checkDatabase(), session->runBatch(QStringLiteral("INSERT INTO Keep VALUES (8);"))}) {
            ASSERT_TRUE(step) << "opened the database with a link at " << link.toStdString();
            EXPECT_TRUE(step->text.contains(QStringLiteral("%1 is a symbolic link").arg(link))) << step->text.toStdString();
        }
        EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("x")))) << linked.data();
        EXPECT_EQ(contents(real), before) << linked.data();
    }
}

// A file with a second name (hard link) would get two write-ahead logs.
TEST(FoundrySQLiteLinks, ADatabaseFileWithTwoNamesIsRefused)
{
    TempHome home;
    QTemporaryDir elsewhere;
    const QString path = home::databasePath();
    {
        // Closing this session at the end of the block leaves the finished file alone before it
        // gets its second name.
        foundry::WizardSettings made;
        made.sqlitePath = path;
        const auto session = foundry::openSession(made);
        ASSERT_FALSE(session->createDatabase());
        ASSERT_FALSE(session->runBatch(QStringLiteral("CREATE TABLE Keep (x INTEGER); INSERT INTO Keep VALUES (7);")));
    }
    const QString second = elsewhere.filePath(QStringLiteral("second.db"));
    // The system call is used because QFile::link makes symbolic links on Unix. It returns 0 on
    // success and needs both names on one file system.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
    const QByteArray before = contents(path);
    foundry::WizardSettings s;
    s.sqlitePath = path;
    const auto session = foundry::openSession(s);
    const foundry::StepResult step = session->runBatch(QStringLiteral("INSERT INTO Keep VALUES (8);"));
    ASSERT_TRUE(step) << "wrote into a file with two names";
    // The message has to name the file as well as the reason.
    EXPECT_TRUE(step->text.contains(path) && step->text.contains(QStringLiteral("hard links"))) << step->text.toStdString();
    EXPECT_EQ(contents(path), before);
}

} // namespace
} // namespace tessel::test
