/*
 * Collects a component's EventLog signals so that a test can ask afterwards whether an entry came,
 * or print them all. The constructor connects to the signal, and the queries scan the entries in
 * order of arrival.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace tessel::test {

struct LogEntry {
    int type;
    QString source;
    QString message;
};

// Records the EventLog entries of a component.
class LogCapture {
public:
    template <typename Component>
    explicit LogCapture(Component& component)
    {
        // The connection lasts as long as the component and the lambda holds this, so the capture
        // must stay in place while the component can still emit.
        QObject::connect(&component, &Component::EventLog, &component,
                         [this](const QString&, int type, const QString& source, const QString& message) {
                             entries.append({type, source, message});
                         });
    }

    bool has(int type, const QString& message) const
    {
        for (const LogEntry& e : entries) {
            if (e.type == type && e.message == message)
                return true;
        }
        return false;
    }

    bool hasType(int type) const
    {
        for (const LogEntry& e : entries) {
            if (e.type == type)
                return true;
        }
        return false;
    }

    QString dump() const
    {
        QString text;
        for (const LogEntry& e : entries)
            text += QStringLiteral("%1 %2 %3\n").arg(e.type).arg(e.source, e.message);
        return text;
    }

    QList<LogEntry> entries;
};

} // namespace tessel::test
