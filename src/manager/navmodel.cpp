/*
 * Holds the fixed table of navigation nodes and derives from it the list for local or remote mode.
 * buildNavNodes copies the rows that the mode allows and completes the root's caption and image,
 * which depend on the mode. expandedAtStart works on that built list and navPath on whatever list
 * its caller passes, while findNavNode looks in the raw table and therefore also finds nodes that
 * remote mode leaves out.
 */
#include "manager/navmodel.h"

#include "ui/product.h"

namespace tessel::manager {

namespace {

const QString kGeneric = QStringLiteral("frmGenericHandler");
const QString kLogs = QStringLiteral("frmLogs");
const QString kQueues = QStringLiteral("frmQueues");
const QString kRules = QStringLiteral("frmRules");
const QString kServices = QStringLiteral("frmServices");

// Built on first use and constant from then on, so the pointers findNavNode returns stay valid.
const QList<NavNode>& table()
{
    // Values follow the field order of NavNode. Rows must keep parents before children, and the
    // children of a local-only row must be local-only too, as buildNavNodes tests each row by
    // itself. The kind number counts separately for each view: N3 and N13 both have 1, one for
    // frmLogs and the other for frmRules.
    static const QList<NavNode> nodes = {
        {"N0", "", "", 18, false, kGeneric, 0, 0, false, false},
        {"N1", "System Tools", "N0", 2, false, kGeneric, 1, 0, false, false},
        {"N2", "Log Viewer", "N1", 3, false, kGeneric, 2, 0, false, false},
        {"N3", "Events", "N2", 4, false, kLogs, 1, 0, true, false},
        {"N4", "Transactions", "N2", 26, false, kLogs, 2, 0, true, false},
        {"N5", "Queue Manager", "N1", 5, false, kGeneric, 3, 0, false, false},
        {"N6", "Gateway Queue", "N5", 7, false, kGeneric, 4, 0, false, false},
        {"N7", "Inbound", "N6", 15, false, kQueues, 1, 0, true, false},
        {"N8", "Outbound", "N6", 16, false, kQueues, 2, 0, true, false},
        {"N9", "SMS Queue", "N5", 6, false, kGeneric, 5, 0, false, false},
        {"N10", "Inbound", "N9", 13, false, kQueues, 3, 0, true, false},
        {"N11", "Outbound", "N9", 14, false, kQueues, 4, 0, true, false},
        {"N12", "Rules Manager", "N1", 12, true, kGeneric, 6, 0, false, false},
        {"N13", "Inbound", "N12", 25, true, kRules, 1, 0, true, false},
        {"N14", "Outbound", "N12", 24, true, kRules, 2, 0, true, false},
        {"N15", "Local Users and Groups", "N1", 10, false, kGeneric, 7, 0, false, true},
        {"N16", "Gateway Users", "N15", 17, false, kGeneric, 8, 0, true, true},
        {"N17", "SMS Users", "N15", 17, false, kGeneric, 9, 0, true, true},
        {"N18", "Groups", "N15", 17, false, kGeneric, 10, 0, true, true},
        {"N19", "Configuration", "N0", 22, false, kGeneric, 11, 0, false, false},
        {"N20", "Connectors", "N19", 27, true, kGeneric, 12, 0, false, false},
        {"N21", "Accounts", "N20", 28, true, QStringLiteral("frmAccounts"), 0, 0, true, false},
        {"N22", "Gateway", "N20", 29, true, kGeneric, 13, 0, false, false},
        {"N23", "SMS", "N20", 30, true, QStringLiteral("frmLinkwells"), 0, 0, true, false},
        {"N24", "Logging", "N19", 21, true, kGeneric, 14, 0, false, false},
        {"N25", "Database", "N19", 23, false, kGeneric, 15, 0, false, false},
        {"N26", "Miscellaneous", "N19", 17, false, kGeneric, 16, 0, false, false},
        {"N27", "Services", "N0", 8, true, kServices, 0, 0, false, false},
        {"N28", "Portway", "N27", 9, true, kServices, 0, 1, true, false},
        {"N29", "Linkwell", "N27", 9, true, kServices, 0, 2, true, false},
        {"N30", "Arbiter", "N27", 9, true, kServices, 0, 3, true, false},
    };
    return nodes;
}

} // namespace

QList<NavNode> buildNavNodes(bool remote)
{
    QList<NavNode> built;
    // Takes a copy, because the root is edited below and the table must stay as it is.
    for (NavNode node : table()) {
        if (remote && node.localOnly)
            continue;
        if (node.key == QStringLiteral("N0")) {
            node.caption = ui::productName() + (remote ? QStringLiteral(" (Remote)") : QStringLiteral(" (Local)"));
            node.image = remote ? kRootImageRemote : kRootImageLocal;
        }
        built.append(node);
    }
    return built;
}

const NavNode* findNavNode(const QString& key)
{
    for (const NavNode& node : table())
        if (node.key == key)
            return &node;
    return nullptr;
}

QList<QString> expandedAtStart(bool remote)
{
    QList<QString> keys = {"N0", "N1", "N2", "N5", "N6", "N9"};
    // Remote mode also opens the thirteenth node built, "Local Users and Groups".
    if (remote) {
        // Twelve rows are local-only, so 19 remain. N0 to N11 take positions 0 to 11, N12 to N14
        // are dropped, and N15 lands at index 12. Adding or removing a remote row before N15 would
        // shift this.
        const QList<NavNode> nodes = buildNavNodes(true);
        if (nodes.size() >= 13)
            keys.append(nodes[12].key);
    }
    return keys;
}

QString navPath(const QList<NavNode>& nodes, const QString& key)
{
    QStringList captions;
    QString current = key;
    while (!current.isEmpty()) {
        const NavNode* found = nullptr;
        for (const NavNode& node : nodes)
            if (node.key == current)
                found = &node;
        // A parent absent from the list ends the walk and keeps the captions found so far; an
        // unknown key gives an empty path.
        if (!found)
            break;
        captions.prepend(found->caption);
        current = found->parent;
    }
    QString path;
    // The last caption gets a slash too, so the path of N4 ends in "System Tools/Log
    // Viewer/Transactions/".
    for (const QString& caption : captions)
        path += caption + QLatin1Char('/');
    return path;
}

} // namespace tessel::manager
