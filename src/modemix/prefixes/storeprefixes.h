#pragma once

#include "modemix/codec/localnumber.h"

#include <QString>
#include <memory>

namespace tessel::modemix {

// The number prefixes of the message store, read through DataHandler's
// GetPrefixes. A store failure is thrown, as the local-number test expects.
class StorePrefixSource : public PrefixSource {
public:
    // An empty connection text means the installation's configured database.
    explicit StorePrefixSource(QString connectionString = QString());
    QList<PrefixRow> GetPrefixes() override;

private:
    QString connectionString_;
};

// A maker of StorePrefixSource objects, as the engine's options take it.
std::function<std::unique_ptr<PrefixSource>()> StorePrefixes(const QString& connectionString = QString());

} // namespace tessel::modemix
