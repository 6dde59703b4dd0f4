/*
 * Turns trial settings into a command line and back, and lists of fields into single text lines
 * and back. One table of switches drives both QueryArguments and ParseQueryArguments, so the two
 * stay in step. EncodeRecord escapes the fields before joining them and DecodeRecord splits before
 * unescaping; that order lets a field hold a TAB or a line break without breaking the record.
 */
#include "modemix/query/queryrecord.h"

namespace tessel::modemix::query {

namespace {

struct Switch {
    const char* name;
    // A pointer to member: it names the choice to read or set, and the caller supplies the object.
    std::optional<qint16> QueryChoices::*value;
};

constexpr Switch kSwitches[] = {
    {"--comms-mode", &QueryChoices::CommsMode},
    {"--dsr-check", &QueryChoices::DSRCheck},
    {"--com-port-logging", &QueryChoices::COMPortLogging},
};

// A raw TAB, CR or LF never survives this, so in an encoded line these bytes are separators or the
// line's end.
QString Escape(const QString& field)
{
    QString out;
    out.reserve(field.size());
    for (const QChar c : field) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\n': out += QLatin1String("\\n"); break;
        default: out += c;
        }
    }
    return out;
}

QString Unescape(const QString& field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        // A backslash that ends the field has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const QChar next = field.at(++i);
        switch (next.unicode()) {
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 'n': out += QLatin1Char('\n'); break;
        default: out += next;
        }
    }
    return out;
}

} // namespace

QStringList QueryArguments(const QueryChoices& choices)
{
    QStringList args{QString::fromLatin1(kQuerySwitch)};
    for (const Switch& s : kSwitches) {
        // Tests whether a value is present, not what it is: a choice of 0 is still passed on.
        if (const auto& v = choices.*s.value)
            args << QString::fromLatin1(s.name) << QString::number(*v);
    }
    return args;
}

bool ParseQueryArguments(const QStringList& arguments, QueryChoices& choices, QString& error)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const Switch* found = nullptr;
        for (const Switch& s : kSwitches) {
            if (arguments.at(i) == QLatin1String(s.name))
                found = &s;
        }
        if (!found) {
            error = QStringLiteral("Unknown argument: %1").arg(arguments.at(i));
            return false;
        }
        if (i + 1 == arguments.size()) {
            error = QStringLiteral("%1 needs a value").arg(arguments.at(i));
            return false;
        }
        const QString value = arguments.at(++i);
        if (value != QLatin1String("0") && value != QLatin1String("1")) {
            error = QStringLiteral("%1 takes 0 or 1, not \"%2\"").arg(QString::fromLatin1(found->name), value);
            return false;
        }
        // The check above leaves just "0" or "1", so the conversion cannot fail. A repeated switch
        // overwrites its earlier value.
        choices.*found->value = qint16(value.toShort());
    }
    return true;
}

QByteArray EncodeRecord(const QStringList& fields)
{
    QStringList escaped;
    escaped.reserve(fields.size());
    for (const QString& f : fields)
        escaped << Escape(f);
    return escaped.join(QLatin1Char('\t')).toUtf8() + '\n';
}

QStringList DecodeRecord(const QByteArray& line)
{
    QByteArray body = line;
    if (body.endsWith('\n'))
        body.chop(1);
    // A CR inside a field is written as an escape, so a raw one here belongs to the line's end.
    if (body.endsWith('\r'))
        body.chop(1);
    QStringList fields;
    for (const QString& f : QString::fromUtf8(body).split(QLatin1Char('\t')))
        fields << Unescape(f);
    return fields;
}

} // namespace tessel::modemix::query
