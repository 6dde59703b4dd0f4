/*
 * Trims by moving two indices inward, so the text is copied once.
 */
#include "common/text/trimcrlf.h"

namespace tessel {

QString TrimCRLF(QString& Text)
{
    if (Text.isEmpty())
        return QString();
    // The dot goes first, as it hides the pair before it: "OK\r\n." gives "OK".
    if (Text.endsWith(QLatin1Char('.')))
        Text.chop(1);

    qsizetype begin = 0;
    qsizetype end = Text.size();
    while (end - begin >= 2 && Text[begin] == u'\r' && Text[begin + 1] == u'\n')
        begin += 2;
    while (end - begin >= 2 && Text[end - 2] == u'\r' && Text[end - 1] == u'\n')
        end -= 2;
    return Text.mid(begin, end - begin);
}

} // namespace tessel
