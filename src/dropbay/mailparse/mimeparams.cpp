/*
 * Parses structured header values in two passes. SplitParams cuts the text at the semicolons into
 * a leading value and raw name/value pairs, and ParseMimeField then groups the pairs by base name,
 * orders numbered sections and decodes each group into one parameter. Characters are turned back
 * into bytes before the charset is applied, because the escapes and the charset both work on
 * bytes.
 */
#include "dropbay/mailparse/mimeparams.h"

#include "common/text/hexdigits.h"
#include "dropbay/mailparse/charsetdecode.h"
#include "platform/text/windows1252.h"

#include <QList>

#include <algorithm>

namespace tessel::mailparse {

namespace {

// The name is trimmed and in lower case but still carries its RFC 2231 marks, as in "title*1*";
// the value has lost its quotes, not its %XX escapes.
struct RawParam {
    QString name;
    QString value;
};

// The ";"-separated pieces of a value, quotes respected and removed, and
// comments outside quotes (nested ones too) left out.
QList<RawParam> SplitParams(const QString& text, QString& leading)
{
    QList<RawParam> params;
    QString piece;
    QString value;
    bool inQuotes = false;
    int commentDepth = 0;
    bool sawEquals = false;
    bool first = true;
    // Closes the piece read so far. The first one becomes the leading value; a later one without
    // "=" is dropped.
    auto finish = [&] {
        if (first) {
            leading = piece;
            first = false;
        } else if (sawEquals) {
            params.append({piece.trimmed().toLower(), value});
        }
        piece.clear();
        value.clear();
        sawEquals = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            // A backslash makes the next character plain data, so an escaped quote does not end
            // the quoted text.
            if (c == u'\\' && i + 1 < text.size())
                value += text[++i];
            else if (c == u'"')
                inQuotes = false;
            else
                value += c;
        } else if (commentDepth > 0) {
            // Skips the escaped character, so "\)" does not close the comment.
            if (c == u'\\')
                ++i;
            else if (c == u'(')
                ++commentDepth;
            else if (c == u')')
                --commentDepth;
        } else if (c == u'(') {
            commentDepth = 1;
        } else if (c == u';') {
            finish();
        } else if (!first && !sawEquals && c == u'=') {
            // Only the first "=" of a piece separates; later ones are data, so "boundary=a=b"
            // gives "a=b".
            sawEquals = true;
        } else if (sawEquals && c == u'"') {
            inQuotes = true;
        } else if (sawEquals) {
            if (!c.isSpace())
                value += c;
        } else {
            piece += c;
        }
    }
    // The last piece has no ";" after it and is closed here.
    finish();
    return params;
}

QByteArray PercentDecoded(const QString& text)
{
    const QByteArray raw = windows1252::fromUnicode(text);
    QByteArray bytes;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A "%" without two hexadecimal digits after it is copied as it stands.
        if (raw[i] == '%' && i + 2 < raw.size()) {
            const int high = hexdigits::DigitValue(QChar(raw[i + 1]));
            const int low = hexdigits::DigitValue(QChar(raw[i + 2]));
            if (high >= 0 && low >= 0) {
                bytes += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        bytes += raw[i];
    }
    return bytes;
}

struct Section {
    int index = 0;
    bool encoded = false;
    QString value;
};

} // namespace

MimeField ParseMimeField(const QString& FieldValue)
{
    MimeField field;
    QString leading;
    const QList<RawParam> raw = SplitParams(FieldValue, leading);
    field.Value = leading.trimmed().toLower();

    QMap<QString, QList<Section>> sections;
    for (const RawParam& param : raw) {
        QString name = param.name;
        Section section;
        // The final "*" has to go before the section number is read: "title*1*" becomes "title*1",
        // marked as encoded, and then index 1 of "title".
        if (name.endsWith(QLatin1Char('*'))) {
            section.encoded = true;
            name.chop(1);
        }
        const qsizetype star = name.indexOf(QLatin1Char('*'));
        if (star > 0) {
            bool ok = false;
            section.index = name.mid(star + 1).toInt(&ok);
            if (!ok)
                continue;
            name.truncate(star);
        }
        section.value = param.value;
        // A plain value given twice: the first stands.
        if (!section.encoded && star < 0 && sections.contains(name))
            continue;
        sections[name].append(section);
    }

    for (auto it = sections.begin(); it != sections.end(); ++it) {
        QList<Section>& list = it.value();
        // Sections may arrive in any order. A stable sort keeps those with the same index in the
        // order received.
        std::stable_sort(list.begin(), list.end(), [](const Section& a, const Section& b) { return a.index < b.index; });
        QString charset;
        // The bytes of all sections are joined before decoding, since a character may be split
        // between two: "utf-8''caf%C3" followed by "%A9" gives C3 A9, one "é".
        QByteArray bytes;
        for (qsizetype i = 0; i < list.size(); ++i) {
            QString value = list[i].value;
            if (list[i].encoded) {
                // Only the first section carries the charset prefix. In "utf-8''caf" the quotes
                // are at 5 and 6, so the charset is the first five characters and the text starts
                // at 7. Without two quotes the value is taken whole and the charset stays empty.
                if (i == 0) {
                    // charset'language'text
                    const qsizetype q1 = value.indexOf(QLatin1Char('\''));
                    const qsizetype q2 = q1 < 0 ? -1 : value.indexOf(QLatin1Char('\''), q1 + 1);
                    if (q2 >= 0) {
                        charset = value.left(q1);
                        value = value.mid(q2 + 1);
                    }
                }
                bytes += PercentDecoded(value);
            } else {
                bytes += windows1252::fromUnicode(value);
            }
        }
        field.Params.insert(it.key(), DecodeCharset(bytes, charset));
    }
    return field;
}

} // namespace tessel::mailparse
