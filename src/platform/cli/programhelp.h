#pragma once

// --help and --version for the programs that have no option parser of their
// own. Called first thing in main, before any application object exists, so
// that the answer needs no display, creates no home and starts nothing.
namespace tessel::cli {

struct ProgramHelp {
    const char* name;  // the program's file name
    const char* usage; // the command lines, one per line, without the name
    const char* about; // what it does, and where its settings come from
};

// When the first argument is --help (-h) or --version (-v), prints the answer
// on standard output and returns 0, the program's exit code; otherwise -1.
int AnswerHelpOrVersion(int argc, char** argv, const ProgramHelp& help);

// For an argument the program does not take: says so and prints its usage
// lines on standard error; returns 2, the program's exit code.
int RefuseArgument(const char* argument, const ProgramHelp& help);

// Refuses the first argument that is not among ACCEPTED (a null-ended list;
// null itself for a program that takes none), before anything is started:
// returns 2 after RefuseArgument, or -1 when every argument is taken.
int RefuseOtherArguments(int argc, char** argv, const ProgramHelp& help, const char* const* accepted);

// As RefuseOtherArguments, for a program with windows: Qt's own options,
// which its application object takes (-platform NAME, -style NAME or
// -style=NAME, -display NAME, -reverse and the like), are taken too; one
// that lacks its value is refused.
int RefuseOtherWindowArguments(int argc, char** argv, const ProgramHelp& help, const char* const* accepted);

const char* VersionNumber();

} // namespace tessel::cli
