/*
 * Judges numbers by their characters alone and sorts a semicolon-separated list by that test, each
 * entry going to exactly one of the two output lists.
 */
#include "linkwell/outbound/recipients.h"

#include "linkwell/outbound/textprep.h"

namespace tessel::linkwell {

bool IsValidRecipient(const QString& recipient)
{
    const qsizetype start = recipient.startsWith(QLatin1Char('+')) ? 1 : 0;
    const qsizetype digits = recipient.size() - start;
    if (digits < 3 || digits > 20)
        return false;
    // Compares with the ASCII digits, because QChar::isDigit would also accept the digits of other
    // scripts.
    for (qsizetype i = start; i < recipient.size(); ++i)
        if (recipient.at(i) < QLatin1Char('0') || recipient.at(i) > QLatin1Char('9'))
            return false;
    return true;
}

void SplitValid(const QString& list, QStringList& valid, QStringList& invalid)
{
    // Empty entries are kept and end up in invalid.
    const QStringList recipients = list.isEmpty() ? QStringList{QString()} : list.split(QLatin1Char(';'));
    for (const QString& recipient : recipients)
        (IsValidRecipient(recipient) ? valid : invalid).append(recipient);
}

} // namespace tessel::linkwell
