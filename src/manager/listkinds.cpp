/*
 * Describes the generic list as data: one table gives the columns and rows of each kind, and the
 * functions around it answer what to list, what opening a row does and how wide the columns are. A
 * row is known elsewhere only by its position counted from 1, so the order of rows in the table
 * and the order of node keys or dialogs in openTarget have to agree. Remote mode leaves out rows,
 * which shifts the positions after them.
 */
#include "manager/listkinds.h"

#include "ui/windowplacement.h"

#include <QHash>
#include <cstdlib>

namespace tessel::manager {

namespace {

// The table is built on the first call and not changed afterwards, so pointers to its entries stay
// valid for the rest of the run. Kinds 8, 9 and 10 have entries without columns or rows, which
// keeps them apart from unknown kinds.
const QHash<int, ListKindLayout>& layouts()
{
    static const QHash<int, ListKindLayout> table = {
        {0, {{"Item"}, {{"System Tools", 12, false}, {"Configuration", 13, false}, {"Services", 14, true}}, true, true}},
        {1,
         {{"Item"},
          {{"Log Viewer", 19, false},
           {"Queue Manager", 16, false},
           {"Rules Manager", 17, true},
           {"Local Users and Groups", 18, false}},
          false,
          true}},
        {2, {{"Log Type"}, {{"Events", 20, false}, {"Transactions", 39, false}}, false, true}},
        {3, {{"Queue Item"}, {{"Gateway Queue", 21, false}, {"SMS Queue", 22, false}}, false, true}},
        {4, {{"Queue Type"}, {{"Inbound", 10, false}, {"Outbound", 11, false}}, false, true}},
        {5, {{"Queue Type"}, {{"Inbound", 23, false}, {"Outbound", 24, false}}, false, true}},
        {6, {{"Rule Type"}, {{"Inbound", 25, false}, {"Outbound", 26, false}}, false, true}},
        {7,
         {{"Item"}, {{"Gateway Users", 6, false}, {"SMS Users", 6, false}, {"Groups", 6, false}}, false, true}},
        {8, {{}, {}, false, false}},
        {9, {{}, {}, false, false}},
        {10, {{}, {}, false, false}},
        {11,
         {{"Configuration Item"},
          {{"Connectors", 28, true}, {"Logging", 15, true}, {"Database", 7, false}, {"Miscellaneous", 6, false}},
          false,
          true}},
        {12, {{"Connectors"}, {{"Accounts", 29, false}, {"Gateway", 30, false}, {"SMS", 31, false}}, false, true}},
        {13, {{"Portways", "Status"}, {{"SMTP/POP3 Server", 32, false}, {"File Queue Handler", 32, false}}, false, false}},
        {14, {{"Item"}, {{"Logging Options", 15, false}}, false, false}},
        {15, {{"Item"}, {{"Database Configuration", 7, false}}, false, false}},
        {16,
         {{"Item"},
          {{"Networks", 36, false},
           {"Prefixes", 37, false},
           {"Costs", 38, false},
           {"Client/Server Communications", 27, true}},
          false,
          false}},
    };
    return table;
}

} // namespace

const ListKindLayout* listKindLayout(int kind)
{
    const auto it = layouts().constFind(kind);
    return it == layouts().constEnd() ? nullptr : &*it;
}

// listRows and openTarget do not make this switch themselves: given 14 in remote mode they still
// answer for the logging list. The caller has to convert the kind first and use the result for
// both.
int effectiveListKind(int kind, bool remote) { return remote && kind == 14 ? 16 : kind; }

QList<ListRow> listRows(int kind, bool remote)
{
    QList<ListRow> rows;
    const ListKindLayout* layout = listKindLayout(kind);
    if (!layout)
        return rows;
    // Each row is taken by value, because its text may be changed below and the shared table must
    // keep the local wording.
    for (ListRow row : layout->rows) {
        if (remote && row.localOnly)
            continue;
        if (kind == 15 && remote)
            row.text = QStringLiteral("Database Configuration  (Remote)");
        rows.append(row);
    }
    return rows;
}

OpenTarget openTarget(int kind, int position, bool remote)
{
    // Each list holds the node keys in the order of the kind's rows in local mode. Kind 4,
    // position 2 is "Outbound" and leads to N8.
    static const QHash<int, QStringList> folders = {
        {0, {"N1", "N19", "N27"}},
        {1, {"N2", "N5", "N12", "N15"}},
        {2, {"N3", "N4"}},
        {3, {"N6", "N9"}},
        {4, {"N7", "N8"}},
        {5, {"N10", "N11"}},
        {6, {"N13", "N14"}},
        {7, {"N16", "N17", "N18"}},
        {11, {"N20", "N24", "N25", "N26"}},
        {12, {"N21", "N22", "N23"}},
    };
    // Positions in remote mode count only the rows that remote mode lists.
    if (remote && kind == 1 && position == 3)
        return {QStringLiteral("N15"), {}, {}};
    // Remote mode leaves out Connectors and Logging, so Database moves from position 3 to position
    // 1. This has to be tested before the table, which would give N20 for position 1.
    if (remote && kind == 11 && position == 1)
        return {QStringLiteral("N25"), {}, {}};
    // A position outside the list, such as 0 for no row, gives an empty target, which means that
    // nothing is opened.
    if (const auto it = folders.constFind(kind); it != folders.constEnd())
        return position >= 1 && position <= it->size() ? OpenTarget{it->at(position - 1), {}, {}} : OpenTarget{};
    switch (kind) {
    case 13:
        if (position == 1)
            return {{}, QStringLiteral("frmConfPortway"), {}};
        if (position == 2)
            return {{}, QStringLiteral("frmConfGWFileQ"), {}};
        break;
    // N24 is also the node that kind 11 opens for its Logging row, so the navigator marks the
    // matching place while the dialog is shown. Kind 15 does the same with N25.
    case 14:
        if (position == 1)
            return {{}, QStringLiteral("frmConfLogging"), QStringLiteral("N24")};
        break;
    case 15:
        if (position == 1)
            return {{}, QStringLiteral("frmConfDB"), QStringLiteral("N25")};
        break;
    // The names follow the rows of kind 16. The local-only row is the last one, so leaving it out
    // in remote mode moves no other position.
    case 16: {
        static const char* dialogs[] = {"frmEditNetworks", "frmEditPrefixes", "frmEditCosts", "frmConfComms"};
        if (position >= 1 && position <= 4)
            return {{}, QString::fromLatin1(dialogs[position - 1]), {}};
        break;
    }
    default:
        break;
    }
    return {};
}

// std::abs keeps a width from turning negative when the list is narrower than the fixed columns.
// If 1900 twips come to 127 pixels, kind 8 in a list of 527 gives 127, 0, 200, 200. The 0 leaves
// the second column without width.
QList<int> columnWidths(int kind, int listWidth, int columnCount)
{
    const int first = ui::toPixels(1900);
    switch (kind) {
    case 8: return {first, 0, std::abs((listWidth - first) / 2), std::abs((listWidth - first) / 2)};
    case 9: {
        const int share = std::abs((listWidth - first) / 3);
        return {first, 0, share, share, share};
    }
    case 10: return {first, 0, first, std::abs(listWidth - (first + first) - ui::toPixels(50))};
    case 13: return {std::abs(listWidth / 2), std::abs(listWidth / 2)};
    // The column count matters only here: the first column takes the whole width, and a list
    // without columns gets no widths.
    default: return columnCount >= 1 ? QList<int>{std::abs(listWidth)} : QList<int>{};
    }
}

} // namespace tessel::manager
