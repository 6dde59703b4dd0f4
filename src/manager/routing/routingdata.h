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

// What the inbound sender access list names decides whether a prefix or a
// network may go: the refusal of Remove when the list names the prefix
// (`what` "Prefix") or one of the network's prefixes (`what` "Network").
Check accessListRefusal(const QString& what, const QString& id);

// A whole number that fits 16 bits, as the store keeps identifiers; throws
// ComError (type mismatch) for any other text.
qint16 smallId(const QString& text);

} // namespace tessel::routing
