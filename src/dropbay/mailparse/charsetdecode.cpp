#include "dropbay/mailparse/charsetdecode.h"

#include "common/text/utils.h"
#include "platform/text/windows1252.h"

#include <QStringDecoder>

#include <algorithm>
#include <iterator>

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

QString DecoderName(const QString& Charset)
{
    // Mail labelled with the smaller set is mostly written in its superset
    // (GBK, Unified Hangul Code, Hong Kong's Big5, Windows' Turkish set),
    // whose further bytes the smaller set refuses or misreads.
    static const char* const kChinese[] = {"gb2312", "gbk", "x-gbk", "csgb2312", "chinese", "gb_2312", "gb_2312-80",
                                           "iso-ir-58"};
    static const char* const kKorean[] = {"euc-kr", "cseuckr", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
                                          "ksc_5601", "korean", "iso-ir-149", "csksc56011987"};
    static const char* const kHongKong[] = {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"};
    static const char* const kTurkish[] = {"iso-8859-9", "iso8859-9", "iso88599", "iso_8859-9", "iso-ir-148",
                                           "latin5", "l5", "csisolatin5", "x-cp1254"};
    const auto labelled = [&Charset](const auto& labels) {
        return std::any_of(std::begin(labels), std::end(labels),
                           [&Charset](const char* label) { return Charset == QLatin1String(label); });
    };
    if (labelled(kChinese))
        return QStringLiteral("gb18030");
    if (labelled(kKorean))
        return QStringLiteral("windows-949");
    if (labelled(kHongKong))
        return QStringLiteral("big5-hkscs");
    if (labelled(kTurkish))
        return QStringLiteral("windows-1254");
    return Charset;
}

QString DecodeCharset(const QByteArray& Bytes, const QString& Charset)
{
    const QString name = Charset.section(QLatin1Char('*'), 0, 0).trimmed().toLower();
    if (IsUnlabelled(name) && HasEightBitBytes(Bytes)) {
        // 8-bit text that names no charset (or ASCII): clients that write
        // UTF-8 without saying so are common; valid UTF-8 is taken as such.
        // Stateless: a last byte that only begins a character is an error
        // here, not a character held back for more input that never comes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(Bytes);
        if (!utf8.hasError())
            return text;
    }
    if (!IsSingleByteSet(name)) {
        // Text that is not valid in the charset it names was most often
        // written in the single-byte set and mislabelled.
        QStringDecoder decoder(DecoderName(name).toLatin1().constData());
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
