/*
 * Parses a command line and turns the outcome into an exit code, or -1 to carry on. It uses
 * parse() rather than process(), which would end the program by itself.
 */
#include "platform/cli/optionparse.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace tessel::cli {

int ParseOptions(QCommandLineParser& parser, const QStringList& arguments)
{
    const QString name = QCoreApplication::applicationName();
    QString why;
    if (!parser.parse(arguments))
        why = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        why = QStringLiteral("unknown argument \"%1\"").arg(parser.positionalArguments().constFirst());
    // Errors come before the help test, so "--help extra" is refused with 2.
    if (!why.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n\n%s", qPrintable(name), qPrintable(why), qPrintable(parser.helpText()));
        std::fflush(stderr);
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        std::fputs(qPrintable(parser.helpText()), stdout);
    else if (parser.isSet(QStringLiteral("version")))
        std::printf("%s %s\n", qPrintable(name), qPrintable(QCoreApplication::applicationVersion()));
    else
        return -1;
    // Output is buffered, so a full disk may show up first at this flush.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace tessel::cli
