#pragma once

#include "platform/cli/programhelp.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>

// What the administrator's commands do, apart from their programs so that
// tests can run them. Each returns the program's exit code: 0 done, 1 not
// found or refused, 2 wrong use, 3 the store failed or the installation is
// not safe to use (a home or settings file that others may write).
namespace tessel::admin {

// The longest password line taken (in characters): far above any password,
// far below a file that every program would parse at its start.
inline constexpr qsizetype kMaxPasswordLength = 4096;

// Why an argument of the command line cannot be taken (it is not valid
// UTF-8 text, and would be stored altered); empty when all can.
QString UnreadableArgument(int argc, char** argv);

extern const cli::ProgramHelp kSettingHelp;
extern const cli::ProgramHelp kAddUserHelp;

// The installation as the Router prepares it at start (its folders safe, the
// default database created), so that users and items may be added before its
// first start. False, with the reasons in `err`, when the home is not safe.
bool PrepareInstallation(QTextStream& err);

// tessel-setting get|set|delete KEY NAME [VALUE]: one value of the machine
// settings. KEY lies under Software\Quillon\TesselServer unless it begins
// with "Software\". ODBSQLPwd and PIN values are stored encrypted under the
// installation's storage key, and get never prints them.
// tessel-setting item get|set|delete CATEGORY NAME [VALUE]: one item of the
// database's configuration table. A password item is stored encrypted, read
// from the first line of `in` (never an argument), and never printed.
// PREPARE (PrepareInstallation in the programs) runs once the command line
// is found right, before the database is opened; false ends the command (3).
using Preparation = std::function<bool()>;
int SettingCommand(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err,
                   const Preparation& prepareItems = {});

// tessel-adduser LOGON EMAIL [DISPLAYNAME]: a user who may collect the mail
// for EMAIL over POP3, with the password given as the first line of input
// (never on the command line, where other users could see it).
// tessel-adduser --sms NAME MOBILE [DISPLAYNAME]: an SMS user of the address
// book, reached by mail to NAME@ or MOBILE@ the mail domain; no mailbox.
int AddUserCommand(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err,
                   const Preparation& prepare = {});

} // namespace tessel::admin
