#include "sendrel/smtpmessage.h"

namespace tessel::sendrel {

namespace {

const QString kCRLF = QStringLiteral("\r\n");

} // namespace

QStringList SplitRecipients(const QString& msgTo)
{
    if (msgTo.isEmpty())
        return {};
    return msgTo.split(QLatin1Char(';'));
}

bool IsSafeAddress(const QString& address)
{
    for (const QChar c : address) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return false;
    }
    return true;
}

QString PrintableAddress(const QString& address)
{
    QString text = address;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString HeaderValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char(' ');
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1Char(' ');
        } else {
            out += c;
        }
    }
    return out;
}

QString QuotedDisplayName(const QString& name)
{
    QString out;
    for (const QChar c : HeaderValue(name)) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString NormaliseLineEnds(const QString& body)
{
    QString out;
    out.reserve(body.size() + body.size() / 32);
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < body.size() && body.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += kCRLF;
        } else if (c == QLatin1Char('\n')) {
            out += kCRLF;
        } else {
            out += c;
        }
    }
    return out;
}

QString DotStuff(const QString& body)
{
    QString out = body;
    out.replace(QStringLiteral("\r\n."), QStringLiteral("\r\n.."));
    if (out.startsWith(QLatin1Char('.')))
        out.prepend(QLatin1Char('.'));
    return out;
}

QString OverrideSender(const QString& msgFrom, const QString& msgTo, bool overrideDomain, const QString& overrideDN)
{
    if (!overrideDomain || msgFrom.isEmpty())
        return msgFrom;
    const QStringList toParts = msgTo.split(QLatin1Char('@'));
    if (toParts.size() > 1 && toParts.at(1) == overrideDN)
        return msgFrom;
    const qsizetype at = msgFrom.indexOf(QLatin1Char('@'));
    const QString local = at < 0 ? msgFrom : msgFrom.left(at);
    return local + QLatin1Char('@') + overrideDN;
}

bool SettingToBool(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool isNumber = false;
    const double number = t.toDouble(&isNumber);
    return isNumber && number != 0.0;
}

QString BuildMessage(const MessageFields& f)
{
    QString text;
    text += QStringLiteral("Date: ") + HeaderValue(f.date) + kCRLF;
    if (!f.friendlyName.isEmpty()) {
        text += QStringLiteral("From: \"") + QuotedDisplayName(f.friendlyName) + QStringLiteral("\" <") +
                HeaderValue(f.sender) + QLatin1Char('>') + kCRLF;
    }
    if (!f.to.isEmpty())
        text += QStringLiteral("To: ") + HeaderValue(f.to) + kCRLF;
    if (!f.subject.isEmpty())
        text += QStringLiteral("Subject: ") + HeaderValue(f.subject) + kCRLF;
    const QString content = f.content.isEmpty()
                                ? QStringLiteral("text/plain; charset=\"") + f.defaultCharSet + QLatin1Char('"')
                                : HeaderValue(f.content);
    text += QStringLiteral("Content-Type: ") + content + kCRLF;
    text += QStringLiteral("Message-ID: <") + HeaderValue(f.messageId) + QLatin1Char('>') + kCRLF;
    text += kCRLF;
    text += DotStuff(NormaliseLineEnds(f.body));
    return text;
}

} // namespace tessel::sendrel
