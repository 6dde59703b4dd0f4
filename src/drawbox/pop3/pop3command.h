#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// How a POP3 command line is read: which command it names and what its
// arguments are. Pure functions over text, without a socket or a store.
namespace tessel::pop3 {

enum class Command { None, Capa, User, Stat, List, Uidl, Retr, Top, Dele, Rset, Quit, Noop };

// The command a line names, matched in upper case: CAPA, STAT, RSET, QUIT and
// NOOP exactly; LIST and UIDL as a prefix; USER, RETR, TOP and DELE as a
// prefix with their blank. None when nothing matches.
Command MatchCommand(const QString& line);

// Whether the line is a password line: its first five characters, in upper
// case, are "PASS ". Such a line is never logged or echoed.
bool IsPassLine(const QString& line);

// The words of a line split at every single blank: two blanks in a row make
// an empty word. The first word is the command.
QStringList SplitWords(const QString& line);

// A word that reads as a decimal number (sign, fraction and exponent
// allowed), rounded to a whole number with halves to even; nothing for any
// other word. Numbers beyond the 64-bit range are clamped to it.
std::optional<qint64> ReadNumber(const QString& word);

} // namespace tessel::pop3
