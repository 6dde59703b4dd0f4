/*
 * Finds the text of a message and turns it into readable characters. ReadTextBody splits the
 * message into header and body; with a Content-Type field, FindText walks the tree of parts and
 * returns a still encoded candidate, otherwise the message itself becomes the candidate. TextOf
 * then undoes the encodings in a fixed order. The splitting steps look for CR LF only, so line
 * ends must be made uniform before them.
 */
#include "dropbay/mailparse/textbody.h"

#include "common/text/utils.h"
#include "dropbay/mailparse/bodydecoder.h"
#include "dropbay/mailparse/charsetdecode.h"
#include "dropbay/mailparse/headerfields.h"
#include "dropbay/mailparse/mimeparams.h"
#include "dropbay/mailparse/transferdecode.h"
#include "platform/text/windows1252.h"

#include <QStringList>

namespace tessel::mailparse {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Bounds the recursion of FindText, whose depth is set by the sender's nesting; the message itself
// is depth 0.
constexpr int kMaxDepth = 16;

struct Entity {
    QString header; // with the CR LF of its last line
    QString body;
};

Entity SplitEntity(const QString& text)
{
    const QString header = HeaderBlock(text);
    // The 2 skips the empty line: for "A: b", an empty line and "hi", the header has 6 characters
    // with its CR LF and the body starts at 8. Without an empty line the body is empty.
    return {header, text.mid(header.size() + 2)};
}

// The body parts of a multipart body: the text between delimiter lines
// ("--" boundary, blanks allowed after it) up to the close delimiter. The
// CR LF before a delimiter belongs to the delimiter.
QStringList SplitParts(const QString& body, const QString& boundary)
{
    QStringList parts;
    const QString dash = QStringLiteral("--") + boundary;
    // While this is -1 no delimiter has been seen, so text before the first one is not a part.
    qsizetype start = -1; // where the current part begins
    qsizetype lineStart = 0;
    while (lineStart <= body.size()) {
        qsizetype lineEnd = body.indexOf(kCrLf, lineStart);
        if (lineEnd < 0)
            lineEnd = body.size();
        const QStringView line = QStringView(body).mid(lineStart, lineEnd - lineStart);
        if (line.startsWith(dash)) {
            const QStringView rest = line.mid(dash.size());
            const bool close = rest.startsWith(QLatin1String("--"));
            // The rest of the line is checked so that a longer boundary with the same beginning
            // does not match: with boundary "ab", the line "--abc" is ordinary text.
            if (close || rest.trimmed().isEmpty()) {
                // Two delimiter lines in a row leave lineStart equal to start; without qMax the
                // length would be -2 instead of 0 for an empty part.
                if (start >= 0)
                    parts << body.mid(start, qMax<qsizetype>(lineStart - 2, start) - start);
                if (close)
                    return parts;
                start = lineEnd + 2;
            }
        }
        lineStart = lineEnd + 2;
    }
    // No close delimiter: the last part runs to the end.
    if (start >= 0 && start <= body.size())
        parts << body.mid(start);
    return parts;
}

// What FindText learned about one text entity. The body stays encoded, so only the entity finally
// chosen is decoded.
struct Candidate {
    bool found = false;
    bool html = false;
    QString contentType;
    QString transferEncoding;
    QString charset;
    bool flowed = false;
    bool delSp = false;
    QString body; // still transfer-encoded
};

// DefaultType is the type of an entity without a Content-Type field: a
// part of a multipart/digest is a message (RFC 2046), any other a text.
Candidate FindText(const Entity& entity, int depth, const QString& defaultType)
{
    Candidate none;
    if (depth > kMaxDepth)
        return none;
    const QString typeValue = HeaderField(entity.header, u"Content-Type");
    const MimeField type = ParseMimeField(typeValue);
    const MimeField disposition = ParseMimeField(HeaderField(entity.header, u"Content-Disposition"));
    // Tested before the media type, so a multipart marked as an attachment is skipped with all its
    // parts.
    if (disposition.Value == QLatin1String("attachment"))
        return none;

    const QString mediaType = type.Value.isEmpty() ? defaultType : type.Value;
    if (mediaType.startsWith(QLatin1String("multipart/"))) {
        const QString boundary = type.Params.value(QStringLiteral("boundary"));
        if (boundary.isEmpty())
            return none;
        const bool alternative = mediaType == QLatin1String("multipart/alternative");
        const QString partType =
            mediaType == QLatin1String("multipart/digest") ? QStringLiteral("message/rfc822") : QStringLiteral("text/plain");
        Candidate html;
        for (const QString& part : SplitParts(entity.body, boundary)) {
            const Candidate found = FindText(SplitEntity(part), depth + 1, partType);
            if (!found.found)
                continue;
            // Plain text ends the search at once. HTML does so too, except in
            // multipart/alternative, where a later part may hold the same text as plain; the first
            // HTML part is kept in case none does.
            if (!found.html || !alternative)
                return found;
            if (!html.found)
                html = found;
        }
        return html;
    }

    const bool plain = mediaType == QLatin1String("text/plain") || mediaType == QLatin1String("text");
    // This also ends the search for digest parts without a type of their own, as their default is
    // message/rfc822.
    if (!plain && mediaType != QLatin1String("text/html"))
        return none;
    Candidate found;
    found.found = true;
    found.html = !plain;
    found.contentType = typeValue;
    found.transferEncoding = HeaderField(entity.header, u"Content-Transfer-Encoding");
    found.charset = type.Params.value(QStringLiteral("charset"));
    found.flowed = plain && type.Params.value(QStringLiteral("format")).compare(QLatin1String("flowed"), Qt::CaseInsensitive) == 0;
    found.delSp = type.Params.value(QStringLiteral("delsp")).compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
    found.body = entity.body;
    return found;
}

QString TransferDecoded(const QString& body, const QString& encoding)
{
    const QString name = encoding.trimmed().toLower();
    if (name == QLatin1String("base64"))
        return Base64Decode(body);
    if (name == QLatin1String("quoted-printable"))
        return QPDecode(body);
    // Other encodings, such as 7bit and 8bit, or none at all, leave the body unchanged.
    return body;
}

QString TrimLineEnds(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Goes by whole CR LF pairs; blanks at either end stay.
    while (end - begin >= 2 && text[begin] == u'\r' && text[begin + 1] == u'\n')
        begin += 2;
    while (end - begin >= 2 && text[end - 2] == u'\r' && text[end - 1] == u'\n')
        end -= 2;
    return text.mid(begin, end - begin);
}

// The order matters: the transfer encoding hides the bytes, the charset needs those bytes, and
// Unflow needs CR LF line ends, which decoding may have replaced with lone ones. The CR LF added
// for StripTags, if it survives at the end, is trimmed off again.
QString TextOf(const Candidate& candidate)
{
    const QString bytes = TransferDecoded(candidate.body, candidate.transferEncoding);
    QString text = modUtils::CanonicalLineEnds(DecodeCharset(windows1252::fromUnicode(bytes), candidate.charset));
    if (candidate.flowed)
        text = Unflow(text, candidate.delSp);
    if (candidate.html)
        text = modUtils::CanonicalLineEnds(StripTags(text + QStringLiteral("\r\n")));
    return TrimLineEnds(text);
}

} // namespace

