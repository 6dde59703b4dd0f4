/*
 * Builds the text of one mail, from the Date header to the last body line, and supplies the
 * helpers that split, check and rewrite addresses. BuildMessage is where the parts meet, and its
 * body steps depend on their order: line ends are unified, the charset is settled (which may turn
 * the body into UTF-8 bytes), the transfer encoding is chosen from that result, and leading dots
 * are doubled last. The functions keep no state between calls.
 */
#include "sendrel/smtpmessage.h"

#include "common/text/codecs.h"
#include "common/text/mailheader.h"
#include "common/text/utils.h"
#include "platform/text/windows1252.h"

namespace tessel::sendrel {

namespace {

const QString kCRLF = QStringLiteral("\r\n");
constexpr qsizetype kMaxLine = 998;

// ASCII without NUL in lines of at most 998 octets (body line ends CR LF).
bool IsSevenBitText(const QString& body)
{
    // Counts the characters since the last LF, leaving out CR: a line of 998 passes, one of 999
    // doesn't.
    qsizetype column = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char16_t c = body[i].unicode();
        if (c > 0x7F || c == 0)
            return false;
        if (c == u'\n') {
            column = 0;
        } else if (c != u'\r' && ++column > kMaxLine) {
            return false;
        }
    }
    return true;
}

// The Content-Type value, and the body as the single-byte text of its bytes.
// A content type given whole stays, its body already in those bytes. A bare
// charset name (what the e-mail carrier passes) or none makes a text type;
// text the single-byte set cannot carry goes as UTF-8 rather than as "?".
QString TypedBody(const MessageFields& f, QString& body)
{
    const QString content = HeaderValue(f.content);
    // The slash tells a full type such as "text/html" from a bare name: "iso-8859-1" has none and
    // becomes text/plain with that charset.
    if (content.contains(QLatin1Char('/')))
        return content;
    QString charset = content.trimmed().isEmpty() ? f.defaultCharSet : content.trimmed();
    // This wins over a charset the caller named. body is changed in place, so the 7-bit check and
    // the encoding in BuildMessage work on the UTF-8 bytes, one per character.
    if (!windows1252::canEncode(body)) {
        charset = QStringLiteral("utf-8");
        body = modCodecs::UTF8Encode(body);
    }
    return QStringLiteral("text/plain; charset=\"") + charset + QLatin1Char('"');
}

} // namespace

QStringList SplitRecipients(const QString& msgTo)
{
    // Splitting an empty string would give one empty entry, and so a recipient that nobody named.
    if (msgTo.isEmpty())
        return {};
    return msgTo.split(QLatin1Char(';'));
}

// Looks only for the characters that would break an address out of its angle brackets or its
// command line. It doesn't check that the text is a well-formed address; an empty one passes.
bool IsSafeAddress(const QString& address)
{
    for (const QChar c : address) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return false;
    }
    return true;
}

// For log lines only: each CR or LF becomes a space, which keeps the entry on one line.
QString PrintableAddress(const QString& address)
{
    QString text = address;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// A line break inside a value would end the header and turn the rest into a line of its own. CR LF
// counts as one break: "a\r\nb" gives "a b", while "a\n\nb" gives two spaces.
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

// Returns the name without the surrounding quotes, which BuildMessage adds.
QString QuotedDisplayName(const QString& name)
{
    return mailheader::QuotedPairs(HeaderValue(name));
}

QString NormaliseLineEnds(const QString& body)
{
    return modUtils::CanonicalLineEnds(body);
}

// The receiver strips one leading dot from each line, so one is added here. The search relies on
// CR LF line ends, and the first line needs its own test because no break precedes it: ".a\r\n.b"
// becomes "..a\r\n..b".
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

// Beyond the two words a number counts, true unless zero: "1" and "-1" are true; "0", an empty
// text and other words such as "yes" are false.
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
    const QString name = HeaderValue(f.friendlyName);
    if (!name.isEmpty()) {
        const QString address = mailheader::AngleAddress(HeaderValue(f.sender));
        // A plain ASCII name goes in quotes; any other has to be encoded first, as a header can't
        // carry it raw.
        const QString from = mailheader::IsPlainAscii(name)
                                 ? QLatin1Char('"') + QuotedDisplayName(name) + QStringLiteral("\" ") + address
                                 : mailheader::NameAndAddress(6, mailheader::EncodeHeaderText(name), address);
        text += QStringLiteral("From: ") + from + kCRLF;
    } else if (!f.sender.isEmpty()) {
        // A message must name its author.
        text += QStringLiteral("From: ") + mailheader::AngleAddress(HeaderValue(f.sender)) + kCRLF;
    }
    // Recipients are parted by ";" inside the program but by commas in a header: "a;b" becomes "a,
    // b".
    if (!f.to.isEmpty())
        text += QStringLiteral("To: ") + SplitRecipients(HeaderValue(f.to)).join(QStringLiteral(", ")) + kCRLF;
    if (!f.subject.isEmpty())
        text += QStringLiteral("Subject: ") + mailheader::EncodeHeaderText(HeaderValue(f.subject)) + kCRLF;
    text += QStringLiteral("MIME-Version: 1.0") + kCRLF;
    QString body = NormaliseLineEnds(f.body);
    text += QStringLiteral("Content-Type: ") + TypedBody(f, body) + kCRLF;
    // Must follow TypedBody, since the body may have become UTF-8 bytes there.
    if (IsSevenBitText(body)) {
        text += QStringLiteral("Content-Transfer-Encoding: 7bit") + kCRLF;
    } else {
        // The conversation opens with HELO, so the peer takes 7-bit text only
        // (RFC 5321), in lines of at most 998 octets.
        text += QStringLiteral("Content-Transfer-Encoding: quoted-printable") + kCRLF;
        body = modCodecs::QPEncode(body);
    }
    text += QStringLiteral("Message-ID: <") + HeaderValue(f.messageId) + QLatin1Char('>') + kCRLF;
    text += kCRLF;
    // Comes after the encoding, because the soft line breaks of quoted-printable can move a dot to
    // the start of a line.
    text += DotStuff(body);
    return text;
}

} // namespace tessel::sendrel
