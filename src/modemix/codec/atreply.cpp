#include "modemix/codec/atreply.h"

#include <limits>

namespace tessel::modemix {

namespace {

qint16 ToInt16(qsizetype value)
{
    return qint16(qMin<qsizetype>(value, std::numeric_limits<qint16>::max()));
}

QString TrimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == u' ')
        ++first;
    while (last > first && text[last - 1] == u' ')
        --last;
    return text.mid(first, last - first);
}

} // namespace

QString GetATValue(const QString& reply, const QString& prefix, qint16& start, qint16& length,
                   qint16 occurrence, bool raw)
{
    if (!reply.contains(prefix, Qt::CaseInsensitive))
        return {};
    const QString name = raw ? prefix : prefix + u':';

    // A character that breaks a partial match is not tried again as a start,
    // and the reply's last character is never part of a match.
    qsizetype j = 0;
    qsizetype last = -1;
    for (qsizetype i = 0; i + 1 < reply.size(); ++i) {
        if (j < name.size() && reply[i].toUpper() == name[j].toUpper()) {
            if (++j == name.size()) {
                last = i;
                break;
            }
        } else {
            j = 0;
        }
    }
    if (last < 0)
        return {};

    qsizetype end = -1;
    int pairs = 0;
    for (qsizetype k = last; k + 1 < reply.size(); ++k) {
        if (reply[k] == u'\r' && reply[k + 1] == u'\n') {
            if (++pairs == occurrence) {
                end = k;
                break;
            }
            ++k;
        }
    }
    if (end < 0)
        return {};

    const QString value = reply.mid(last + 1, end - last - 1);
    start = ToInt16(qMax<qsizetype>(last + 1 - name.size(), 0));
    length = ToInt16(name.size() + value.size() + 2);
    return raw ? value : TrimBlanks(value);
}

namespace {

// Whether the quote at pos stands where a field ends: nothing but blanks
// between it and the next comma or the end.
bool ClosesField(QStringView value, qsizetype pos)
{
    for (qsizetype i = pos + 1; i < value.size(); ++i) {
        if (value[i] == u',')
            return true;
        if (!value[i].isSpace())
            return false;
    }
    return true;
}

} // namespace

QStringList SplitATFields(QStringView value)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A quote inside a quoted field (a sender such as A,"B) ends it only
        // where the field ends: before a comma or at the end.
        if (c == u'"')
            quoted = !quoted || !ClosesField(value, i);
        if (c == u',' && !quoted) {
            fields.append(field.trimmed());
            field.clear();
        } else {
            field += c;
        }
    }
    fields.append(field.trimmed());
    return fields;
}

QString StripQuotes(const QString& text)
{
    QString result = text;
    if (result.startsWith(u'"'))
        result.remove(0, 1);
    if (result.endsWith(u'"'))
        result.chop(1);
    return result;
}

QString DigitsOnly(const QString& text)
{
    QString digits;
    for (QChar c : text) {
        if (c.unicode() >= '0' && c.unicode() <= '9')
            digits.append(c);
    }
    return digits;
}

} // namespace tessel::modemix
