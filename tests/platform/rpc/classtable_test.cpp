/*
 * Checks how a class name leads to a running server's files: the table gives the program for a
 * class, a search gives the executable for the program, and the program's name gives its socket
 * and pid file. Names are checked at registration and again in the search, so neither step relies
 * on the other. The search depends on the environment, which the tests point at temporary folders.
 */
#include "platform/rpc/classtable.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessel::rpc;

TEST(RpcClassTable, KnownClassesAndCaseInsensitiveLookup)
{
    EXPECT_EQ(programForClass(QStringLiteral("SMS_Modemix.GSMManager")), QStringLiteral("tessel-modemix"));
    EXPECT_EQ(programForClass(QStringLiteral("sms_modemix.gsmmanager")), QStringLiteral("tessel-modemix"));
    EXPECT_EQ(programForClass(QStringLiteral("Linkwell.Linkwell")), QStringLiteral("tessel-linkwell"));
    EXPECT_TRUE(programForClass(QStringLiteral("No.Such")).isEmpty());
}

TEST(RpcClassTable, OnlyPlainProgramNamesAreAccepted)
{
    // /bin/sh normally exists, so an empty result for it shows that the name was refused, not that
    // the file was missing.
    for (const char* bad : {"", "../tessel-modemix", "/bin/sh", "sub/prog", ".", ".."}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(registerServerClass(QStringLiteral("Bad.Class"), QString::fromLatin1(bad)));
        EXPECT_TRUE(findServerProgram(QString::fromLatin1(bad)).isEmpty());
    }
    // A refused registration leaves no entry behind.
    EXPECT_TRUE(programForClass(QStringLiteral("Bad.Class")).isEmpty());
    EXPECT_FALSE(registerServerClass(QStringLiteral("  "), QStringLiteral("prog")));
}

TEST(RpcClassTable, ProgramsAreFoundInTheBinFolderAndNowhereElse)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    QFile exe(bin.filePath(QStringLiteral("tessel-rpc-found")));
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();
    QFile plain(bin.filePath(QStringLiteral("tessel-rpc-notexec")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Only this file gets the execute bit, the one difference that decides which of the two is
    // found.
    ASSERT_TRUE(exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QByteArray saved = qgetenv("TESSEL_BIN_DIR");
    qputenv("TESSEL_BIN_DIR", bin.path().toLocal8Bit());
    EXPECT_EQ(findServerProgram(QStringLiteral("tessel-rpc-found")), QFileInfo(exe).absoluteFilePath());
    EXPECT_TRUE(findServerProgram(QStringLiteral("tessel-rpc-notexec")).isEmpty());
    EXPECT_TRUE(findServerProgram(QStringLiteral("sh")).isEmpty()); // never from PATH
    qputenv("TESSEL_BIN_DIR", saved);
}

TEST(RpcClassTable, SocketAndPidFileLiveInTheRunFolder)
{
    // Made before the paths are asked for, since they are expected under its folder.
    tessel::test::TempHome home;
    EXPECT_EQ(serverSocketPath(QStringLiteral("tessel-modemix")), home.path() + QStringLiteral("/run/tessel-modemix.sock"));
    EXPECT_EQ(serverPidPath(QStringLiteral("tessel-modemix")), home.path() + QStringLiteral("/run/tessel-modemix.pid"));
}
