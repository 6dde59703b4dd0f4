// What the programs do with arguments they cannot take: an unknown option
// ends each one before it starts anything, named on standard error with the
// usage and exit code 2; the administrator's commands refuse an argument
// that is not UTF-8 text and a password line longer than any password,
// storing nothing.
#include "support/testenv.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// The code stays -1 unless the program exits by itself, so a crash or a kill cannot be mistaken
// for one of the exit codes the tests expect.
struct Outcome {
    bool finished = false;
    int code = -1;
    QString out;
    QString err;
};

// A bare environment: an installation of its own, no display.
class Installation {
public:
    // The two directories are siblings, so what a program leaves in its home or working directory
    // does not show up in listing(). EXPECT is used because ASSERT cannot return from a
    // constructor.
    Installation()
    {
        EXPECT_TRUE(QDir().mkpath(home()));
        EXPECT_TRUE(QDir().mkpath(installation()));
    }

    QString home() const { return top_.filePath(QStringLiteral("home")); }
    QString installation() const { return top_.filePath(QStringLiteral("installation")); }

    // ARGS as raw bytes, so that a test can hand over what is not UTF-8.
    Outcome run(const QString& program, const QList<QByteArray>& args, const QByteArray& input = QByteArray()) const
    {
        // The environment starts empty and is not inherited, so no display or other setting of the
        // calling session reaches the program. PATH alone is copied over.
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("TESSEL_HOME"), installation());
        env.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home());
        // Through the shell, each byte written in octal: QProcess would hand
        // over bytes that are not UTF-8 as replacement characters.
        QString script = QStringLiteral("exec \"$0\"");
        // Each argument becomes a quoted printf substitution; the byte 0xE9, for example, is
        // written as \0351. The quotes keep an empty argument as an argument of its own, which the
        // calls with "" rely on. Command substitution strips trailing newlines, so an argument
        // cannot end in one.
        for (const QByteArray& arg : args) {
            script += QStringLiteral(" \"$(printf '%b' '");
            // The cast to uchar matters where char is signed: 0xE9 would otherwise turn into a
            // huge unsigned number instead of 351 octal.
            for (const char byte : arg)
                script += QStringLiteral("\\0%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
            script += QStringLiteral("')\"");
        }
        // The operand after the script becomes $0, the program to run. Its exec replaces the
        // shell, so the exit code and a kill belong to the program itself.
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, binDir() + QLatin1Char('/') + program});
        process.write(input);
        // Closing the channel gives the program end of input, so one that reads on after the line
        // does not wait until the timeout.
        process.closeWriteChannel();
        Outcome result;
        result.finished = process.waitForFinished(60000);
        if (!result.finished) {
            // The second wait reaps the killed process, so that its exit status is settled before
            // it is read below.
            process.kill();
            process.waitForFinished();
        }
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Every file under the installation with its size and time.
    QStringList listing() const
    {
        QStringList entries;
        // Directories and hidden entries are listed too. The time catches a file rewritten at the
        // same size, and a subdirectory's time can reveal a file created and removed again.
        QDirIterator it(installation(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            entries << QStringLiteral("%1 %2 %3").arg(info.filePath()).arg(info.size()).arg(
                           info.lastModified().toMSecsSinceEpoch());
        }
        // The iterator promises no order, so two listings can be compared only once sorted.
        entries.sort();
        return entries;
    }

private:
    // Removed with the object, so each Installation starts empty and leaves nothing behind.
    QTemporaryDir top_;
};

TEST(UnknownOptions, EveryProgramRefusesOneByNameWithItsUsageAndStartsNothing)
{
    // The last field is text that standard error must contain. Where it includes quotation marks
    // it pins the exact argument: after "-platform offscreen -style fusion -reverse" the complaint
    // must be about "--bogus", not about an option before it. A lone "-platform" is refused
    // because its value is missing.
    const struct Case {
        const char* program;
        QList<QByteArray> args;
        const char* named;
    } cases[] = {
        {"tessel-manager", {"--bogus"}, "--bogus"},
        {"tessel-console", {"--show", "--bogus"}, "--bogus"},
        {"tessel-foundry", {"--bogus"}, "--bogus"},
        // Qt's own options are taken, with their values: what follows is refused.
        {"tessel-manager", {"-platform", "offscreen", "-style", "fusion", "-reverse", "--bogus"}, "\"--bogus\""},
        {"tessel-foundry", {"-style=fusion", "--display", ":99", "bogus"}, "\"bogus\""},
        {"tessel-console", {"--show", "-platform", "offscreen", "-bogus"}, "\"-bogus\""},
        {"tessel-manager", {"-platform"}, "\"-platform\""},
        {"tessel-linkwell", {"--bogus"}, "--bogus"},
        {"tessel-linkwell-start", {"--bogus"}, "--bogus"},
        {"tessel-linkwell-start", {"1", "2"}, "\"2\""},
        {"tessel-arbiter", {"--bogus"}, "bogus"},
        {"tessel-arbiter", {"--once", "now"}, "\"now\""},
        {"tessel-portway", {"--bogus"}, "bogus"},
        {"tessel-portway", {"foreground"}, "\"foreground\""},
        {"tessel-modemix", {"--bogus"}, "--bogus"},
        {"tessel-modemix", {"--query", "--bogus"}, "--bogus"},
        {"tessel-setting", {"--bogus"}, "--bogus"},
        {"tessel-setting", {"item", "--bogus", "Linkwell", "Modx_Enabled"}, "--bogus"},
        {"tessel-adduser", {"--frob", "x@example.org"}, "--frob"},
        {"tessel-adduser", {"ann", "ann@example.org", "--sms"}, "--sms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + QByteArrayList(c.args).join(' ').toStdString());
        const Installation installation;
        const QStringList before = installation.listing();
        // The input line is there for a program that would go on to read a password: had it
        // accepted the arguments, it would have something to store.
        const Outcome run = installation.run(QString::fromLatin1(c.program), c.args, "secret\n");
        ASSERT_TRUE(run.finished) << "it did not end";
        EXPECT_EQ(run.code, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.named))) << run.err.toStdString();
        // Matches both "Usage" and "usage".
        EXPECT_TRUE(run.err.contains(QLatin1String("sage"))) << "no usage: " << run.err.toStdString();
        EXPECT_EQ(installation.listing().join(u'\n').toStdString(), before.join(u'\n').toStdString())
            << "the installation was changed";
    }
}

