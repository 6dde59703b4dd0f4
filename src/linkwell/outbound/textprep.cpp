/*
 * Prepares outbound texts and recipient lists by plain string work, keeping no state between
 * calls. ApplyCRLFConversion picks the text path: mode 1 goes to SpaceSaverCompress, any other
 * mode to line-break replacement. The list helpers both treat ";" as the separator and keep empty
 * entries between separators.
 */
#include "linkwell/outbound/textprep.h"

#include "common/text/utils.h"

#include <QStringList>
#include <algorithm>

namespace tessel::linkwell::textprep {

QString SpaceSaverCompress(const QString& text)
{
    // "see you: ok" becomes "SeeYou:Ok": capitals mark where the dropped blanks stood.
    QString result;
    result.reserve(text.size());
    bool capitalise = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            // A CR at the very end is dropped without effect.
            if (i == text.size() - 1)
                continue;
            // The check above has left for a final CR, so i + 1 is in range here.
            if (text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            capitalise = true;
            continue;
        }
        if (c.unicode() <= 32) {
            capitalise = true;
            continue;
        }
        if (capitalise) {
            result.append(c.toUpper());
            capitalise = false;
        } else {
            result.append(c.toLower());
            if (c == QLatin1Char(':'))
                capitalise = true;
        }
    }
    return result;
}

QString ApplyCRLFConversion(const QString& text, int convertMode, const QString& replacement)
{
    if (convertMode == 1)
        return SpaceSaverCompress(text);
    // Most texts hold no control character: they stay as they are, shared
    // rather than copied a character at a time.
    const auto control = [](QChar c) { return c.unicode() < 32; };
    // A tab or a lone LF also counts as control and takes the slower path.
    if (!text.isEmpty() && std::none_of(text.cbegin(), text.cend(), control))
        return text;
    return modUtils::ReplaceCRLF(text, replacement);
}

bool RemoveNoSeqNumDirective(QString& text)
{
    static const QString directive = QStringLiteral("/nsn:/");
    const qsizetype at = text.indexOf(directive);
    if (at < 0)
        return false;
    text.remove(at, directive.size());
    return true;
}

QString StripEmailDomains(const QString& list)
{
    QStringList parts = list.split(QLatin1Char(';'));
    for (QString& part : parts) {
        const qsizetype at = part.indexOf(QLatin1Char('@'));
        // "a@x;b" gives "a;b"; an entry starting with "@" becomes empty but keeps its place.
        if (at >= 0)
            part.truncate(at);
    }
    return parts.join(QLatin1Char(';'));
}

QStringList SplitRecipients(const QString& list)
{
    // Without this, split would return one empty recipient for an empty list.
    if (list.isEmpty())
        return {};
    return list.split(QLatin1Char(';'));
}

} // namespace tessel::linkwell::textprep
