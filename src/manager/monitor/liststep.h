#pragma once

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

} // namespace tessel::monitor
