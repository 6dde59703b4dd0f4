#include "dropbay/mailparse/charsetdecode.h"

#include "common/text/utils.h"
#include "platform/text/windows1252.h"

#include <QStringDecoder>

namespace tessel::mailparse {

namespace {

bool IsSingleByteSet(const QString& name)
{
    static const char* const kNames[] = {"",        "us-ascii",     "ascii",  "iso-8859-1", "iso8859-1",
                                         "latin1",  "iso_8859-1",   "l1",     "windows-1252", "cp1252",
                                         "x-cp1252", "ansi_x3.4-1968"};
    for (const char* known : kNames) {
        if (name == QLatin1String(known))
            return true;
    }
    return false;
}

bool IsUnlabelled(const QString& name)
{
    return name.isEmpty() || name == QLatin1String("us-ascii") || name == QLatin1String("ascii")
           || name == QLatin1String("ansi_x3.4-1968");
}

bool HasEightBitBytes(const QByteArray& bytes)
{
    for (const char b : bytes) {
        if (quint8(b) > 0x7F)
            return true;
    }
    return false;
}

} // namespace

QString DecodeCharset(const QByteArray& Bytes, const QString& Charset)
{
    const QString name = Charset.section(QLatin1Char('*'), 0, 0).trimmed().toLower();
    if (IsUnlabelled(name) && HasEightBitBytes(Bytes)) {
        // 8-bit text that names no charset (or ASCII): clients that write
        // UTF-8 without saying so are common; valid UTF-8 is taken as such.
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(Bytes);
        if (!utf8.hasError())
            return text;
    }
    if (!IsSingleByteSet(name)) {
        // Text that is not valid in the charset it names was most often
        // written in the single-byte set and mislabelled.
        QStringDecoder decoder(name.toLatin1().constData());
        if (decoder.isValid()) {
            QString text = decoder.decode(Bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    return windows1252::toUnicode(Bytes);
}

bool NeedsUnicode(QStringView Text)
{
    const char16_t* chars = Text.utf16();
    const qsizetype size = Text.size();
    qsizetype i = 0;
    while (i < size) {
        // Blocks of characters all below 0x100 need no closer look.
        i = modUtils::SkipPlainBlocks(chars, i, size,
                                      [](quint64 block) { return (block & 0xFF00FF00FF00FF00ULL) == 0; });
        if (i == size)
            break;
        const char16_t code = chars[i++];
        if (code > 0xFF && code != 0x20AC && code != 0x2019)
            return true;
    }
    return false;
}

QString ContentCharSet(QStringView Body, QStringView Subject, QStringView FromName)
{
    return NeedsUnicode(Body) || NeedsUnicode(Subject) || NeedsUnicode(FromName) ? QStringLiteral("Unicode")
                                                                                  : modUtils::GetDefaultCharSet();
}

} // namespace tessel::mailparse
