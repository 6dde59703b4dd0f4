#include "dropbay/mailparse/bodydecoder.h"

#include "common/text/trimcrlf.h"
#include "dropbay/mailparse/transferdecode.h"
#include "modemix/codec/fieldreader.h"

#include <QStringList>

namespace tessel::mailparse {

namespace {

const QString kEmptyLine = QStringLiteral("\r\n\r\n");

QString Field(const QString& text, const QString& name, qint16 occurrence)
{
    return modemix::GetFieldValue(text, name, occurrence);
}

QString Trimmed(QString text)
{
    return TrimCRLF(text);
}

// The boundary of the innermost multipart level, without its quotes.
QString FindBoundary(const QString& text)
{
    QString bnd = Field(text, QStringLiteral("Boundary="), 2);
    if (bnd.toUpper().startsWith(QLatin1String("APPLE-MAIL")) && bnd.contains(QLatin1Char(';')))
        bnd = Field(text, QStringLiteral("Boundary="), 1);
    if (bnd.startsWith(QLatin1Char('"')))
        bnd.remove(0, 1);
    const QString upper = bnd.toUpper();
    if (upper.startsWith(QLatin1String("0__=")) || upper.startsWith(QLatin1String("1__="))) {
        const qsizetype quote = bnd.indexOf(QLatin1Char('"'));
        if (quote >= 0)
            bnd.truncate(quote);
    }
    if (bnd.endsWith(QLatin1Char('"')))
        bnd.chop(1);
    return bnd;
}

QString TransferDecode(const QString& body, const QString& transferEncoding)
{
    const QString encoding = transferEncoding.toLower();
    if (encoding == QLatin1String("base64"))
        return Base64Decode(body);
    if (encoding == QLatin1String("quoted-printable"))
        return QPDecode(body);
    return body;
}

} // namespace

QString GetBody(const QString& Text)
{
    const qsizetype split = Text.indexOf(kEmptyLine);
    if (split < 0)
        return QString();
    return Trimmed(Text.mid(split + kEmptyLine.size()));
}

QString ExtractTextPart(const QString& Text)
{
    const QString bnd = FindBoundary(Text);
    const QStringList pieces = Text.split(QStringLiteral("--") + bnd);
    for (const QString& piece : pieces) {
        if (!Field(piece, QStringLiteral("Content-Type:"), 1).toUpper().startsWith(QLatin1String("TEXT/PLAIN")))
            continue;
        const qsizetype split = piece.indexOf(kEmptyLine);
        return Trimmed(split < 0 ? piece : piece.mid(split));
    }
    return Text;
}

QString StripTags(const QString& Html)
{
    QString kept;
    kept.reserve(Html.size());
    bool inTag = false;
    bool everClosed = false;
    for (QChar c : Html) {
        if (!inTag && c == u'<') {
            inTag = true;
        } else if (inTag && c == u'>') {
            inTag = false;
            everClosed = true;
        } else if (!inTag) {
            kept.append(c);
        }
    }
    if (Html.startsWith(QLatin1Char('<')) && !everClosed)
        return Trimmed(Html);
    return Trimmed(kept);
}

QString DecodeBody(const QString& Text, QString& ContentType, QString& TransferEncoding)
{
    TransferEncoding = Field(Text, QStringLiteral("Content-Transfer-Encoding:"), 1);
    const QString type = ContentType.toLower();

    if (type.startsWith(QLatin1String("text/plain")) || type == QLatin1String("text"))
        return TransferDecode(GetBody(Text), TransferEncoding);

    if (type.startsWith(QLatin1String("multipart/alternative")) || type.startsWith(QLatin1String("multipart/mixed"))
        || type.startsWith(QLatin1String("multipart/report"))) {
        const QString part = ExtractTextPart(Text);
        ContentType = Field(Text, QStringLiteral("Content-Type:"), 2);
        return TransferDecode(part, TransferEncoding);
    }

    if (type.startsWith(QLatin1String("text/html")))
        return StripTags(GetBody(Text));

    if (!type.isEmpty())
        return Trimmed(Text);

    for (const char* name : {"MIME-VERSION:", "SUBJECT:", "MESSAGE-ID:"}) {
        if (!Field(Text, QLatin1String(name), 1).isEmpty())
            return GetBody(Text);
    }
    return Trimmed(Text);
}

} // namespace tessel::mailparse