// Collects lines in paragraph until a hard line end, a change of quote depth or a signature line
// flushes it. The lines ">> a " and ">> b" both have depth 2 and become ">> a b", or ">> ab" with
// DelSp.
QString Unflow(const QString& Text, bool DelSp)
{
    const QStringList lines = Text.split(kCrLf);
    QStringList out;
    QString paragraph;
    int paragraphDepth = -1; // -1: no paragraph open
    auto flush = [&] {
        if (paragraphDepth < 0)
            return;
        // The quote marks were taken off each line and are put back once for the joined paragraph.
        const QString prefix = paragraphDepth > 0 ? QString(paragraphDepth, QLatin1Char('>')) + QLatin1Char(' ') : QString();
        out << prefix + paragraph;
        paragraph.clear();
        paragraphDepth = -1;
    };
    for (const QString& raw : lines) {
        int depth = 0;
        while (depth < raw.size() && raw[depth] == u'>')
            ++depth;
        QString content = raw.mid(depth);
        if (content.startsWith(QLatin1Char(' ')))
            content.remove(0, 1); // space-stuffing, or the blank after the quote marks
        if (paragraphDepth >= 0 && depth != paragraphDepth)
            flush(); // a quote depth change ends a paragraph
        // Checked before the soft break test, because its final blank would otherwise join it to
        // the next line.
        const bool signature = content == QLatin1String("-- ");
        const bool soft = !signature && content.endsWith(QLatin1Char(' '));
        if (soft && DelSp)
            content.chop(1);
        // Closes a paragraph left open by a soft break, so the separator is not appended to it.
        if (signature)
            flush();
        paragraph += content;
        paragraphDepth = depth;
        if (!soft)
            flush();
    }
    // A soft break on the last line leaves a paragraph open.
    flush();
    return out.join(kCrLf);
}

TextBody ReadTextBody(const QString& Message)
{
    QStringView whole(Message);
    // Drops only the dot; the line end before it goes later in TrimLineEnds.
    if (whole == QLatin1String(".") || whole.endsWith(QLatin1String("\r\n.")) || whole.endsWith(QLatin1String("\n.")))
        whole.chop(1);
    const QString message = modUtils::CanonicalLineEnds(whole);
    const Entity top = SplitEntity(message);
    TextBody result;

    if (HeaderField(top.header, u"Content-Type").isEmpty()) {
        Candidate plain;
        plain.found = true;
        plain.transferEncoding = HeaderField(top.header, u"Content-Transfer-Encoding");
        bool hasHeader = false;
        // Text without a header may still contain an empty line, and its first paragraph would
        // then be lost as a header block. One of these fields must be present before that block is
        // believed.
        for (const char16_t* name : {u"MIME-Version", u"Subject", u"Message-ID"})
            hasHeader = hasHeader || !HeaderField(top.header, name).isEmpty();
        plain.body = hasHeader ? top.body : message;
        if (!hasHeader)
            plain.transferEncoding.clear();
        result.TransferEncoding = plain.transferEncoding;
        result.Text = TextOf(plain);
        return result;
    }

    const Candidate found = FindText(top, 0, QStringLiteral("text/plain"));
    // Type and encoding stay empty too, so ParseMessage keeps the type from the message header.
    if (!found.found)
        return result;
    result.ContentType = found.contentType;
    result.TransferEncoding = found.transferEncoding;
    result.Text = TextOf(found);
    return result;
}

} // namespace tessel::mailparse
