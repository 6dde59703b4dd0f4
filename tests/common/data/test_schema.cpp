// Creation and update scripts: batches at GO lines, stopping at the first
// failing batch; a new SQLite file is never made over an existing one.
#include "common/data/dbfixture.h"
#include "platform/data/dataerrors.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/data/schemascript.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// Runs schema scripts through runSchemaScript and createSQLiteDatabase and checks what is left in
// the database or on disk afterwards. The parameterised tests work on the fixture's SQLite or
// PostgreSQL database and read results back with rowCount and scalar. The plain tests are about
// SQLite files, so each works on a path in its own TempHome. Failures arrive as ComError, whose
// number tells a failing batch from a refused file.
class SchemaScript : public DatabaseTest {};

TEST_P(SchemaScript, RunsBatchesInOrderAndStopsAtTheFirstFailure)
{
    // Four batches: the separator is written in both cases, one batch holds two statements, and a
    // quoted semicolon must not split its statement.
    const QString script = QStringLiteral(
        "CREATE TABLE ScriptTest (Id INTEGER NOT NULL, Name VARCHAR(50));\n"
        "GO\n"
        "INSERT INTO ScriptTest (Id, Name) VALUES (1, 'one');\n"
        "INSERT INTO ScriptTest (Id, Name) VALUES (2, 'two; still two');\n"
        "go\n"
        "INSERT INTO NoSuchTable VALUES (3);\n"
        "GO\n"
        "INSERT INTO ScriptTest (Id, Name) VALUES (4, 'after the failure');\n");
    try {
        runSchemaScript(QString(), script);
        FAIL() << "the failing batch was not reported";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), dataerror::CommandError);
        EXPECT_TRUE(e.description().contains(QLatin1String("Batch 3"))) << e.description().toStdString();
    }
    // Two rows mean that the second batch stayed although the third failed, and that the fourth
    // never ran; going on after the failure would give three.
    EXPECT_EQ(rowCount(QStringLiteral("ScriptTest")), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Name FROM ScriptTest WHERE Id = 2")).toString(), QStringLiteral("two; still two"));
}

TEST_P(SchemaScript, CreationScriptSeedsVersionOne)
{
    EXPECT_EQ(scalar(QStringLiteral("SELECT Release FROM Version")).toInt(), 1);
    // Running it a second time fails on the existing tables and changes nothing.
    EXPECT_THROW(runSchemaScript(connectionText(), creationScript(isSQLite() ? ConnectionTarget::Kind::SQLite
                                                                             : ConnectionTarget::Kind::PostgreSQL)),
                 ComError);
    EXPECT_EQ(rowCount(QStringLiteral("Version")), 1);
}

TESSEL_ON_BOTH_DATABASES(SchemaScript);

TEST(SQLiteCreation, NeverOverwritesAndCleansUpAfterAFailure)
{
    TempHome home;
    const QString path = home.filePath(QStringLiteral("new.db"));
    // The first batch succeeds, so a file with table A is already there when the second fails and
    // has to be removed again.
    EXPECT_THROW(createSQLiteDatabase(path, QStringLiteral("CREATE TABLE A (x INTEGER);\nGO\nNOT SQL AT ALL;\n")),
                 ComError);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));

    ASSERT_NO_THROW(createSQLiteDatabase(path, QStringLiteral("CREATE TABLE A (x INTEGER);\nGO\nINSERT INTO A VALUES (7);\n")));
    const qint64 size = QFileInfo(path).size();
    try {
        // This script would succeed on the existing file, so an error can come only from refusing
        // the path.
        createSQLiteDatabase(path, QStringLiteral("DROP TABLE A;\n"));
        FAIL() << "an existing file was taken over";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), error::GenericFailure);
    }
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), size);
    // The first database is still whole.
    EXPECT_NO_THROW(runSchemaScript(QStringLiteral("sqlite:") + path, QStringLiteral("SELECT x FROM A;\n")));
}

TEST(SQLiteCreation, ScriptOnAMissingFileCreatesNothing)
{
    TempHome home;
    const QString path = home.filePath(QStringLiteral("absent.db"));
    // SQLite by default creates a missing file on opening it, so the script run has to prevent
    // that itself.
    EXPECT_THROW(runSchemaScript(QStringLiteral("sqlite:") + path, QStringLiteral("CREATE TABLE A (x INTEGER);\n")),
                 ComError);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
} // namespace tessel::test
