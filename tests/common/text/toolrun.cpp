/*
 * Runs an external program to its end and hands back its exit code and both output streams, so
 * that tests can compare results with it. toolOutput builds on runTool and adds the demand for
 * exit code 0. Failures are recorded as non-fatal ones, so the caller still receives a result.
 */
#include "toolrun.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace tessel::test {

ToolResult runTool(const QString& program, const QStringList& arguments, const QByteArray& input,
                   const QProcessEnvironment& environment)
{
    ToolResult result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "Could not start " << program.toStdString() << ": " << process.errorString().toStdString();
        return result;
    }
    result.started = true;
    process.write(input);
    // Gives the tool its end of file; a filter reading standard input would otherwise wait for
    // more until the limit.
    process.closeWriteChannel();
    // Guard against a hung tool only; the limit is far above any real run.
    if (!process.waitForFinished(120000)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crashed tool gets -1, which cannot pass the check for 0 in toolOutput.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray toolOutput(const QString& program, const QStringList& arguments, const QByteArray& input,
                      const QProcessEnvironment& environment)
{
    const ToolResult result = runTool(program, arguments, input, environment);
    EXPECT_EQ(result.exitCode, 0) << program.toStdString() << " " << arguments.join(u' ').toStdString()
                                  << " failed: " << result.err.toStdString();
    return result.out;
}

} // namespace tessel::test
