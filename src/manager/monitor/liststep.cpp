#include "manager/monitor/liststep.h"

#include <QTreeWidget>

namespace tessel::monitor {

int steppedRow(int current, int count, int step)
{
    if (count <= 0)
        return -1;
    if (current < 0 || current >= count)
        return 0;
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

void keepSelectedRow(QTreeWidget* list)
{
    if (list->topLevelItemCount() == 0)
        return;
    if (!list->currentItem())
        list->setCurrentItem(list->topLevelItem(0));
    if (list->selectedItems().isEmpty())
        list->currentItem()->setSelected(true);
}

} // namespace tessel::monitor
