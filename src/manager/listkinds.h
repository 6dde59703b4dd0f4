#pragma once

#include <QList>
#include <QString>

// The generic list's kinds 0..16: columns, rows, and what opening a row does.
namespace tessel::manager {

struct ListRow {
    QString text;
    int image;
    bool localOnly;
};

struct ListKindLayout {
    QStringList columns;
    QList<ListRow> rows;
    bool hideNavButtons;  // buttons 1..4 (kind 0)
    bool hideProperties;  // buttons 3 and 4
};

// Kinds 8, 9 and 10 fill themselves from the directory; a kind outside
// 0..16 gives nullptr.
const ListKindLayout* listKindLayout(int kind);
// The rows of a kind in the mode (local-only rows skipped in remote mode).
QList<ListRow> listRows(int kind, bool remote);
// Remote mode shows the logging kind (14) as the miscellaneous list (16).
int effectiveListKind(int kind, bool remote);

// What opening row `position` (from 1) of a kind does: navigate to a node,
// show a dialog (after selecting a node again, without opening it), or nothing.
struct OpenTarget {
    QString nodeKey;    // navigate to it
    QString dialog;     // show this dialog
    QString selectOnly; // node marked selected before the dialog
};
OpenTarget openTarget(int kind, int position, bool remote);

// Column widths in pixels for a list `listWidth` wide.
QList<int> columnWidths(int kind, int listWidth, int columnCount);

} // namespace tessel::manager
