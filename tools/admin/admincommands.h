#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

// What the administrator's commands do, apart from their programs so that
// tests can run them. Each returns the program's exit code: 0 done, 1 not
// found or refused, 2 wrong use, 3 the store failed or the installation is
// not safe to use (a home or settings file that others may write).
namespace tessel::admin {

// tessel-setting get|set|delete KEY NAME [VALUE]: one value of the machine
// settings. KEY lies under Software\Quillon\TesselServer unless it begins
// with "Software\". ODBSQLPwd and PIN values are stored encrypted under the
// installation's storage key, and get never prints them.
int SettingCommand(const QStringList& args, QTextStream& out, QTextStream& err);

// tessel-adduser LOGON EMAIL [DISPLAYNAME]: a user who may collect the mail
// for EMAIL over POP3, with the password given as the first line of input
// (never on the command line, where other users could see it).
int AddUserCommand(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err);

} // namespace tessel::admin
