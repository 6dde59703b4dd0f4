#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tessel::test {

// Output of an independent command-line tool fed the same input as our code.
struct ToolResult {
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program with the input on its standard input. A program that
// cannot start or does not finish fails the calling test.
ToolResult runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Runs the program and expects exit code 0; returns its standard output.
QByteArray toolOutput(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

} // namespace tessel::test
