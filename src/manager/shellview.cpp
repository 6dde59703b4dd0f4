/*
 * Gives the right-pane views their common frame: a toolbar over a list, shared navigation keys and
 * a default for optional actions. A view calls layOutToolbarAndList once from its constructor,
 * after which list and toolbar events pass through its eventFilter. Overrides must hand unhandled
 * events to the base version, or the toolbar's minimum width stops following its content.
 */
#include "manager/shellview.h"

#include "ui/windowplacement.h"

#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::manager {

ShellView::ShellView(const QString& viewId, ManagerShell& shell, QWidget* parent) : QWidget(parent), shell_(shell)
{
    // viewId() reads the object name back, so renaming the widget would change its id.
    setObjectName(viewId);
}

void ShellView::showContextMenu(bool, bool) {}

void ShellView::selectServiceRow(int) {}

void ShellView::layOutToolbarAndList(QToolBar* toolbar, QTreeWidget* list)
{
    list->setRootIsDecorated(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Keys and focus changes arrive at the list, mouse events at its viewport, so both need the
    // filter.
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(list, 1);
    setFocusProxy(list);
    // The view is never narrower than its whole toolbar: no button hides
    // behind the toolbar's overflow arrow.
    toolbar_ = toolbar;
    toolbar->installEventFilter(this);
    toolbar->setMinimumWidth(toolbar->sizeHint().width());
}

bool ShellView::eventFilter(QObject* watched, QEvent* event)
{
    // The size hint can change once the toolbar is shown or its buttons change, so the width is
    // measured again on these events.
    if (watched == toolbar_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) {
        const int whole = toolbar_->sizeHint().width();
        if (toolbar_->minimumWidth() != whole)
            toolbar_->setMinimumWidth(whole);
    }
    return QWidget::eventFilter(watched, event);
}

QPoint ShellView::fixedPopupPoint() const { return mapToGlobal(QPoint(0, ui::toPixels(630))); }

bool ShellView::handleNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Backspace: shell().navPrevNode(); return true;
    case Qt::Key_Tab: shell().focusNavigator(); return true;
    case Qt::Key_QuoteLeft: shell().toggleNavigator(); return true;
    default: return false;
    }
}

} // namespace tessel::manager
