#include "modemix/codec/fieldreader.h"

namespace tessel::modemix {

namespace {

// The position after the next match of name from pos on, or -1. A character
// that breaks a partial match is not tried again as a start, and a name that
// ends at the text's last character is not found.
qsizetype FindName(const QString& text, const QString& name, qsizetype pos)
{
    qsizetype j = 0;
    for (qsizetype i = pos; i + 1 < text.size(); ++i) {
        if (text[i].toUpper() == name[j].toUpper()) {
            if (++j == name.size())
                return i + 1;
        } else {
            j = 0;
        }
    }
    return -1;
}

// Where the value starting at start ends: the first CR LF not followed by TAB.
qsizetype ValueEnd(const QString& text, qsizetype start)
{
    for (qsizetype k = start; k + 1 < text.size(); ++k) {
        if (text[k] == u'\r' && text[k + 1] == u'\n') {
            if (k + 2 < text.size() && text[k + 2] == u'\t')
                continue;
            return k;
        }
    }
    return text.size();
}

QString WithoutLeadingBlanks(const QString& value)
{
    qsizetype i = 0;
    while (i < value.size() && value[i] == u' ')
        ++i;
    return value.mid(i);
}

} // namespace

QString GetFieldValue(const QString& Text, const QString& FieldName, qint16 Occurrence)
{
    if (FieldName.isEmpty() || !Text.contains(FieldName, Qt::CaseInsensitive))
        return {};
    QString value;
    qsizetype pos = 0;
    int count = 0;
    for (;;) {
        const qsizetype start = FindName(Text, FieldName, pos);
        if (start < 0)
            return value;
        const qsizetype end = ValueEnd(Text, start);
        value = Text.mid(start, end - start);
        if (++count >= Occurrence)
            return WithoutLeadingBlanks(value);
        pos = end;
    }
}

} // namespace tessel::modemix
