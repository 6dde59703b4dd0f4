// Every program answers --help and --version on standard output with exit
// code 0, and does nothing else: no home created under HOME, no window (no
// display is offered, and a program that waited on one would time out), no
// service or driver started.
#include "support/testenv.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

const char* const kPrograms[] = {
    "tessel-router",   "tessel-manager", "tessel-console", "tessel-foundry", "tessel-linkwell", "tessel-linkwell-start",
    "tessel-arbiter",  "tessel-portway", "tessel-setting", "tessel-adduser", "tessel-modemix",
    "tessel-modemsim",
};

struct Answer {
    bool finished = false;
    int code = -1;
    QString out;
    QString err;
};

// Runs the program in a bare environment: a fresh HOME, no TESSEL_HOME, no display.
Answer Ask(const QString& program, const QString& option, const QString& home)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
    process.start(binDir() + QLatin1Char('/') + program, {option});
    Answer answer;
    answer.finished = process.waitForFinished(60000);
    if (!answer.finished) {
        process.kill();
        process.waitForFinished();
    }
    answer.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    answer.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    answer.err = QString::fromLocal8Bit(process.readAllStandardError());
    return answer;
}

class ProgramHelp : public testing::TestWithParam<const char*> {};

TEST_P(ProgramHelp, HelpAndVersionGoToStandardOutputAndChangeNothing)
{
    const QString program = QString::fromLatin1(GetParam());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--version")}) {
        const Answer answer = Ask(program, option, home.path());
        ASSERT_TRUE(answer.finished) << option.toStdString() << " did not end: a window or a service was started";
        EXPECT_EQ(answer.code, 0) << option.toStdString() << "\n" << answer.err.toStdString();
        EXPECT_TRUE(answer.out.contains(program)) << option.toStdString() << ":\n" << answer.out.toStdString();
        if (option == QLatin1String("--version"))
            EXPECT_TRUE(answer.out.contains(QLatin1String(TESSEL_VERSION))) << answer.out.toStdString();
        else
            EXPECT_TRUE(answer.out.contains(QLatin1String("sage:"))) << answer.out.toStdString();
    }
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
        << "the program left something in its home folder";
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, ProgramHelp, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
} // namespace tessel::test
