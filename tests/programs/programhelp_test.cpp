// Every program answers --help and --version on standard output with exit
// code 0, and does nothing else: no home created under HOME, nothing written
// to an installation TESSEL_HOME names or to the temporary folder, no window
// (no display is offered, and a program that waited on one would time out),
// no service or driver started. That holds for every program in the build's
// bin folder, the benchmarks included: a benchmark that took --help for a
// count would run for minutes.
#include "support/testenv.h"

#include <QDir>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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

// Runs the program in a bare environment: HOME, TMPDIR and TESSEL_HOME as
// given (an empty one left out), no display.
Answer Ask(const QString& program, const QString& option, const QString& home, const QString& tmp = QString(),
           const QString& installation = QString())
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    if (!tmp.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), tmp);
    if (!installation.isEmpty())
        env.insert(QStringLiteral("TESSEL_HOME"), installation);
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

// Every file and folder under DIR with its size and modification time.
QStringList Listing(const QString& dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.filePath())
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

// Asks PROGRAM for --help and --version twice: with a fresh HOME alone, and
// with TESSEL_HOME naming an installation and TMPDIR an empty folder.
void ExpectAnswersAndChangesNothing(const QString& program)
{
    SCOPED_TRACE(program.toStdString());
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString home = top.filePath(QStringLiteral("home"));
    const QString tmp = top.filePath(QStringLiteral("tmp"));
    const QString installation = top.filePath(QStringLiteral("installation"));
    for (const QString& dir : {home, tmp, installation + QStringLiteral("/run")})
        ASSERT_TRUE(QDir().mkpath(dir));
    QFile db(installation + QStringLiteral("/TesselServer.db"));
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    db.close();
    const QStringList installed = Listing(installation);

    for (const bool withInstallation : {false, true}) {
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--version")}) {
            const Answer answer = withInstallation ? Ask(program, option, home, tmp, installation)
                                                   : Ask(program, option, home);
            ASSERT_TRUE(answer.finished) << option.toStdString() << " did not end: a window, a service or a "
                                         << "benchmark was started";
            EXPECT_EQ(answer.code, 0) << option.toStdString() << "\n" << answer.err.toStdString();
            EXPECT_TRUE(answer.out.contains(program)) << option.toStdString() << ":\n" << answer.out.toStdString();
            if (option == QLatin1String("--version"))
                EXPECT_TRUE(answer.out.contains(QLatin1String(TESSEL_VERSION))) << answer.out.toStdString();
            else
                EXPECT_TRUE(answer.out.contains(QLatin1String("sage:"))) << answer.out.toStdString();
        }
    }
    EXPECT_EQ(Listing(home), QStringList()) << "the program left something in its home folder";
    EXPECT_EQ(Listing(tmp), QStringList()) << "the program left something in the temporary folder";
    EXPECT_EQ(Listing(installation), installed) << "the program changed the installation";
}

class ProgramHelp : public testing::TestWithParam<const char*> {};

TEST_P(ProgramHelp, HelpAndVersionGoToStandardOutputAndChangeNothing)
{
    ExpectAnswersAndChangesNothing(QString::fromLatin1(GetParam()));
}

// The programs of the bin folder not named above: the benchmarks, and any
// program added later.
TEST(EveryOtherProgram, HelpAndVersionGoToStandardOutputAndChangeNothing)
{
    QStringList named;
    for (const char* program : kPrograms)
        named << QString::fromLatin1(program);
    const QStringList found = QDir(binDir()).entryList(QDir::Files | QDir::Executable, QDir::Name);
    for (const QString& program : named)
        EXPECT_TRUE(found.contains(program)) << program.toStdString() << " is not in " << binDir().toStdString();
    for (const QString& program : found)
        if (!named.contains(program))
            ExpectAnswersAndChangesNothing(program);
}

// Copies the script NAME of the source tree into TOP, with the options part
// every script sources; false when it cannot.
bool CopyScript(const QString& top, const QString& name)
{
    for (const QString& file : {name, QStringLiteral("scripts/options.sh")}) {
        const QString copy = top + QLatin1Char('/') + file;
        const QString source = sourceDir() + QLatin1Char('/') + file;
        if (!QDir().mkpath(QFileInfo(copy).path()) || (!QFile::exists(copy) && !QFile::copy(source, copy)))
            return false;
    }
    return true;
}

// The scripts the README names answer --help with their leading comment and
// do nothing else: each is copied alone (with the options part they share)
// into an empty tree, where anything it went on to run (deps, build, ctest)
// is missing and would fail it.
TEST(Scripts, HelpPrintsTheLeadingCommentAndRunsNothing)
{
    for (const char* script : {"scripts/run", "scripts/test", "scripts/bench", "scripts/sanitize", "scripts/deps",
                               "scripts/build", ".ci/run"}) {
        SCOPED_TRACE(script);
        const QString name = QString::fromLatin1(script);
        QFile source(sourceDir() + QLatin1Char('/') + name);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QString comment;
        const QStringList lines = QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'));
        for (qsizetype i = 1; i < lines.size() && lines[i].startsWith(QLatin1Char('#')); ++i)
            comment += lines[i].mid(lines[i].startsWith(QLatin1String("# ")) ? 2 : 1) + QLatin1Char('\n');
        ASSERT_FALSE(comment.trimmed().isEmpty());

        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        const QString copy = top.filePath(name);
        ASSERT_TRUE(CopyScript(top.path(), name));
        const QStringList before = Listing(top.path());

        QProcess process;
        process.setWorkingDirectory(top.path());
        process.start(copy, {QStringLiteral("--help")});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).toStdString(), comment.toStdString());
        EXPECT_EQ(Listing(top.path()), before) << "the script made something";
    }
}

// An argument the Router does not take ends it, and scripts/run before it
// installs or builds anything, with exit code 2 and the usage: a misspelt
// switch must not pass for a run that went well.
TEST(UnknownArguments, TheRouterAndScriptsRunRefuseThemWithTheirUsage)
{
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString run = top.filePath(QStringLiteral("scripts/run"));
    ASSERT_TRUE(CopyScript(top.path(), QStringLiteral("scripts/run")));
    const QStringList before = Listing(top.path());
    const QStringList wrong[] = {{"--port"}, {"-SERVCE"}, {"-SERVICE", "now"}, {"-NOSERVICE", "/S", "again"}, {""}};
    for (const QString& program : {binDir() + QStringLiteral("/tessel-router"), run}) {
        for (const QStringList& args : wrong) {
            SCOPED_TRACE((program + QLatin1Char(' ') + args.join(u' ')).toStdString());
            QProcess process;
            QProcessEnvironment env;
            env.insert(QStringLiteral("HOME"), top.path());
            env.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
            process.setProcessEnvironment(env);
            process.start(program, args);
            ASSERT_TRUE(process.waitForFinished(60000));
            EXPECT_EQ(process.exitCode(), 2);
            const QString err = QString::fromLocal8Bit(process.readAllStandardError());
            EXPECT_TRUE(err.contains(QStringLiteral("unknown argument \"%1\"").arg(args.last()))) << err.toStdString();
            EXPECT_TRUE(err.contains(QLatin1String("usage:"))) << err.toStdString();
        }
    }
    EXPECT_EQ(Listing(top.path()), before) << "something was made";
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
