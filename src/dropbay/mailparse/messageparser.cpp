/*
 * Turns one received message into the values to store. ParseMessage reads the header fields from a
 * copy with uniform line ends, cleans and decodes them, and then lets ReadTextBody choose the body
 * from the untouched message. It does not call UnstuffDots, so the caller must run that first.
 */
#include "dropbay/mailparse/messageparser.h"

#include "common/text/persecond.h"
#include "common/text/utils.h"
#include "dropbay/mailparse/charsetdecode.h"
#include "dropbay/mailparse/headerfields.h"
#include "dropbay/mailparse/textbody.h"
#include "platform/text/windows1252.h"

#include <QDateTime>

namespace tessel::mailparse {

namespace {

constexpr qsizetype kMaxSubject = 255;

// A header value sent with 8-bit octets instead of encoded words: UTF-8
// when it is valid UTF-8, otherwise the single-byte set.
QString RawHeaderText(const QString& value)
{
    // One character above 0x7F is enough to turn the whole value back into bytes and decode it;
    // pure ASCII is returned as it came.
    for (const QChar c : value) {
        if (c.unicode() > 0x7F)
            return DecodeCharset(windows1252::fromUnicode(value), QString());
    }
    return value;
}

// A message without a date takes its arrival's, to the second.
const QString& ReceivedNow()
{
    thread_local modUtils::PerSecond<QString> now(
        [] { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); });
    return now.Now();
}

} // namespace

QString GetFromName(const QString& Value)
{
    if (Value.isEmpty())
        return QString();
    qsizetype open = -1;
    for (qsizetype i = 0; i + 1 < Value.size(); ++i) {
        if (Value[i] != u'"')
            continue;
        if (open < 0) {
            open = i;
        } else {
            return Value.mid(open + 1, i - open - 1);
        }
    }
    // Without a "<" this is the whole value, so a bare address serves as the name.
    QString name = Value.section(QLatin1Char('<'), 0, 0);
    if (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return name;
}

QString CleanSubject(const QString& Value)
{
    QString subject;
    subject.reserve(Value.size());
    for (QChar c : Value) {
        if (c != u'\t' && c != u'\n' && c != u'\r')
            subject.append(c);
    }
    if (subject.size() > kMaxSubject) {
        // Never between the two halves of one character.
        subject.truncate(subject[kMaxSubject - 1].isHighSurrogate() ? kMaxSubject - 1 : kMaxSubject);
    }
    return subject;
}

QString UnstuffDots(const QString& Text)
{
    QString out = Text;
    // The search goes on after each replacement, so a line sent as ".." keeps one dot. The first
    // line has no CR LF before it and needs its own test.
    out.replace(QStringLiteral("\r\n."), QStringLiteral("\r\n"));
    if (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out;
}

ParsedMessage ParseMessage(const QString& MsgData)
{
    ParsedMessage m;
    const QString header = HeaderBlock(modUtils::CanonicalLineEnds(MsgData));
    auto field = [&header](const char16_t* name) { return HeaderField(header, name); };
    m.MsgDate = field(u"Date");
    if (m.MsgDate.isEmpty())
        m.MsgDate = ReceivedNow();

    m.MsgID = field(u"Message-ID");
    if (m.MsgID.startsWith(QLatin1Char('<')))
        m.MsgID.remove(0, 1);
    if (m.MsgID.endsWith(QLatin1Char('>')))
        m.MsgID.chop(1);

    m.ContentType = field(u"Content-Type");
    // The name is cut out before decoding, so a quote or "<" inside an encoded word cannot be
    // taken for a delimiter.
    m.FromName = DecodeEncodedWords(RawHeaderText(GetFromName(field(u"From"))));
    // Cleaning comes last: it also removes line breaks that decoding brings out, and the length
    // limit counts decoded characters.
    m.Subject = CleanSubject(DecodeEncodedWords(RawHeaderText(field(u"Subject"))));

    const TextBody body = ReadTextBody(MsgData);
    m.Body = body.Text;
    // Empty when no text part was found or that part names no type; the message's own value then
    // stays.
    if (!body.ContentType.isEmpty())
        m.ContentType = body.ContentType;
    return m;
}

} // namespace tessel::mailparse
