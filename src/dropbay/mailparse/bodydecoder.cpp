/*
 * Takes the readable text out of a mail body by plain string search, without building a tree of
 * its parts. ExtractTextPart() cuts the text at its boundary and returns the first plain-text
 * piece; StripTags() is independent of it and drops what stands between angle brackets.
 */
#include "dropbay/mailparse/bodydecoder.h"

#include "common/text/trimcrlf.h"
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
    // Such a value may run on past its closing quote. Once the leading quote is gone, 0__=AB"; x
    // is cut at index 6 to 0__=AB.
    if (upper.startsWith(QLatin1String("0__=")) || upper.startsWith(QLatin1String("1__="))) {
        const qsizetype quote = bnd.indexOf(QLatin1Char('"'));
        if (quote >= 0)
            bnd.truncate(quote);
    }
    if (bnd.endsWith(QLatin1Char('"')))
        bnd.chop(1);
    return bnd;
}

} // namespace

QString ExtractTextPart(const QString& Text)
{
    const QString bnd = FindBoundary(Text);
    const QStringList pieces = Text.split(QStringLiteral("--") + bnd);
    for (const QString& piece : pieces) {
        if (!Field(piece, QStringLiteral("Content-Type:"), 1).toUpper().startsWith(QLatin1String("TEXT/PLAIN")))
            continue;
        // The slice still begins with the empty line itself, which is left to Trimmed(). A piece
        // without one is returned with its header lines.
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
    // Text that opens with a bracket but never closes a tag is returned whole; otherwise an
    // unclosed bracket drops the rest, so "a <b" keeps only what precedes the bracket.
    if (Html.startsWith(QLatin1Char('<')) && !everClosed)
        return Trimmed(Html);
    return Trimmed(kept);
}

} // namespace tessel::mailparse
