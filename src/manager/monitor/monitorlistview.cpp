#include "manager/monitor/monitorlistview.h"

#include "manager/images.h"
#include "manager/monitor/liststep.h"
#include "ui/contextmenu.h"
#include "ui/namedactions.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QStyle>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

namespace tessel::monitor {

MonitorListView::MonitorListView(const QString& viewId, const QString& listName, int buttonCount,
                                 std::initializer_list<ToolbarButton> buttons, manager::ManagerShell& shell,
                                 QWidget* parent)
    : manager::ShellView(viewId, shell, parent)
{
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("Toolbar1"));
    buttons_ = ui::addIndexedButtons(toolbar_, buttonCount, [this](int index) { buttonClicked(index); });
    for (const ToolbarButton& b : buttons) {
        button(b.index)->setText(QLatin1String(b.caption));
        button(b.index)->setToolTip(QLatin1String(b.tip));
        button(b.index)->setIcon(manager::managerIcon(b.icon));
    }
    list_ = new QTreeWidget(this);
    list_->setObjectName(listName);
    list_->setContextMenuPolicy(Qt::NoContextMenu);
    list_->setUniformRowHeights(true);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { openSelected(); });
    layOutToolbarAndList(toolbar_, list_);

    // F5 wherever the focus is in the window, the navigator included.
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WindowShortcut);
    connect(f5, &QShortcut::activated, this, [this] { refresh(); });

    autoRefresh_ = new QTimer(this);
    autoRefresh_->setSingleShot(true);
    connect(autoRefresh_, &QTimer::timeout, this, &MonitorListView::refreshByItself);
}

void MonitorListView::setAutoRefreshInterval(int milliseconds)
{
    autoRefreshMs_ = milliseconds;
    if (autoRefresh_->isActive())
        autoRefresh_->start(autoRefreshMs_);
}

bool MonitorListView::refreshesByItself() const { return autoRefresh_->isActive(); }

void MonitorListView::refreshEnded(bool succeeded)
{
    if (succeeded)
        autoRefresh_->start(autoRefreshMs_);
    else
        autoRefresh_->stop();
}

bool MonitorListView::mayRefreshByItself() const
{
    // Not under a dialog, a menu or a click of the operator's, nor in the
    // middle of the view's own action: the rows would change beneath them.
    return isVisible() && !window()->isMinimized() && !QApplication::activeModalWidget()
           && !QApplication::activePopupWidget() && QApplication::mouseButtons() == Qt::NoButton
           && !busyWithAction();
}

void MonitorListView::refreshByItself()
{
    if (!mayRefreshByItself()) {
        // Tried again soon, not a whole interval later.
        constexpr int kRetryMs = 1000;
        autoRefresh_->start(std::min(kRetryMs, autoRefreshMs_));
        return;
    }
    const ListPlace place = rememberPlace(list_);
    refreshingByItself_ = true;
    refresh();
    refreshingByItself_ = false;
    restorePlace(list_, place);
}

QAction* MonitorListView::button(int index) const
{
    return index >= 1 && index <= buttons_.size() ? buttons_[index - 1] : nullptr;
}

void MonitorListView::takeFocus()
{
    list_->setFocus();
}

QProgressDialog* MonitorListView::openBusyWindow(int rows)
{
    constexpr int kBusyRows = 500;
    // A refresh by itself keeps quiet: no window comes up over the operator's work.
    if (rows <= kBusyRows || refreshingByItself_)
        return nullptr;
    auto* busy = new QProgressDialog(QStringLiteral("Retrieving items, please wait..."), QString(), 0, rows + 10, this);
    busy->setObjectName(QStringLiteral("frmProgress"));
    busy->setCancelButton(nullptr);
    busy->setMinimumDuration(0);
    busy->show();
    return busy;
}

void MonitorListView::popupMenu(bool byKey, const QPoint& fixedPoint, const QList<int>& hidden,
                                const QList<ExtraEntry>& extra)
{
    ui::ContextMenu& menu = ui::ContextMenu::instance();
    menu.setTarget(this, [this](int index) { buttonClicked(index); });
    menu.reset();
    menu.fillFromToolbar(buttons_);
    for (int index : hidden)
        menu.item(index)->setVisible(false);
    for (const ExtraEntry& entry : extra)
        menu.setItem(entry.index, entry.caption, true, true);
    menu.popup(byKey ? fixedPoint : QCursor::pos());
}

void MonitorListView::sizeColumns(const QList<int>& twips, const QList<int>& fitted)
{
    const QFontMetrics cells(list_->font());
    const QFontMetrics header(list_->header()->font());
    // Room a cell's text needs besides itself, as the styles draw it.
    const int margin = 2 * (list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + 1) + 6;
    const int icon = list_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list_) + 4;
    const int sortArrow = list_->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, list_);
    // Cells of a column share one form (dates, times): a sample of rows shows the widest.
    constexpr int kSampled = 200;
    const int rows = qMin(list_->topLevelItemCount(), kSampled);
    for (int column = 0; column < twips.size() && column < list_->columnCount(); ++column) {
        // As wide as the header and the cells, so that every column of a
        // window of ordinary width is in view; free text (names, addresses)
        // stops at the column's design width, and the item's viewer shows
        // the rest.
        int content = 0;
        for (int row = 0; row < rows; ++row) {
            const QTreeWidgetItem* item = list_->topLevelItem(row);
            const int extra = item->icon(column).isNull() ? 0 : icon;
            content = qMax(content, cells.horizontalAdvance(item->text(column)) + margin + extra);
        }
        if (!fitted.contains(column))
            content = qMin(content, twips[column] * logicalDpiX() / 1440);
        const int caption = header.horizontalAdvance(list_->headerItem()->text(column)) + margin + sortArrow;
        list_->setColumnWidth(column, qMax(caption, content));
    }
    list_->header()->setStretchLastSection(true);
}

bool MonitorListView::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: openSelected(); return true;
    case Qt::Key_Insert:
    case Qt::Key_Menu: showContextMenu(true, false); return true;
    case Qt::Key_Delete: deleteKey(); return true;
    default: return handleNavigationKey(key);
    }
}

bool MonitorListView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == list_
        && handleKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    if (event->type() == QEvent::MouseButtonRelease && watched == list_->viewport()
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        showContextMenu(false, false);
        return true;
    }
    return ShellView::eventFilter(watched, event);
}

} // namespace tessel::monitor
