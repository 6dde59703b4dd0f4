#pragma once

// Outbound mail in the gateway's queue, as the rules host leaves it for the
// mail servers.
#include "common/data/datahandler.h"
#include "common/text/utils.h"

namespace tessel::test {

// An outbound item from the mobile 021555 to TO; false when it cannot be written.
inline bool QueueOutboundMail(DataHandler& data, const QString& to, QString subject, QString body)
{
    QString id = modUtils::CreateGUIDString();
    QString content = QStringLiteral("Windows-1252");
    return data.WriteGWItem(QStringLiteral("Sun, 5 Aug 2007 14:05:09 +1200"), QStringLiteral("TesselServer"), id,
                            content, QStringLiteral("021555@tessel.domain"), QStringLiteral("Mobile"), to, subject,
                            body, QStringLiteral("O"));
}

} // namespace tessel::test
