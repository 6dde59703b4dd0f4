/*
 * Answers help and version requests and refuses unknown arguments with plain C output, so no
 * application object is needed. The functions share one convention: -1 means carry on, any other
 * result is the exit code. Refusals go through RefuseArgument, which names the argument and prints
 * the usage lines.
 */
#include "platform/cli/programhelp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

namespace tessel::cli {

namespace {

void PrintUsage(std::FILE* to, const ProgramHelp& help)
{
    // No line break yet: the first usage line continues here and later ones are indented by the
    // width of "usage: ". For the name "prog" and usage "A\nB" this prints "usage: prog A", then
    // "prog B" right below "prog A". An empty line prints the name alone.
    std::fprintf(to, "usage:");
    const char* line = help.usage;
    while (true) {
        const char* end = std::strchr(line, '\n');
        const int length = end ? int(end - line) : int(std::strlen(line));
        std::fprintf(to, "%s%s%s%.*s\n", line == help.usage ? " " : "       ", help.name, length ? " " : "", length,
                     line);
        // A line break at the very end of the usage text does not start another line.
        if (!end || end[1] == '\0')
            break;
        line = end + 1;
    }
}

} // namespace

int RefuseOtherArguments(int argc, char** argv, const ProgramHelp& help, const char* const* accepted)
{
    for (int i = 1; i < argc; ++i) {
        bool taken = false;
        // The first test covers a null list, the second its closing null.
        for (const char* const* word = accepted; word && *word && !taken; ++word)
            taken = std::strcmp(argv[i], *word) == 0;
        if (!taken)
            return RefuseArgument(argv[i], help);
    }
    return -1;
}

namespace {

// Qt's options for programs with windows (QGuiApplication, QApplication and
// the X11 platform's), with one dash or two.
const char* const kQtValued[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                 "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "display", "session",
                                 "style", "stylesheet", "qmljsdebugger"};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb"};

bool Among(std::string_view word, std::span<const char* const> words)
{
    return std::any_of(words.begin(), words.end(), [word](const char* known) { return word == known; });
}

} // namespace

int RefuseOtherWindowArguments(int argc, char** argv, const ProgramHelp& help, const char* const* accepted)
{
    for (int i = 1; i < argc; ++i) {
        bool taken = false;
        for (const char* const* word = accepted; word && *word && !taken; ++word)
            taken = std::strcmp(argv[i], *word) == 0;
        if (taken)
            continue;
        // The dashes come off so that "-style" and "--style" match the same entry; a word without
        // a dash cannot be an option of Qt's.
        std::string_view option(argv[i]);
        if (option.starts_with("--"))
            option.remove_prefix(2);
        else if (option.starts_with('-'))
            option.remove_prefix(1);
        else
            return RefuseArgument(argv[i], help);
        const std::size_t equals = option.find('=');
        // For "-style fusion" there is no "=", so ++i steps onto the value and the loop then skips
        // it. "-style=fusion" carries its value and leaves i alone. The order matters: i moves
        // only after the name has matched.
        if (Among(option.substr(0, equals), kQtValued) && (equals != std::string_view::npos || ++i < argc))
            continue;
        // Flags take no value, so "-reverse=1" is refused.
        if (equals == std::string_view::npos && Among(option, kQtFlags))
            continue;
        // When "-style" comes last, ++i has made i equal to argc; the minimum brings it back, so
        // that the message names "-style".
        return RefuseArgument(argv[std::min(i, argc - 1)], help);
    }
    return -1;
}

const char* VersionNumber() { return TESSEL_VERSION; }

int AnswerHelpOrVersion(int argc, char** argv, const ProgramHelp& help)
{
    // Just the first argument counts: "run --help" gives -1 and is left to the caller.
    if (argc < 2 || argv[1] == nullptr)
        return -1;
    const char* word = argv[1];
    const auto is = [word](const char* option) { return std::strcmp(word, option) == 0; };
    if (is("--version") || is("-v")) {
        std::printf("%s %s\n", help.name, TESSEL_VERSION);
    } else if (is("--help") || is("-h")) {
        PrintUsage(stdout, help);
        std::printf("\n%s\n\n  -h, --help     this text\n  -v, --version  the version\n", help.about);
    } else {
        return -1;
    }
    // A failed flush, as on a full disk, makes the exit code 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int RefuseArgument(const char* argument, const ProgramHelp& help)
{
    std::fprintf(stderr, "%s: unknown argument \"%s\"\n", help.name, argument);
    PrintUsage(stderr, help);
    std::fflush(stderr);
    return 2;
}

} // namespace tessel::cli
