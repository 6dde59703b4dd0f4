#include "drawbox/pop3/messagerender.h"

#include "common/crypto/cryptofunctions.h"
#include "common/text/mailheader.h"
#include "common/text/utils.h"
#include "platform/text/windows1252.h"

#include <QRegularExpression>
#include <QStringList>

namespace tessel::pop3 {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The quoted-string of RFC 5322 for a display name.
QString QuotedName(const QString& name)
{
    return QLatin1Char('"') + mailheader::QuotedPairs(name) + QLatin1Char('"');
}

// The Content value: its first line is the content type; any further line
// that the store keeps in it (a transfer-encoding header) goes out as a
// header line of its own. Empty lines, which would end the header block, are
// dropped, and a line that is no header field is folded onto the one before.
QString ContentLines(const QString& content)
{
    static const QRegularExpression kHeaderField(QStringLiteral("^[!-9;-~]+:"));
    const QStringList pieces = content.split(kCrLf);
    QString result = HeaderValue(pieces.first());
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString piece = HeaderValue(pieces[i]);
        if (piece.trimmed().isEmpty())
            continue;
        result += kCrLf;
        if (!kHeaderField.match(piece).hasMatch())
            result += QLatin1Char(' ');
        result += piece;
    }
    return result;
}

QString DateLine(const MailDropRow& row, const RenderContext& context)
{
    if (!row.DTReceived.isEmpty())
        return HeaderValue(row.DTReceived);
    if (!context.DateWhenEmpty.isEmpty())
        return HeaderValue(context.DateWhenEmpty);
    return modUtils::FormatRFC822Date(QString());
}

} // namespace

QString HeaderValue(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar ch = value[i];
        if (ch == u'\r') {
            result += QLatin1Char(' ');
            if (i + 1 < value.size() && value[i + 1] == u'\n')
                ++i;
        } else if (ch == u'\n') {
            result += QLatin1Char(' ');
        } else if ((ch.unicode() < 0x20 && ch != u'\t') || ch.unicode() == 0x7F) {
            continue;
        } else {
            result += ch;
        }
    }
    return result;
}

QString RenderMessage(const MailDropRow& row, const RenderContext& context)
{
    // The item's key makes the id unique (one message sent to two people,
    // or twice at the same second, is two items); the digest of stored
    // fields keeps it unique across databases. Both are the same in every
    // session.
    const QString id = HeaderValue(row.GWQID) + QLatin1Char('.') +
                       modCryptoFunctions::HashString(row.DTReceived + row.FromName + row.FromAddress + row.ToAddress);

    const QString name = HeaderValue(row.FromName);
    const QString address = mailheader::AngleAddress(HeaderValue(row.FromAddress));
    const QString from = mailheader::IsPlainAscii(name)
                             ? QuotedName(name) + QLatin1Char(' ') + address
                             : mailheader::NameAndAddress(6, EncodeHeaderText(name), address);

    QString block;
    block += QStringLiteral("Date: ") + DateLine(row, context) + kCrLf;
    block += QStringLiteral("Subject: ") + EncodeHeaderText(HeaderValue(row.Subject)) + kCrLf;
    block += QStringLiteral("MIME-Version: 1.0") + kCrLf;
    const QString content = ContentLines(row.Content);
    block += QStringLiteral("Content-Type: ") + content + kCrLf;
    // Items store their transfer encoding only when the body needs one.
    if (!content.contains(QLatin1String("Content-Transfer-Encoding:"), Qt::CaseInsensitive))
        block += QStringLiteral("Content-Transfer-Encoding: 7bit") + kCrLf;
    block += QStringLiteral("Message-ID: <") + id + QLatin1Char('@') + HeaderValue(context.HostName) +
             QLatin1Char('>') + kCrLf;
    block += QStringLiteral("From: ") + from + kCrLf;
    block += QStringLiteral("To: <") + HeaderValue(row.ToAddress) + QLatin1Char('>') + kCrLf;
    block += kCrLf;
    return block;
}

qint64 MessageSize(const MailDropRow& row, const RenderContext& context)
{
    // Octets as RETR sends them before the dots are stuffed: the header block
    // as it is encoded on the wire (one byte per character), the body (whose
    // stored length counts characters) and the line end after it.
    return windows1252::fromUnicode(RenderMessage(row, context)).size() + row.BodyLength + 2;
}

QString UniqueId(const MailDropRow& row, const RenderContext& context)
{
    if (row.MessageID.isEmpty())
        return modCryptoFunctions::HashString(RenderMessage(row, context));
    bool usable = row.MessageID.size() <= 70;
    for (const QChar ch : row.MessageID)
        usable = usable && ch.unicode() >= 0x21 && ch.unicode() <= 0x7E;
    // An id with blanks or line breaks would break the UIDL listing.
    return usable ? row.MessageID : modCryptoFunctions::HashString(row.MessageID);
}

QString TopLines(const QString& Body, qint64 Count)
{
    const QStringList pieces = Body.split(QLatin1Char('\n'));
    const qint64 last = pieces.size() - 1;
    if (Count > last)
        return Body;
    if (Count <= 0)
        return QString();
    QStringList lines;
    for (qint64 i = 0; i < Count; ++i) {
        QString piece = pieces[i];
        if (piece.endsWith(QLatin1Char('\r')))
            piece.chop(1);
        lines << piece;
    }
    return lines.join(kCrLf);
}

QString ByteStuff(const QString& Body)
{
    QString stuffed = Body;
    stuffed.replace(QStringLiteral("\n."), QStringLiteral("\n.."));
    if (stuffed.startsWith(QLatin1Char('.')))
        stuffed.prepend(QLatin1Char('.'));
    return stuffed;
}

} // namespace tessel::pop3
