/*
 * Works out which ports the installation's programs are set to listen on and words the refusal
 * when two of them coincide. One table drives it: stored() turns each row into the number in
 * force, and a caller can change that list with set() before asking clashFor() about it. Nothing
 * here writes a setting or tries a socket, so a clash means only equal numbers within the list.
 */
#include "common/settings/listeningports.h"

#include "common/settings/reglib.h"

#include <algorithm>

namespace tessel::listeningports {

namespace {

const QString kRoot = QStringLiteral("Software\\Quillon\\TesselServer");
const char* const kRouter = "the Router";
const char* const kMailGateway = "the mail gateway";
const char* const kPortsWindow = "Client/Server Communications";
const char* const kMailWindow = "SMTP/POP3 Server Connector Properties";

struct Known {
    const char* key;
    const char* name;
    const char* label;
    const char* program;
    const char* window;
    int defaultPort;
};

// The row order becomes the list order of stored(), and so decides which clash sharing() finds
// first. Names have to differ even between keys, because the lookups go by name alone.
const Known kPorts[] = {
    {"", "ConsolePort", "the Console Port", kRouter, kPortsWindow, 55535},
    {"", "ManagerPort", "the Manager Port", kRouter, kPortsWindow, 55536},
    {"Services\\Portway", "SMTPSvrPort", "the SMTP server's Port Number", kMailGateway, kMailWindow, 25},
    {"Services\\Portway", "POP3SvrPort", "the POP3 server's Port Number", kMailGateway, kMailWindow, 110},
};

} // namespace

// Base 10 is fixed, so "010" is 10 and "0x19" is refused. " 25 " gives 25; empty text, "0" and
// "65536" give nothing.
std::optional<int> portNumber(const QString& text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok, 10);
    return ok && number >= 1 && number <= 65535 ? std::optional<int>(number) : std::nullopt;
}

QList<Port> stored()
{
    const RegLib reg;
    QList<Port> ports;
    for (const Known& k : kPorts) {
        const QString key = QLatin1String(k.key);
        QVariant value;
        reg.ReadRegValue(RegHive::LocalMachine, key.isEmpty() ? kRoot : kRoot + QLatin1Char('\\') + key,
                         QLatin1String(k.name), RegValueType::String, QString::number(k.defaultPort), value);
        // The default works twice: as the read's fallback for an absent value, and here for text
        // that is no port, such as "abc" or "70000".
        ports.append({key, QLatin1String(k.name), QLatin1String(k.label), QLatin1String(k.program),
                      QLatin1String(k.window), portNumber(value.toString()).value_or(k.defaultPort)});
    }
    return ports;
}

std::optional<int> defaultNumber(const QString& name)
{
    for (const Known& k : kPorts)
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return k.defaultPort;
    return std::nullopt;
}

void set(QList<Port>& ports, const QString& name, int number)
{
    for (Port& port : ports)
        if (port.name.compare(name, Qt::CaseInsensitive) == 0)
            port.number = number;
}

// Nothing is also the answer when NAME is not in the list. With ConsolePort set to 25 and the
// other ports at their defaults, the result is SMTPSvrPort.
std::optional<Port> sharing(const QList<Port>& ports, const QString& name)
{
    const auto same = [&name](const Port& port) { return port.name.compare(name, Qt::CaseInsensitive) == 0; };
    const auto own = std::find_if(ports.begin(), ports.end(), same);
    if (own == ports.end())
        return std::nullopt;
    for (const Port& port : ports)
        if (!same(port) && port.number == own->number)
            return port;
    return std::nullopt;
}

QString clashText(const Port& changed, const Port& other)
{
    QString label = changed.label;
    // The table's labels begin with a small "the", but here the label opens the sentence. It must
    // not be empty, as its first character is accessed unchecked.
    label[0] = label[0].toUpper();
    const QString why = other.program == changed.program
                            ? QStringLiteral("%1 listens on both").arg(changed.program)
                            : QStringLiteral("%1 and %2 cannot listen on one port").arg(changed.program, other.program);
    const QString where = other.window == changed.window ? QString() : QStringLiteral(" (in %1)").arg(other.window);
    return QStringLiteral("%1 cannot be %2: it is %3%4, and %5. Choose another port.")
        .arg(label)
        .arg(changed.number)
        .arg(other.label, where, why);
}

QString clashFor(const QList<Port>& ports, const QString& name)
{
    const std::optional<Port> other = sharing(ports, name);
    if (!other)
        return QString();
    // sharing() hands back only the other port, so NAME's own entry is fetched here; it is in the
    // list, or sharing() would have found nothing.
    for (const Port& port : ports)
        if (port.name.compare(name, Qt::CaseInsensitive) == 0)
            return clashText(port, *other);
    return QString();
}

} // namespace tessel::listeningports
