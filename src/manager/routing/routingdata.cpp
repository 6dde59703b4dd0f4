/*
 * Supplies the network choices and decides from the sender access list whether a record may be
 * deleted. Identifiers arrive as text and are compared as numbers, so spaces around them or
 * leading zeros make no difference.
 */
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

Check accessListRefusal(const QString& what, const QString& id)
{
    // Converted first, so a text that is no identifier throws before the list is read.
    const qint16 wanted = smallId(id);
    // The list's entries are configuration items whose value is a PrefixID;
    // the procedure joins them to their prefixes with bound values.
    DataHandler data;
    const QList<QStringList> listed =
        manager::rowTexts(data.GetACLNetworkList(QStringLiteral("Pallor1_Inbound"), QStringLiteral("ACL_Network")),
                          {QStringLiteral("PrefixID"), QStringLiteral("NetworkID")});
    // Column 1 is the network of the listed prefix, so a single listed prefix holds back its whole
    // network.
    const int column = what == QLatin1String("Prefix") ? 0 : 1;
    for (const QStringList& row : listed) {
        if (row.value(column).toInt() == wanted)
            return Refusal{QStringLiteral("Deletion Failed"),
                           QStringLiteral("This %1 cannot be removed since it is currently used as a part of an ACL "
                                          "Rule.\r\n\r\nEdit the ACL rule and remove the reference to this %1, "
                                          "then retry removal.")
                               .arg(what),
                           {}};
    }
    return std::nullopt;
}

qint16 smallId(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // " 12 " gives 12 and "32767" just fits; "32768", "" and "1.5" throw. Without the range test
    // the cast would turn 32768 into -32768.
    if (!ok || value < -32768 || value > 32767)
        throw ComError(13, QStringLiteral("Routing editors"), QStringLiteral("Type mismatch: '%1' is no identifier.").arg(text));
    return qint16(value);
}

} // namespace tessel::routing
