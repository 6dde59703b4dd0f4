// The file-queue folder: writing whole files only, listing, reading, keys.
#include "linkwell/filequeue/fileqhandler.h"
#include "platform/com/comerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessel::filequeue {
namespace {

// Checks the queue folder handler against throwaway directories: a test points FilePath at a fresh
// folder, writes through WriteFile or plants files with touch(), then compares the return value
// with what is left on disk. Planted files bypass WriteFile, so listing, reading and quarantine
// are tested apart from writing. A failed listing or read shows as false with a text in LastError,
// while ExtractValues works on a string alone and throws ComError.
void touch(const QString& path, const QByteArray& bytes = "X|1\r\n")
{
    QFile f(path);
    // An ASSERT here ends only this helper, not the test that called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(FileQHandler, WritesAWholeOwnerOnlyFileUnderItsGuidName)
{
    QTemporaryDir dir;
    FileQHandler files;
    files.FilePath = dir.filePath("SMSQ"); // no trailing slash, not there yet
    files.FileExtension = "smi";
    QString name;
    ASSERT_TRUE(files.WriteFile({"DTReceived", "Body"}, {"2026-12-14 10:00:00", "A|B"}, &name)) << files.LastError.toStdString();
    EXPECT_EQ(files.FilePath, dir.filePath("SMSQ") + "/");
    EXPECT_TRUE(QRegularExpression("\\A[0-9A-F]{32}\\.smi\\z").match(name).hasMatch()) << name.toStdString();
    // Hidden entries are listed too, so a leftover temporary whose name starts with a dot would
    // also show.
    EXPECT_EQ(QDir(files.FilePath).entryList(QDir::Files | QDir::Hidden), QStringList{name}) << "no temporary left";
    // In Qt's permission bits 0x0070 is the group and 0x0007 is everyone else; the owner's bits
    // lie above the mask.
    EXPECT_EQ(QFileInfo(files.FilePath + name).permissions() & 0x0077, 0) << "owner only";

    QString contents;
    ASSERT_TRUE(files.ReadFile(name, contents));
    // Keys come out in upper case, and "A|B" keeps its bar: only the first bar of a line divides
    // key from value.
    EXPECT_EQ(contents, "DTRECEIVED|2026-12-14 10:00:00\r\nBODY|A|B\r\n");
    EXPECT_TRUE(files.RemoveFile(name));
    EXPECT_FALSE(QFile::exists(files.FilePath + name));
}

TEST(FileQHandler, ListsOnlyItsExtensionInAnyCase)
{
    QTemporaryDir dir;
    for (const char* n : {"a.smi", "b.SMI", "c.ssi", "d.smix", "e.smi.Ab12Cd"})
        touch(dir.filePath(n));
    FileQHandler files;
    files.FilePath = dir.path();
    files.FileExtension = "smi";
    QStringList names;
    qint32 count = 0;
    ASSERT_TRUE(files.GetFiles(names, count));
    // "d.smix" and "e.smi.Ab12Cd" contain ".smi" but do not end with it, so two of the five count.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(names, (QStringList{"a.smi", "b.SMI"}));

    files.FilePath = dir.filePath("missing");
    EXPECT_FALSE(files.GetFiles(names, count));
    EXPECT_FALSE(files.LastError.isEmpty());
}

TEST(FileQHandler, AnEmptyOrMissingFileCannotBeRead)
{
    QTemporaryDir dir;
    touch(dir.filePath("e.smi"), "");
    FileQHandler files;
    files.FilePath = dir.path();
    QString contents = "unchanged";
    EXPECT_FALSE(files.ReadFile("e.smi", contents));
    EXPECT_TRUE(files.LastError.startsWith("[")) << files.LastError.toStdString();
    EXPECT_FALSE(files.ReadFile("gone.smi", contents));
    // The starting text shows that neither failed read touched the caller's string.
    EXPECT_EQ(contents, "unchanged");
}

TEST(FileQHandler, QuarantineMovesTheFileAside)
{
    QTemporaryDir dir;
    touch(dir.filePath("bad.smi"));
    FileQHandler files;
    files.FilePath = dir.path();
    ASSERT_TRUE(files.QuarantineFile("bad.smi"));
    EXPECT_FALSE(QFile::exists(dir.filePath("bad.smi")));
    EXPECT_TRUE(QFile::exists(dir.filePath("quarantine/bad.smi")));
}

TEST(FileQHandler, ExtractValues)
{
    FileQHandler files;
    const QString content = "SUBJECT|a|b\r\nSOURCE|COM1 BODY|x\r\nBODY|0A0B\r\nCD\r\n";
    for (const char* key : {"SUBJECT", "subject", "Subject"})
        EXPECT_EQ(files.ExtractValues(content, key), "a|b") << key;
    EXPECT_EQ(files.ExtractValues(content, "Missing"), "");
    // The last key runs to the end, one line end dropped; a key's text inside
    // an earlier value is not the key.
    EXPECT_EQ(files.ExtractValues(content, "Body", true), "0A0B\r\nCD");
    try {
        files.ExtractValues(content, "Missing", true);
        // FAIL() returns from the test and throws nothing, so the handler below cannot swallow it.
        FAIL() << "no error for a missing last key";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), 9);
    }
}

} // namespace
} // namespace tessel::filequeue
