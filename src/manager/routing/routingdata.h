#pragma once

#include "manager/installsettings/settingskey.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the network, prefix and cost editors share of the store.
namespace tessel::routing {

using installsettings::Check;
using installsettings::Refusal;

// The networks to choose from: rows of Network (the name) and NetworkID.
// Store failures throw the database's ComError.
QList<QStringList> networkChoices();

// The NetworkID of every prefix that the inbound sender access list names,
// each with that PrefixID: rows of PrefixID, NetworkID.
QList<QStringList> accessListPrefixes();

// A whole number that fits 16 bits, as the store keeps identifiers; throws
// ComError (type mismatch) for any other text.
qint16 smallId(const QString& text);

} // namespace tessel::routing
