/*
 * Decides whether a sender is refused and words the resulting notices, using only the arguments it
 * is given. A caller parses the stored mode, asks a matching function whether the sender is
 * listed, and passes both with the row count to RefusedByList.
 */
#include "pallor/1/accesslist.h"

#include "common/text/utils.h"

namespace tessel::pallor1 {

ParsedMode ParseListMode(const QString& stored)
{
    const QString text = stored.trimmed();
    if (text.isEmpty())
        return {ListMode::DenyListed, true};
    bool ok = false;
    // Surrounding blanks and leading zeros do no harm: " 01 " gives 1. A number too large for 64
    // bits fails like text does and counts as not understood.
    const qlonglong value = text.toLongLong(&ok);
    if (!ok)
        return {ListMode::Off, false};
    if (value == 1)
        return {ListMode::AllowListed, true};
    if (value == 0)
        return {ListMode::DenyListed, true};
    // A number such as 2 or -1 is understood, so the check is off without a report.
    return {ListMode::Off, true};
}

// The row count matters in allow-list mode: with 0 rows everybody is refused, whatever `listed`
// says, so emptying that list shuts out all senders.
bool RefusedByList(ListMode mode, qsizetype rows, bool listed)
{
    switch (mode) {
    case ListMode::AllowListed:
        return rows <= 0 || !listed;
    case ListMode::DenyListed:
        return rows > 0 && listed;
    case ListMode::Off:
        break;
    }
    return false;
}

QString WithoutLeadingPlus(const QString& number)
{
    // Only one sign goes: "++44" becomes "+44".
    return number.startsWith(QLatin1Char('+')) ? number.mid(1) : number;
}

bool IsNumberListed(const QStringList& numbers, const QString& number)
{
    const QString sender = WithoutLeadingPlus(number);
    // A sender of just "+" is empty by now and matches nothing, not even an empty entry.
    if (sender.isEmpty())
        return false;
    for (const QString& entry : numbers) {
        if (WithoutLeadingPlus(entry).compare(sender, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool HasListedPrefix(const QStringList& prefixes, const QString& number)
{
    const QString sender = WithoutLeadingPlus(number);
    if (sender.isEmpty())
        return false;
    for (const QString& prefix : prefixes) {
        // The prefix "+44" is compared as "44" and matches both "+447700" and "447700", but not
        // "00447700". A prefix of just "+" becomes empty and matches every number. Letter case
        // counts here, unlike in IsNumberListed.
        if (sender.startsWith(WithoutLeadingPlus(prefix)))
            return true;
    }
    return false;
}

QString AddressDomain(const QString& address)
{
    const QStringList pieces = address.split(QLatin1Char('@'));
    // "a@b@c" gives "b", and "a@" gives an empty text.
    return pieces.size() >= 2 ? pieces[1] : QString();
}

bool IsTextListed(const QStringList& entries, const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QString& entry : entries) {
        // Entries are compared as stored, without trimming, so a blank around an entry prevents a
        // match.
        if (entry.compare(text, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString UnauthorisedSMSText()
{
    // Lines end in a bare line feed here, whereas the e-mail body uses CR LF.
    return QStringLiteral("FRM:TesselServer\n"
                          "RE:Your last message was rejected by the server.\n"
                          "REASON:You are not authorised to use this service.\n");
}

QString UnauthorisedEmailBody(const QString& fromName, const QString& fromAddress, const QString& sent,
                              const QString& toName, const QString& toAddress, const QString& subject,
                              const QString& body)
{
    QString recipient = toAddress;
    return QStringLiteral("Your message did not reach the intended recipient for the following reason: "
                          "UNAUTHORISED ACCESS.\r\n"
                          "You are not authorised to send messages through this server.")
        + modUtils::BuildOriginalMessage(fromName, fromAddress, sent, toName, recipient, subject, body)
        + QStringLiteral("\r\n\r\n---\r\n"
                         "Note: Please do not reply to this message since it has been sent from an "
                         "unattended mailbox. ");
}

QString OneLine(const QString& text)
{
    QString line = text;
    // Each character is replaced on its own, so a CR LF pair leaves two blanks and the length
    // stays the same.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QString RefusedSMSDescription(const QString& fromAddress)
{
    return QStringLiteral("SMS recieved from unauthorised user. Address: ") + fromAddress
        + QStringLiteral(" failed ACL authentication");
}

QString RefusedEmailDescription(const QString& fromAddress)
{
    return QStringLiteral("Message recieved from unauthorised user. Address: ") + fromAddress
        + QStringLiteral(" failed ACL authentication");
}

// Concerns a notice that could not be sent; the two texts above report the refusal itself.
QString NoPOP3AccountDescription(const QString& fromAddress)
{
    return QStringLiteral("Unable to send a notification message to '") + fromAddress
        + QStringLiteral("'. No POP3 account enabled for this user. Content: [Unauthorised Access]");
}

} // namespace tessel::pallor1
