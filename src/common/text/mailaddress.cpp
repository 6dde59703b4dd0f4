/*
 * Checks mail addresses and builds the quoted header block for a reply. ValidateEmailAddress first
 * refuses forbidden characters, then trims and scans the address once for brackets and '@', and
 * finally strips the angle brackets from the caller's string. HasNoInvalidChars is a separate test
 * with its own list.
 */
#include "common/text/utils.h"

namespace tessel::modUtils {

// Stops at the first listed character; an empty text passes.
bool HasNoInvalidChars(QStringView text)
{
    static const QString invalid = QStringLiteral("*$#|=?';:{}!&");
    for (QChar c : text) {
        if (invalid.contains(c))
            return false;
    }
    return true;
}

namespace {

// Characters an address never holds outside a quoted string, and those that
// may stand in a local part (o'brien, a=b, x+y!z) but never in a domain.
// Told by a switch: the mail gateway checks two addresses a mail.
bool NeverInAddress(char16_t c)
{
    switch (c) {
    case u';': case u':': case u',': case u'\\': case u'"': case u'(': case u')': case u'[': case u']':
        return true;
    default:
        return false;
    }
}

bool NeverInDomain(char16_t c)
{
    switch (c) {
    case u'*': case u'$': case u'#': case u'|': case u'=': case u'?': case u'\'': case u'{': case u'}':
    case u'!': case u'&': case u'%': case u'/': case u'^': case u'`': case u'~':
        return true;
    default:
        return false;
    }
}

// Splits at the last '@', so "o'brien@host" passes and "x@ho!st" does not. Without an '@' the
// position is -1 and the whole text is held to the domain rules. Angle brackets are in neither
// list because the caller checks their placement.
bool HasForbiddenChars(QStringView address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    for (qsizetype i = 0; i < address.size(); ++i) {
        const char16_t c = address[i].unicode();
        if (NeverInAddress(c) || (i > at && NeverInDomain(c)))
            return true;
    }
    return false;
}

} // namespace

bool ValidateEmailAddress(QString& address)
{
    if (HasForbiddenChars(address))
        return false;
    if (address.isEmpty() || address == QLatin1String(" "))
        return false;
    // Must come before last is computed, since the bracket checks rely on final positions. The
    // caller's string keeps this change even if the address is refused later.
    if (address.startsWith(QLatin1Char(' ')))
        address.remove(0, 1);

    const qsizetype last = address.size() - 1;
    bool open = false;
    bool close = false;
    bool misplaced = false;
    bool oddAts = false;
    for (qsizetype i = 0; i <= last; ++i) {
        const QChar c = address[i];
        if (c.unicode() == 0)
            return false;
        if (c == u'<') {
            // '<' may stand only first and '>' only last, with the '<' already seen.
            if (i != 0 || open || close)
                misplaced = true;
            open = true;
        } else if (c == u'>') {
            if (i != last || close || !open)
                misplaced = true;
            close = true;
        } else if (c == u'@') {
            oddAts = !oddAts;
        }
    }
    // The flag flips at each '@', so an address without one fails here.
    if (misplaced || !oddAts)
        return false;
    if (open && close) {
        address = address.mid(1, address.size() - 2);
        return true;
    }
    // A '<' that was never closed gets this far and is refused here.
    return !open && !close;
}

QString BuildOriginalMessage(const QString& senderName, const QString& senderAddress,
                             const QString& sentDate, const QString& recipientName,
                             QString& recipientAddress, const QString& subject,
                             const QString& body)
{
    // Also changes the caller's variable, which holds "Unknown" afterwards.
    if (recipientAddress.isEmpty())
        recipientAddress = QStringLiteral("Unknown");
    const QString crlf = QStringLiteral("\r\n");
    QString out = crlf + crlf;
    out += QStringLiteral("-----Original Message-----") + crlf;
    out += QStringLiteral("From: ") + senderName + QStringLiteral(" [") + senderAddress + QLatin1Char(']') + crlf;
    out += QStringLiteral("Sent: ") + sentDate + crlf;
    // The blank is added only after a name, so an empty name and address give "To: [Unknown]".
    out += QStringLiteral("To: ") + recipientName + (recipientName.isEmpty() ? QString() : QStringLiteral(" "))
        + QLatin1Char('[') + recipientAddress + QLatin1Char(']') + crlf;
    out += QStringLiteral("Subject: ") + subject + crlf;
    // The empty line parts the header lines from the quoted body.
    out += crlf;
    out += body + crlf;
    return out;
}

} // namespace tessel::modUtils
