#pragma once

#include <QString>

// Which clients the mail servers admit, by their dotted address.
namespace tessel {

// Entry is a dotted address compared as text, or four dot-separated pieces
// of which any may be "*" (matching any number from 0 to 255).
bool MatchIPAddress(const QString& Entry, const QString& Address);

// AcceptAddresses holds entries separated by ";", used as written (blanks
// included). Empty admits every client; otherwise one matching entry does.
bool IsClientAccepted(const QString& AcceptAddresses, const QString& Address);

} // namespace tessel
