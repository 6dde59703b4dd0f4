#pragma once

#include <QStringList>

class QTreeWidget;

namespace tessel::pallor1 {

// The columns of a list of prefixes: network name, country, prefix and the
// hidden key named `key`.
QStringList NetworkColumns(const QString& key);
// Name and country share the width that the prefix (950 twips) leaves, as
// the list changes size.
void SizeNetworkColumns(QTreeWidget* list);

} // namespace tessel::pallor1
