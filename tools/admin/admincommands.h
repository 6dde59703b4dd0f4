#pragma once

#include "platform/cli/programhelp.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

// What the administrator's commands do, apart from their programs so that
// tests can run them. Each returns the program's exit code: 0 done, 1 not
// found or refused, 2 wrong use, 3 the store failed or the installation is
// not safe to use (a home or settings file that others may write).
namespace tessel::admin {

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
int SettingCommand(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err);

// tessel-adduser LOGON EMAIL [DISPLAYNAME]: a user who may collect the mail
// for EMAIL over POP3, with the password given as the first line of input
// (never on the command line, where other users could see it).
// tessel-adduser --sms NAME MOBILE [DISPLAYNAME]: an SMS user of the address
// book, reached by mail to NAME@ or MOBILE@ the mail domain; no mailbox.
int AddUserCommand(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err);

} // namespace tessel::admin
