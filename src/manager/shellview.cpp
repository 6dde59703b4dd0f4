#include "manager/shellview.h"

#include "ui/windowplacement.h"

namespace tessel::manager {

ShellView::ShellView(const QString& viewId, ManagerShell& shell, QWidget* parent) : QWidget(parent), shell_(shell)
{
    setObjectName(viewId);
}

void ShellView::showContextMenu(bool, bool) {}

void ShellView::selectServiceRow(int) {}

QPoint ShellView::fixedPopupPoint() const { return mapToGlobal(QPoint(0, ui::toPixels(630))); }

} // namespace tessel::manager
