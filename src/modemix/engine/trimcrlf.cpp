/*
 * Trims the line framing from a text by moving two indexes inwards, so the characters are copied
 * once, at the return.
 */
#include "modemix/engine/trimcrlf.h"

namespace tessel::modemix {

QString TrimCRLF(QString& text)
{
    if (text.isEmpty())
        return {};
    // The dot goes first: "OK\r\n." becomes "OK", while "OK.\r\n" keeps its dot.
    if (text.endsWith(u'.'))
        text.chop(1);
    qsizetype first = 0;
    qsizetype last = text.size();
    while (last - first >= 2 && text[first] == u'\r' && text[first + 1] == u'\n')
        first += 2;
    while (last - first >= 2 && text[last - 2] == u'\r' && text[last - 1] == u'\n')
        last -= 2;
    return text.mid(first, last - first);
}

} // namespace tessel::modemix
