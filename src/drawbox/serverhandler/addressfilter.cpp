#include "drawbox/serverhandler/addressfilter.h"

#include <QStringList>

namespace tessel {

namespace {

bool IsByteNumber(const QString& piece)
{
    if (piece.isEmpty() || piece.size() > 3)
        return false;
    for (QChar c : piece) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return piece.toInt() <= 255;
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

} // namespace tessel
