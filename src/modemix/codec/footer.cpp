/*
 * Fits an outgoing text to a length limit, giving a footer named in the text priority over the
 * body. The limit is a callback, so one search serves limits in characters and in other units. The
 * footer is settled first, then the body is cut to the room left.
 */
#include "modemix/codec/footer.h"

#include <QList>

namespace tessel::modemix {

namespace {

const QString kFooterDirective = QStringLiteral("/smf:");
constexpr qsizetype kMaxFooter = 32;

// Offsets at which a cut keeps every character whole, 0 and the end included.
QList<qsizetype> CharBoundaries(QStringView text)
{
    // For "a" followed by a surrogate pair the cuts are 0, 1 and 3.
    QList<qsizetype> cuts{0};
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        i += pair ? 2 : 1;
        cuts.append(i);
    }
    return cuts;
}

QString StartOfAtMost(QStringView text, qsizetype units)
{
    return LongestFittingStart(text, [units](QStringView t) { return t.size() <= units; });
}

} // namespace

QString LongestFittingStart(QStringView text, const FitsLimit& fits)
{
    if (fits(text))
        return text.toString();
    const QList<qsizetype> cuts = CharBoundaries(text);
    // cuts[lo] fits (or is 0), cuts[hi] does not.
    qsizetype lo = 0;
    qsizetype hi = cuts.size() - 1;
    // Five plain characters with a limit of 3 try cuts 2, 3 and 4 and end with lo at 3. The
    // halving relies on fits being monotone.
    while (hi - lo > 1) {
        const qsizetype mid = (lo + hi) / 2;
        if (fits(text.left(cuts[mid])))
            lo = mid;
        else
            hi = mid;
    }
    return text.left(cuts[lo]).toString();
}

QString ApplyFooter(const QString& Message, qint16 MaxLength)
{
    const qsizetype limit = MaxLength;
    return ApplyFooter(Message, [limit](QStringView t) { return t.size() <= limit; });
}

QString ApplyFooter(const QString& Message, const FitsLimit& fits)
{
    if (Message.isEmpty())
        return {};
    const qsizetype at = Message.indexOf(kFooterDirective);
    if (at < 0)
        return LongestFittingStart(Message, fits);

    QString footer = Message.mid(at + kFooterDirective.size());
    // A directive followed by a lone "/" means no footer.
    if (footer == u"/")
        footer.clear();
    footer = StartOfAtMost(footer, kMaxFooter);
    // A limit too small for the footer keeps what fits of the footer alone.
    if (!fits(footer))
        return LongestFittingStart(footer, fits);
    // Body and footer are measured together: "Hello world/smf:Bye" with a limit of 10 leaves seven
    // for the body and gives "Hello wBye".
    const QString body = LongestFittingStart(QStringView(Message).left(at),
                                             [&](QStringView t) { return fits(t.toString() + footer); });
    return body + footer;
}

} // namespace tessel::modemix
