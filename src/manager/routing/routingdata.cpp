#include "manager/routing/routingdata.h"

#include "common/data/datahandler.h"
#include "manager/recordrows.h"
#include "platform/com/comerror.h"

namespace tessel::routing {

QList<QStringList> networkChoices()
{
    DataHandler data;
    return manager::rowTexts(data.GetNetworkList(), {QStringLiteral("Network"), QStringLiteral("NetworkID")});
}

QList<QStringList> accessListPrefixes()
{
    // The list entries are configuration items whose value is a PrefixID;
    // the procedure joins them to their prefixes with bound values.
    DataHandler data;
    return manager::rowTexts(data.GetACLNetworkList(QStringLiteral("Pallor1_Inbound"), QStringLiteral("ACL_Network")),
                             {QStringLiteral("PrefixID"), QStringLiteral("NetworkID")});
}

qint16 smallId(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < -32768 || value > 32767)
        throw ComError(13, QStringLiteral("Routing editors"), QStringLiteral("Type mismatch: '%1' is no identifier.").arg(text));
    return qint16(value);
}

} // namespace tessel::routing
