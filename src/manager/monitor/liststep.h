#pragma once

#include <QSet>
#include <QString>

class QTreeWidget;

namespace tessel::monitor {

// Moves the selection of a list one row down (+1) or up (-1), wrapping at
// the ends, leaves that row the only selected one and scrolls it into view.
// A list without a current row starts at its first row.
void stepSelection(QTreeWidget* list, int step);

// Row index after a step, wrapping around; -1 for an empty list.
int steppedRow(int current, int count, int step);

// Selects the first row when the list has rows and none is current.
void keepSelectedRow(QTreeWidget* list);

// Where the operator is in a list, by the rows' texts (a row has no key of
// its own): the current and the selected rows, and the row at the top of
// the view unless the list is scrolled to its start.
struct ListPlace {
    QString current;
    QSet<QString> selected;
    QString top;
    bool atStart = true;
};
ListPlace rememberPlace(const QTreeWidget* list);
// The same place in the list filled again: the rows found are current and
// selected again and the top row stays at the top; a list at its start
// stays there, with the new rows in view. No row is selected in place of a
// selected one that has gone.
void restorePlace(QTreeWidget* list, const ListPlace& place);

} // namespace tessel::monitor
