#pragma once

#include <QStringList>

class QCommandLineParser;

namespace tessel::cli {

// For a program with a QCommandLineParser that has its help and version
// options: parses ARGUMENTS (the program's name first). --help and
// --version are answered on standard output (0); an unknown option or any
// argument that is not an option is named on standard error with the usage
// (2). -1 when the program goes on with the parsed options.
int ParseOptions(QCommandLineParser& parser, const QStringList& arguments);

} // namespace tessel::cli
