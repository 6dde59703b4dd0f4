/*
 * Checks that settings written at the same time all survive, between two processes on one hive,
 * two processes on one ini file, and four threads on one hive. Writers use names or keys of their
 * own, so a value that cannot be read back was lost, not overwritten by a rival. The process tests
 * go through `runWriters`, which holds the writers at a "ready"/"go" handshake so that their
 * writes overlap. Reading back starts only after the writers have ended, and uses a default that
 * no writer stores, so a missing entry cannot pass for a good one.
 */
#include "common/settings/modregistry.h"
#include "common/settings/reglib.h"
#include "settingshome.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tessel;

namespace {

// The thread test adds "\Thread0" to "\Thread3" below this key.
const QString kKey = QStringLiteral("Software\\Quillon\\TesselServer\\Race");

// Starts writers side by side, lets them go at the same moment and waits for
// them; each must finish with no failed write.
void runWriters(const std::vector<QStringList>& argumentLists)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/settings_writer");
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const QStringList& arguments : argumentLists) {
        // QProcess can be neither copied nor moved, so the vector holds pointers.
        auto writer = std::make_unique<QProcess>();
        writer->setProcessChannelMode(QProcess::SeparateChannels);
        writer->start(program, arguments);
        ASSERT_TRUE(writer->waitForStarted(30000)) << writer->errorString().toStdString();
        writers.push_back(std::move(writer));
    }
    for (auto& writer : writers) {
        // Output may arrive in pieces, so this waits for a whole line before reading. No writer
        // gets its "go" until all have reported ready, which keeps a slow start from spreading the
        // writes out.
        while (!writer->canReadLine())
            ASSERT_TRUE(writer->waitForReadyRead(30000)) << "a writer did not get ready";
        ASSERT_EQ(writer->readLine().trimmed(), "ready");
    }
    // QProcess only sends buffered input when asked: flush every writer's
    // "go" before waiting on any of them, or they would run one by one.
    for (auto& writer : writers)
        writer->write("go\n");
    for (auto& writer : writers)
        ASSERT_TRUE(writer->waitForBytesWritten(30000));
    // A crash and a failed write show up differently: the first in the exit status, the second in
    // the exit code with the writer's error output.
    for (auto& writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(300000)) << "a writer did not finish";
        EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardError().toStdString();
    }
}

TEST(SettingsConcurrency, TwoProcessesWritingOneHiveLoseNothing)
{
    // Declared first and so destroyed last, after the `RegLib` that reads from it.
    test::SettingsHome home;
    constexpr int kCount = 150;
    // The names run from first_0 to first_149 and second_0 to second_149, so 300 values must be
    // there at the end.
    runWriters({{QStringLiteral("hive"), QStringLiteral("first"), QString::number(kCount)},
                {QStringLiteral("hive"), QStringLiteral("second"), QString::number(kCount)}});

    RegLib reg;
    int missing = 0;
    for (const char* prefix : {"first", "second"}) {
        for (int i = 0; i < kCount; ++i) {
            QVariant value;
            const qint32 rc = reg.ReadRegValue(RegHive::LocalMachine, kKey, QStringLiteral("%1_%2").arg(prefix).arg(i),
                                               RegValueType::DWord, -1, value);
            // Values run from 0 to 149, so the default -1 never matches. The return code is
            // checked as well, and either failure counts as one missing value.
            if (rc != 0 || value != QVariant(i))
                ++missing;
        }
    }
    EXPECT_EQ(missing, 0) << "values lost to a concurrent writer";
}

TEST(SettingsConcurrency, TwoProcessesWritingOneIniFileLoseNothing)
{
    test::SettingsHome home;
    // Both writers start from a file holding just the section header, so each entry found later
    // came from one of them.
    const QString file = home.writeFile(QStringLiteral("shared.ini"), "[Race]\n");
    constexpr int kCount = 100;
    runWriters({{QStringLiteral("ini"), file, QStringLiteral("first"), QString::number(kCount)},
                {QStringLiteral("ini"), file, QStringLiteral("second"), QString::number(kCount)}});

    int missing = 0;
    for (const char* prefix : {"first", "second"}) {
        for (int i = 0; i < kCount; ++i) {
            QVariant value;
            // Entries are read as text and compared with the number's text; "lost" comes back for
            // an absent entry and equals none of them.
            modRegistry::ReadRegistryValue(file, QStringLiteral("Race"), QStringLiteral("%1_%2").arg(prefix).arg(i),
                                           QStringLiteral("S"), QStringLiteral("lost"), value);
            if (value != QString::number(i))
                ++missing;
        }
    }
    EXPECT_EQ(missing, 0) << "entries lost to a concurrent writer";
}

TEST(SettingsConcurrency, ThreadsOfOneProcessLoseNothing)
{
    test::SettingsHome home;
    constexpr int kThreads = 4;
    constexpr int kCount = 60;
    std::vector<std::unique_ptr<QThread>> threads;
    // One slot per thread, sized before any thread starts, so the threads write to separate
    // elements and the vector never moves under them.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([t, &failures] {
            // Each thread has its own `RegLib`, so what the threads share is the stored hive, not
            // the object.
            RegLib reg;
            for (int i = 0; i < kCount; ++i) {
                const QString key = kKey + QStringLiteral("\\Thread%1").arg(t);
                if (reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("V%1").arg(i), RegValueType::String,
                                      QString::number(i))
                    != 0)
                    ++failures[t];
            }
        }));
        threads.back()->start();
    }
    // Waiting comes before `failures` is read; the lambdas hold a reference to it, so it must
    // outlive them.
    for (auto& thread : threads)
        ASSERT_TRUE(thread->wait(300000));

    RegLib reg;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0);
        int missing = 0;
        for (int i = 0; i < kCount; ++i) {
            QVariant value;
            // The return code is not needed here: a value that was not stored reads as "lost" and
            // is counted. A write that reported failure is told apart by `failures`.
            reg.ReadRegValue(RegHive::LocalMachine, kKey + QStringLiteral("\\Thread%1").arg(t),
                             QStringLiteral("V%1").arg(i), RegValueType::String, QStringLiteral("lost"), value);
            if (value != QString::number(i))
                ++missing;
        }
        EXPECT_EQ(missing, 0) << "thread " << t;
    }
}

} // namespace
