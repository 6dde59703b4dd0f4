#pragma once

#include "manager/routing/routingdata.h"

#include <QList>
#include <QString>
#include <QStringList>

// The network editor's work without a window: the list, the checks of
// Add/Update with their messages, the write, and the refusals of Remove.
// Store readers that fail throw the database's ComError.
namespace tessel::routing {

struct NetworkFields {
    QString networkId; // empty while adding
    QString name;      // as typed, never trimmed
    QString country;   // upper case, as the country box keeps it
};

class NetworkEditorModel {
public:
    // Rows of NetworkName, Country, NetworkID in the store's order.
    QList<QStringList> networks() const;
    QStringList countries() const;

    // The first refusal of Add/Update, in the editor's order; the field is
    // "txtNetworkName" or "dtcCountries".
    static Check validate(const NetworkFields& fields);
    // Writes the fields; an empty identifier becomes "0" (a new network).
    // The country is upper-cased on the way. False when the store refused.
    bool save(NetworkFields& fields) const;

    // Networks 1 to 4 are never removed; asked before the question.
    static Check reservedRefusal(const QString& networkId);
    // A network one of whose prefixes the sender access list names.
    Check accessListRefusal(const QString& networkId) const;
    // Deletes the network. A refusal of the database because prefixes or
    // cost items still refer to it comes back as a refusal naming that
    // table; any other failure is thrown.
    Check remove(const QString& networkId) const;
};

} // namespace tessel::routing
