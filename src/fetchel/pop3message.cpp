/*
 * Turns one raw RETR reply into the fields the host is given. ParseMessage strips the reply down
 * to the mail, takes the decoded values from the mail gateway's parser, and reads the date and the
 * addresses itself from the header block, using SplitAddress for the latter.
 */
#include "fetchel/pop3message.h"

#include "common/text/utils.h"
#include "dropbay/mailparse/headerfields.h"
#include "dropbay/mailparse/messageparser.h"
#include "dropbay/mailparse/textbody.h"

namespace tessel::fetchel {

void SplitAddress(const QString& Value, QString& Name, QString& Address)
{
    Name.clear();
    if (Value.startsWith(QLatin1Char('"'))) {
        // For "Ann" <x> the closing quote is at 4 and the name is the 3 characters from 1; a value
        // that is just "Ann" gives no name, its closing quote being the last character.
        const qsizetype close = Value.left(Value.size() - 1).indexOf(QLatin1Char('"'), 1);
        if (close > 0)
            Name = Value.mid(1, close - 1);
    }
    const qsizetype open = Value.left(Value.size() - 1).indexOf(QLatin1Char('<'));
    if (open < 0) {
        Address = Value;
        return;
    }
    Address = Value.mid(open + 1);
    if (Address.endsWith(QLatin1Char('>')))
        Address.chop(1);
}

FetchedMessage ParseMessage(const QString& RawData)
{
    // The status line goes, then the transparency dots, so that the mail is
    // read as the mail gateway reads one it received.
    QString text = RawData;
    if (text.startsWith(QLatin1String("+OK"))) {
        const qsizetype statusEnd = text.indexOf(QLatin1String("\r\n"));
        // Without a CR LF the whole text counts as status line and nothing remains; otherwise the
        // 2 takes the line end along.
        text.remove(0, statusEnd < 0 ? text.size() : statusEnd + 2);
    }
    text = mailparse::UnstuffDots(text);
    const mailparse::ParsedMessage parsed = mailparse::ParseMessage(text);
    const QString header = mailparse::HeaderBlock(modUtils::CanonicalLineEnds(text));

    FetchedMessage m;
    m.MsgDate = mailparse::HeaderField(header, u"Date");
    if (m.MsgDate.isEmpty())
        m.MsgDate = modUtils::FormatRFC822Date(QString());
    m.MsgID = parsed.MsgID;
    m.ContentType = parsed.ContentType;
    // A bare address has no display name.
    const QString from = mailparse::HeaderField(header, u"From");
    m.FromName = from.contains(QLatin1Char('<')) ? parsed.FromName : QString();
    m.Subject = parsed.Subject;
    m.Body = parsed.Body;
    QString ignoredName;
    SplitAddress(mailparse::HeaderField(header, u"To"), ignoredName, m.ToAddress);
    SplitAddress(from, ignoredName, m.FromAddress);
    return m;
}

} // namespace tessel::fetchel
