/*
 * Moves the selection through a list and carries the operator's place across a refill.
 * rememberPlace is called before the list is cleared and restorePlace after it is filled; rows are
 * matched by their joined cell texts, since the items themselves do not survive.
 */
#include "manager/monitor/liststep.h"

#include <QHash>
#include <QScrollBar>
#include <QTreeWidget>

namespace tessel::monitor {

int steppedRow(int current, int count, int step)
{
    if (count <= 0)
        return -1;
    // A list without a current item gives index -1, so the first step in either direction lands on
    // row 0.
    if (current < 0 || current >= count)
        return 0;
    // The remainder of a negative number is negative in C++, hence the added count: from row 0 of
    // 5, step -1 gives -1, then 4, the last row.
    return ((current + step) % count + count) % count;
}

void stepSelection(QTreeWidget* list, int step)
{
    const int row = steppedRow(list->indexOfTopLevelItem(list->currentItem()), list->topLevelItemCount(), step);
    if (row < 0)
        return;
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->clearSelection();
    list->setCurrentItem(item);
    item->setSelected(true);
    list->scrollToItem(item);
}

namespace {

QString rowText(const QTreeWidgetItem* item)
{
    if (!item)
        return QString();
    QStringList cells;
    for (int column = 0; column < item->columnCount(); ++column)
        cells << item->text(column);
    // The separator keeps cell borders in the key, so "ab", "c" and "a", "bc" stay different.
    return cells.join(QChar(0x1F));
}

} // namespace

ListPlace rememberPlace(const QTreeWidget* list)
{
    ListPlace place;
    place.current = rowText(list->currentItem());
    for (const QTreeWidgetItem* item : list->selectedItems())
        place.selected.insert(rowText(item));
    place.atStart = list->verticalScrollBar()->value() == 0;
    if (!place.atStart)
        place.top = rowText(list->itemAt(0, 0));
    return place;
}

void restorePlace(QTreeWidget* list, const ListPlace& place)
{
    QHash<QString, QTreeWidgetItem*> rows;
    for (int row = list->topLevelItemCount() - 1; row >= 0; --row) // the first of equal rows wins
        rows.insert(rowText(list->topLevelItem(row)), list->topLevelItem(row));
    list->clearSelection();
    if (QTreeWidgetItem* current = rows.value(place.current))
        list->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (const QString& text : place.selected)
        if (QTreeWidgetItem* item = rows.value(text))
            item->setSelected(true);
    if (place.atStart)
        list->scrollToTop();
    else if (QTreeWidgetItem* top = rows.value(place.top))
        list->scrollToItem(top, QAbstractItemView::PositionAtTop);
}

void keepSelectedRow(QTreeWidget* list)
{
    if (list->topLevelItemCount() == 0)
        return;
    // An existing current row is kept, and is selected only if nothing else is.
    if (!list->currentItem())
        list->setCurrentItem(list->topLevelItem(0));
    if (list->selectedItems().isEmpty())
        list->currentItem()->setSelected(true);
}

} // namespace tessel::monitor
