#pragma once

#include <QString>
#include <QStringList>

namespace tessel::linkwell {

// A number a connector can be given: digits, at most one leading "+",
// between 3 and 20 digits.
bool IsValidRecipient(const QString& recipient);

// Splits a recipient list into the valid numbers and the rest, in order.
void SplitValid(const QString& list, QStringList& valid, QStringList& invalid);

} // namespace tessel::linkwell
