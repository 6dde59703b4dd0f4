/*
 * Turns an e-mail into the text of an SMS and handles the directives the modem driver reads.
 * FormatMessage builds the text, StripDirectives takes markers out of user text, and
 * AppendFooterDirective puts the rule's own footer directive at the end. A user's text has to be
 * stripped before that directive is added, as StripDirectives would remove it too.
 */
#include "pallor/0/smstext.h"

#include "pallor/contract/stringtable.h"

namespace tessel::pallor0 {

namespace {

const QString kFooterDirective = QStringLiteral("/smf:");
constexpr qsizetype kLongestText = 32767;

QString beforeAt(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return at < 0 ? text : text.left(at);
}

// Removes every occurrence of the marker, searching again from the start
// after each removal so that one that arises from the join goes too.
QString removeAll(QString text, const QString& marker, Qt::CaseSensitivity cs)
{
    for (qsizetype at = text.indexOf(marker, 0, cs); at >= 0; at = text.indexOf(marker, 0, cs))
        text.remove(at, marker.size());
    return text;
}

} // namespace

QString FormatMessage(const OutboundRuleSettings& settings, const QString& FromAddress, const QString& FromName,
                      const QString& Subject, const QString& Body)
{
    const QString& crlf = strings::kCRLF;
    QString result;
    if (!settings.FormatMsg) {
        result = Subject.isEmpty() ? Body : Subject + crlf + Body;
    } else {
        if (settings.FormatFrom) {
            QString sender;
            if (settings.FmtFrmFriendly) {
                // An empty FromName leaves out the sender line; the address is not used instead.
                if (!FromName.isEmpty())
                    sender = beforeAt(FromName);
            } else if (settings.FmtFrmEmail) {
                sender = FromAddress;
            } else if (settings.FmtFrmOther) {
                sender = settings.FmtFrmText;
            }
            if (!sender.isEmpty())
                result = QStringLiteral("FRM:") + sender + crlf;
        }
        if (!settings.FormatSubject) {
            result += Subject;
        } else if (!Subject.isEmpty()) {
            // "RE:" in any case, without an upper-case copy to compare.
            result += QStringLiteral("RE:");
            // The form with the space is tested first, so that "Re: Lunch" and "re:Lunch" both
            // give "RE:Lunch". One prefix is taken off: "Re: Re: Lunch" gives "RE:Re: Lunch".
            if (Subject.startsWith(QLatin1String("RE: "), Qt::CaseInsensitive))
                result += QStringView(Subject).mid(4);
            else if (Subject.startsWith(QLatin1String("RE:"), Qt::CaseInsensitive))
                result += QStringView(Subject).mid(3);
            else
                result += Subject;
        }
        if (!Subject.isEmpty())
            result += crlf;
        result += Body;
    }
    if (result.endsWith(crlf))
        result.chop(crlf.size());
    return result;
}

bool AppendFooterDirective(const OutboundRuleSettings& settings, QString& Text, QString& Preview)
{
    QString base = removeAll(Text, kFooterDirective, Qt::CaseSensitive);
    const QString& footer = settings.SMSFooter;
    Preview = base + footer;
    const qsizetype limit = settings.IncludeSeqNums ? 156 : 160;
    bool tooLong = false;
    // With a 10-character footer, IncludeSeqNums on and MaxCharLimit 160, a base of 155 makes 165:
    // too long, so Preview becomes 146 + 10 = 156 characters. Text is not shortened to
    // MaxCharLimit; the result tells the caller.
    if (Preview.size() > settings.MaxCharLimit) {
        if (limit > footer.size())
            Preview = base.left(limit - footer.size()) + footer;
        tooLong = true;
    }
    Text = base;
    if (footer.isEmpty())
        return tooLong;
    // The cut falls on the base, so the directive and footer stay whole: a 32-character footer
    // leaves 32767 - 5 - 32 = 32730 for the base.
    if (base.size() + kFooterDirective.size() + footer.size() > kLongestText)
        base = base.left(kLongestText - kFooterDirective.size() - footer.size());
    Text = base + kFooterDirective + footer;
    return tooLong;
}

QString StripDirectives(const QString& text)
{
    // Every marker begins with a slash: most texts have none to search for.
    if (!text.contains(QLatin1Char('/')))
        return text;
    QString result = text;
    // Removing one marker may join the text into another: repeat until none
    // of them is left.
    for (;;) {
        // In "/en/cmg:c:", taking out "/cmg:" leaves "/enc:", which the next pass removes. Each
        // pass that changes the text shortens it, so the loop ends.
        const QString before = result;
        for (const QString& marker : {QStringLiteral("/enc:"), QStringLiteral("/cmg:"), kFooterDirective})
            result = removeAll(result, marker, Qt::CaseInsensitive);
        if (result == before)
            return result;
    }
}

} // namespace tessel::pallor0
