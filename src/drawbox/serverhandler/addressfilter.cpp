/*
 * Decides whether a client's dotted address is admitted by a list of entries, and finds the
 * entries that can admit nobody. The list is split at ";" and its entries are tried in turn by
 * MatchIPAddress, the first match deciding. UnreadableEntries puts the same matcher to an example
 * address built from each entry. Nothing is kept between calls.
 */
#include "drawbox/serverhandler/addressfilter.h"

#include <QStringList>

namespace tessel {

namespace {

bool IsByteNumber(const QString& piece)
{
    // At most three characters, so toInt cannot overflow. Leading zeros pass here; IsClientAddress
    // refuses them.
    if (piece.isEmpty() || piece.size() > 3)
        return false;
    for (QChar c : piece) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return piece.toInt() <= 255;
}

// A client's address as the servers are given it: four pieces 0 to 255,
// written without leading zeros.
bool IsClientAddress(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.size() != 4)
        return false;
    for (const QString& piece : pieces)
        if (!IsByteNumber(piece) || (piece.size() > 1 && piece.startsWith(QLatin1Char('0'))))
            return false;
    return true;
}

} // namespace

bool MatchIPAddress(const QString& Entry, const QString& Address)
{
    if (!Entry.contains(QLatin1Char('*')))
        return Entry == Address;
    const QStringList entry = Entry.split(QLatin1Char('.'));
    const QStringList address = Address.split(QLatin1Char('.'));
    if (entry.size() != 4 || address.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        const bool matches = entry[i] == QLatin1String("*") ? IsByteNumber(address[i]) : entry[i] == address[i];
        if (!matches)
            return false;
    }
    return true;
}

bool IsClientAccepted(const QString& AcceptAddresses, const QString& Address)
{
    if (AcceptAddresses.isEmpty())
        return true;
    const QStringList entries = AcceptAddresses.split(QLatin1Char(';'));
    for (const QString& entry : entries) {
        if (MatchIPAddress(entry, Address))
            return true;
    }
    return false;
}

QStringList UnreadableEntries(const QString& AcceptAddresses)
{
    QStringList unreadable;
    for (const QString& entry : AcceptAddresses.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The address the entry is meant for, any piece "*" taken as 0: an
        // entry that does not match it matches no client.
        QStringList pieces = entry.split(QLatin1Char('.'));
        for (QString& piece : pieces)
            if (piece == QLatin1String("*"))
                piece = QStringLiteral("0");
        const QString example = pieces.join(QLatin1Char('.'));
        if (!IsClientAddress(example) || !MatchIPAddress(entry, example))
            unreadable << entry;
    }
    return unreadable;
}

} // namespace tessel
