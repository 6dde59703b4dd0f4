/*
 * Defines the four columns shared by the lists of network prefixes, and how they divide the width.
 */
#include "pallor/1/window/networkcolumns.h"

#include "ui/windowplacement.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace tessel::pallor1 {

QStringList NetworkColumns(const QString& key)
{
    return {QStringLiteral("Network Name"), QStringLiteral("Country"), QStringLiteral("Prefix"), key};
}

void SizeNetworkColumns(QTreeWidget* list)
{
    QHeaderView* header = list->header();
    // Otherwise Qt would stretch the last visible column, the prefix, and override its fixed
    // width.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(2, ui::toPixels(950));
}

} // namespace tessel::pallor1
