#pragma once

#include "manager/routing/routingdata.h"

#include <QList>
#include <QString>
#include <QStringList>

// The prefix editor's work without a window: the list in text order, the
// checks of Add/Update (with the duplicate lookup) and the write, and the
// access-list refusal of Remove. Store readers that fail throw ComError.
namespace tessel::routing {

struct PrefixFields {
    QString prefixId;  // empty while adding
    QString prefix;    // as typed; one leading "+" is dropped by validate
    QString networkId; // the chosen network; empty when none is chosen
    bool local = false;
};

class PrefixEditorModel {
public:
    // Rows of Prefix, Network, "Y"/"N", PrefixID, NetworkID, sorted by the
    // prefix as text (1, 10, 100, 2).
    QList<QStringList> prefixes() const;

    // The checks of Add/Update in the editor's order, the lookup of the
    // same prefix elsewhere included. On the way it drops one leading "+"
    // from the prefix and makes an empty identifier "0", as the editor's
    // boxes then show them. The field is "txtNetworkPrefix" or "dtcNetworks".
    Check validate(PrefixFields& fields) const;
    // Writes the checked fields; false when the store refused.
    bool save(const PrefixFields& fields) const;

    // A prefix that the sender access list names.
    Check accessListRefusal(const QString& prefixId) const;
    // Deletes the prefix; the store's answer.
    bool remove(const QString& prefixId) const;

    // Whether the whole text converts to a number (sign, decimal point and
    // exponent allowed), as the editor's numeric test takes it.
    static bool isNumeric(const QString& text);
};

} // namespace tessel::routing
