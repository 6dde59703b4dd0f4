#pragma once

#include <QString>
#include <QStringList>

// Which clients the mail servers admit, by their dotted address.
namespace tessel {

// Entry is a dotted address compared as text, or four dot-separated pieces
// of which any may be "*" (matching any number from 0 to 255).
bool MatchIPAddress(const QString& Entry, const QString& Address);

// AcceptAddresses holds entries separated by ";", used as written (blanks
// included). Empty admits every client; otherwise one matching entry does.
bool IsClientAccepted(const QString& AcceptAddresses, const QString& Address);

// The entries of AcceptAddresses that no client can match (commas for ";",
// blanks, a piece beyond 255, a name): a list of them alone admits nobody.
// Empty entries (";;", a ";" at the end) are passed over.
QStringList UnreadableEntries(const QString& AcceptAddresses);

} // namespace tessel