TEST(UnknownOptions, AnOptionIsNeverTakenForAUser)
{
    const Installation installation;
    ASSERT_EQ(installation.run(QStringLiteral("tessel-adduser"), {"--frob", "x@example.org"}, "pw\n").code, 2);
    // The address is still free: no user "--frob" took it.
    const Outcome added = installation.run(QStringLiteral("tessel-adduser"), {"frob", "x@example.org"}, "pw\n");
    EXPECT_EQ(added.code, 0) << added.err.toStdString();
}

TEST(ToolInput, AnArgumentThatIsNotUtf8IsRefusedAndNothingStored)
{
    const Installation installation;
    const QString setting = QStringLiteral("tessel-setting");
    // In UTF-8 the byte E9 opens a three-byte sequence, so it is malformed both before "@" and at
    // the end of an argument.
    const QByteArray latin1 = "Ren\xe9"; // a Latin-1 é
    const Outcome set = installation.run(setting, {"set", "", "SysAdmin", latin1 + "@example.org"});
    EXPECT_EQ(set.code, 2);
    EXPECT_TRUE(set.err.contains(QLatin1String("not valid UTF-8"))) << set.err.toStdString();
    // Here get exits with 1 for a value that is not stored, as distinct from 2 for refused
    // arguments.
    EXPECT_EQ(installation.run(setting, {"get", "", "SysAdmin"}).code, 1) << "stored all the same";

    const Outcome user = installation.run(QStringLiteral("tessel-adduser"), {latin1, "rene@example.org"}, "pw\n");
    EXPECT_EQ(user.code, 2);
    EXPECT_TRUE(user.err.contains(QLatin1String("not valid UTF-8"))) << user.err.toStdString();
    EXPECT_EQ(installation.run(QStringLiteral("tessel-adduser"), {"rene", "rene@example.org"}, "pw\n").code, 0)
        << "the address was taken by the refused user";

    // UTF-8 text is taken as it is.
    EXPECT_EQ(installation.run(setting, {"set", "", "SysAdmin", "Ren\xc3\xa9@example.org"}).code, 0);
    // The output is decoded as UTF-8, so this also shows that the two bytes of é came back
    // unchanged.
    EXPECT_EQ(installation.run(setting, {"get", "", "SysAdmin"}).out, QStringLiteral("René@example.org\n"));
}

TEST(ToolInput, APasswordLineHasACap)
{
    const Installation installation;
    const QString setting = QStringLiteral("tessel-setting");
    // The line is that many "p" characters, then the input, then a newline that does not count:
    // 4096 passes and 4097 is refused. The second case is only three bytes long and fails on its
    // encoding alone. The accepted case must stay last, because all cases share one installation
    // and a stored password would make get succeed after a later refusal.
    const struct Case {
        qsizetype length;
        const char* input;
        int code;
    } cases[] = {
        {4097, "", 2},
        {1, "\xff\xfe", 2}, // not UTF-8
        {4096, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const QByteArray line = QByteArray(c.length, 'p') + c.input + "\n";
        // With no value among the arguments, the password is taken from standard input.
        const Outcome set = installation.run(setting, {"set", "Database", "ODBSQLPwd"}, line);
        EXPECT_EQ(set.code, c.code) << set.err.toStdString();
        EXPECT_EQ(installation.run(setting, {"get", "Database", "ODBSQLPwd"}).code, c.code == 0 ? 0 : 1);
        if (c.code != 0) {
            // (A long one that is taken does not fit the configuration table.)
            const Outcome item = installation.run(setting, {"item", "set", "Linkwell", "TC1_XMLPassword"}, line);
            EXPECT_EQ(item.code, c.code) << item.err.toStdString();
        }
        // The length goes into the name and address (u4097, u1, u4096), so no case can fail
        // because an earlier one took its address.
        const Outcome user = installation.run(QStringLiteral("tessel-adduser"),
                                          {QByteArray("u") + QByteArray::number(c.length),
                                           QByteArray("u") + QByteArray::number(c.length) + "@example.org"},
                                          line);
        EXPECT_EQ(user.code, c.code) << user.err.toStdString();
    }
    // The refusal has to state the limit itself, not just that the line is too long.
    EXPECT_TRUE(installation.run(setting, {"set", "Database", "ODBSQLPwd"}, QByteArray(5000, 'p') + "\n")
                    .err.contains(QLatin1String("4096")));
}

} // namespace
} // namespace tessel::test
