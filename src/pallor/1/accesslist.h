#pragma once

#include <QString>
#include <QStringList>

// The decisions of the two sender access lists, apart from the database and
// the host: list modes, number and prefix matching, address and domain
// matching, and the texts the rules send and report.
namespace tessel::pallor1 {

// How a list is used. The stored value "1" allows only the listed senders,
// "0" (also an empty or missing value) allows all but the listed ones; any
// other whole number switches the check off, and so does text that is no
// number, which the loader also reports.
enum class ListMode { AllowListed, DenyListed, Off };

struct ParsedMode {
    ListMode mode = ListMode::DenyListed;
    bool understood = true; // false for text that is no whole number
};
ParsedMode ParseListMode(const QString& stored);

// The outcome of one list check: whether it refuses the sender. An empty
// list refuses everybody in allow-list mode and nobody in deny-list mode;
// `listed` says whether the sender is on the list (an empty sender never is).
bool RefusedByList(ListMode mode, qsizetype rows, bool listed);

// The number without one leading "+".
QString WithoutLeadingPlus(const QString& number);

// True when a listed number equals the sender's number, letter case ignored
// and one leading "+" ignored on both sides. An empty sender is never listed.
bool IsNumberListed(const QStringList& numbers, const QString& number);

// True when the sender's number begins with a listed prefix, one leading "+"
// ignored on both sides. An empty prefix matches every number; an empty
// sender matches nothing.
bool HasListedPrefix(const QStringList& prefixes, const QString& number);

// The domain part of an address: the text between the first "@" and the
// next "@" or the end; empty without "@".
QString AddressDomain(const QString& address);

// True when a listed entry equals the text as a whole, letter case ignored.
// An empty text is never listed.
bool IsTextListed(const QStringList& entries, const QString& text);

// The rejection SMS: three lines, each ended by a line feed.
QString UnauthorisedSMSText();

// The body of the rejection e-mail, the refused message quoted.
QString UnauthorisedEmailBody(const QString& fromName, const QString& fromAddress, const QString& sent,
                              const QString& toName, const QString& toAddress, const QString& subject,
                              const QString& body);

// A header value taken from a received message, its line breaks made blanks
// so that it cannot add header lines to a notice.
QString OneLine(const QString& text);

// Exception texts.
QString RefusedSMSDescription(const QString& fromAddress);
QString RefusedEmailDescription(const QString& fromAddress);
QString NoPOP3AccountDescription(const QString& fromAddress);

} // namespace tessel::pallor1
