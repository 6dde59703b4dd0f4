#include "manager/monitor/queuesview.h"

#include "common/addressbook/addressbook.h"
#include "common/data/datahandler.h"
#include "manager/images.h"
#include "manager/monitor/liststep.h"
#include "manager/monitor/logquery.h"
#include "manager/monitor/managernotices.h"
#include "manager/monitor/queueactions.h"
#include "manager/monitor/queueitemviewer.h"
#include "ui/contextmenu.h"
#include "ui/messageboxes.h"
#include "ui/namedactions.h"
#include "ui/product.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::monitor {

namespace {

constexpr int kBusyRows = 500;

class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

std::unique_ptr<Contacto> makeAddressBook(DataHandler& data)
{
    return std::make_unique<AddressBook>(data);
}

} // namespace

QueuesView::QueuesView(manager::ManagerShell& shell, QWidget* parent)
    : manager::ShellView(QStringLiteral("frmQueues"), shell, parent), data_(std::make_unique<DataHandler>())
{
    setWindowTitle(QStringLiteral("Queue Manager"));
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("Toolbar1"));
    buttons_ = ui::addIndexedButtons(toolbar_, 12, [this](int index) { buttonClicked(index); });
    struct Button {
        int index;
        const char* caption;
        const char* tip;
        int icon;
    };
    for (const Button& b : {Button{2, "Back", "Navigate to parent object", 5},
                            Button{4, "Properties", "Properties of the selected item", 1},
                            Button{6, "Refresh", "Retrieve the latest data from the database", 2},
                            Button{8, "Revive", "Revive all 'Dead' and 'Waiting for retry' items", 3},
                            Button{10, "Delete", "Delete the currently selected item(s)", 4},
                            Button{12, "Purge", "Purge all 'Dead' items", 4}}) {
        button(b.index)->setText(QLatin1String(b.caption));
        button(b.index)->setToolTip(QLatin1String(b.tip));
        button(b.index)->setIcon(manager::managerIcon(b.icon));
    }
    for (int index : {4, 8, 10, 12})
        button(index)->setEnabled(false);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("lstQueues"));
    list_->setContextMenuPolicy(Qt::NoContextMenu);
    list_->setUniformRowHeights(true);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { openSelected(); });
    layOutToolbarAndList(toolbar_, list_);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto* counters = new QHBoxLayout;
    const char* captionNames[] = {"lblPending", "lblSegments", "lblWaitingForRetry", "lblDead"};
    const char* captionTexts[] = {"Pending:", "Segments:", "Waiting for retry:", "Dead:"};
    const char* countNames[] = {"lblPendingCount", "lblSegmentCount", "lblRetryCount", "lblDeadCount"};
    for (int i = 0; i < 4; ++i) {
        captions_[i] = new QLabel(QLatin1String(captionTexts[i]), this);
        captions_[i]->setObjectName(QLatin1String(captionNames[i]));
        counts_[i] = new QLabel(QStringLiteral("0"), this);
        counts_[i]->setObjectName(QLatin1String(countNames[i]));
        counters->addWidget(captions_[i]);
        counters->addWidget(counts_[i]);
        counters->addSpacing(24);
    }
    counters->addStretch();
    static_cast<QVBoxLayout*>(layout())->addLayout(counters);
}

QueuesView::~QueuesView() = default;

QAction* QueuesView::button(int index) const
{
    return index >= 1 && index <= buttons_.size() ? buttons_[index - 1] : nullptr;
}

void QueuesView::takeFocus()
{
    list_->setFocus();
}

void QueuesView::showError(const QString& text)
{
    shell().boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("An error has occurred"), text);
}

void QueuesView::clearCounters()
{
    for (QLabel* count : counts_) {
        count->setText(QStringLiteral("?"));
        count->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    }
}

void QueuesView::showCounts(const QueueSnapshot& snapshot)
{
    for (QLabel* count : counts_)
        count->setStyleSheet(QString());
    if (!snapshot.counts) {
        clearCounters();
        return;
    }
    const QueueCounts& c = *snapshot.counts;
    counts_[0]->setText(QString::number(c.pending));
    counts_[1]->setText(QString::number(c.segments));
    counts_[2]->setText(QString::number(c.retry));
    counts_[3]->setText(QString::number(c.dead));
    if (c.dead > 0)
        counts_[3]->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
}

void QueuesView::applyToolbar(const QueueToolbar& bar)
{
    const std::pair<int, std::optional<bool>> states[] = {
        {4, bar.properties}, {8, bar.revive}, {10, bar.del}, {12, bar.purge}};
    for (const auto& [index, state] : states)
        if (state)
            button(index)->setEnabled(*state);
}

void QueuesView::refresh()
{
    ++generation_;
    const int queueType = kind();
    const QStringList headers = queueHeaders(queueType);
    list_->clear();
    list_->setColumnCount(headers.size());
    list_->setHeaderLabels(headers);
    const int widths[] = {900, 2100, 2800, 2800, 2000, 900, 1900};
    for (int column = 0; column < headers.size(); ++column)
        list_->setColumnWidth(column, widths[column] * logicalDpiX() / 1440);
    const bool segments = !isQueueType(queueType) || queueType == 3;
    captions_[1]->setVisible(segments);
    counts_[1]->setVisible(segments);
    button(6)->setEnabled(true);
    items_.clear();
    lastProgressMaximum_ = 0;

    BusyCursor busy;
    const QueueSnapshot snapshot = isQueueType(queueType) ? readQueue(*data_, queueType) : QueueSnapshot{};
    if (!snapshot.error.isEmpty())
        showError(snapshot.error);
    if (!snapshot.items) {
        clearCounters();
        return;
    }
    items_ = *snapshot.items;
    showCounts(snapshot);
    applyToolbar(toolbarAfter(snapshot));

    QPointer<QProgressDialog> progress;
    if (items_.size() > kBusyRows) {
        progress = new QProgressDialog(QStringLiteral("Retrieving items, please wait..."), QString(), 0,
                                       int(items_.size()) + 10, this);
        progress->setObjectName(QStringLiteral("frmProgress"));
        progress->setCancelButton(nullptr);
        progress->setMinimumDuration(0);
        progress->show();
        lastProgressMaximum_ = progress->maximum();
    }
    QList<QTreeWidgetItem*> rows;
    rows.reserve(items_.size());
    for (qsizetype i = 0; i < items_.size(); ++i) {
        rows.append(new QTreeWidgetItem(queueCells(items_[i], queueType).mid(0, headers.size())));
        if (progress && i % 256 == 0)
            progress->setValue(int(i) + 1);
    }
    list_->addTopLevelItems(rows);
    keepSelectedRow(list_);
    delete progress;
}

QList<QueueItem> QueuesView::selectedItems() const
{
    QList<QueueItem> selected;
    for (int row = 0; row < list_->topLevelItemCount(); ++row)
        if (list_->topLevelItem(row)->isSelected() && row < items_.size())
            selected.append(items_[row]);
    return selected;
}

void QueuesView::reviveDeadItems()
{
    DataHandler data;
    MonitorStore store;
    ManagerNotices notices(shell(), data);
    QueueActions(data, store, notices).revive(kind());
    refresh();
}

void QueuesView::deleteSelectedItems()
{
    const int queueType = kind();
    const QList<QueueItem> selected = selectedItems(); // the snapshot the delete works on
    if (selected.isEmpty()) {
        refresh();
        list_->setFocus();
        return;
    }
    if (shell().boxes().show(this, ui::BoxIcon::Question, QStringLiteral("Please confirm"),
                             QStringLiteral("Are you sure you want to delete the selected queue item(s)?"),
                             ui::BoxButtons::YesNo)
        != ui::BoxAnswer::Yes) {
        list_->setFocus();
        return;
    }
    for (int index : {8, 10, 12})
        button(index)->setEnabled(false);
    DataHandler data;
    MonitorStore store;
    manager::ManagerShell& managerShell = shell();
    ManagerNotices notices(managerShell, data);
    QueueActions actions(data, store, notices, [&data] { return makeAddressBook(data); });
    QPointer<QueuesView> self(this);
    const quint64 generation = generation_;
    const ActionOutcome outcome = actions.deleteItems(queueType, selected, [self, generation] {
        // Back, Properties, Refresh and the navigator stay usable meanwhile.
        QCoreApplication::processEvents();
        return self && self->generation_ == generation;
    });
    if (outcome.cancelled) {
        managerShell.boxes().show(self, ui::BoxIcon::Information, ui::productName(),
                                  QStringLiteral("Delete operation has been cancelled"));
        if (self) {
            // The list shows the newer refresh; the buttons follow it again.
            self->refresh();
            self->list_->setFocus();
        }
        return;
    }
    if (!outcome.error.isEmpty())
        showError(outcome.error);
    refresh();
    list_->setFocus();
}

void QueuesView::purgeDeadItems()
{
    if (shell().boxes().show(this, ui::BoxIcon::Question, QStringLiteral("Please confirm"),
                             QStringLiteral("Are you sure you want to purge all Dead items?"), ui::BoxButtons::YesNo)
        != ui::BoxAnswer::Yes)
        return;
    DataHandler data;
    MonitorStore store;
    ManagerNotices notices(shell(), data);
    ActionOutcome outcome;
    {
        BusyCursor busy;
        outcome = QueueActions(data, store, notices, [&data] { return makeAddressBook(data); }).purgeDead(kind(), items_);
    }
    refresh();
    if (!outcome.error.isEmpty())
        showError(outcome.error);
}

void QueuesView::openSelected()
{
    if (list_->topLevelItemCount() == 0)
        return;
    keepSelectedRow(list_);
    QueueItemViewer viewer(*this, shell());
    if (!viewer.loadQueueItem())
        return;
    viewer.exec();
    if (viewer.queueChanged())
        refresh();
}

void QueuesView::buttonClicked(int index)
{
    switch (index) {
    case 2: shell().navPrevNode(); break;
    case 4: openSelected(); break;
    case 6: refresh(); break;
    case 8: reviveDeadItems(); break;
    case 10: deleteSelectedItems(); break;
    case 12: purgeDeadItems(); break;
    default: break;
    }
}

void QueuesView::showContextMenu(bool byKey, bool byNavTree)
{
    ui::ContextMenu& menu = ui::ContextMenu::instance();
    menu.setTarget(this, [this](int index) { buttonClicked(index); });
    menu.reset();
    menu.fillFromToolbar(buttons_);
    if (byNavTree) {
        menu.item(10)->setVisible(false);
        menu.item(4)->setVisible(false);
    }
    menu.popup(byKey ? mapToGlobal(QPoint(0, 570 * logicalDpiY() / 1440)) : QCursor::pos());
}

bool QueuesView::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Backspace: shell().navPrevNode(); return true;
    case Qt::Key_Tab: shell().focusNavigator(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: openSelected(); return true;
    case Qt::Key_Insert:
    case Qt::Key_Menu: showContextMenu(true, false); return true;
    case Qt::Key_Delete: deleteSelectedItems(); return true;
    case Qt::Key_F5: refresh(); return true;
    case Qt::Key_QuoteLeft: shell().toggleNavigator(); return true;
    default: return false;
    }
}

bool QueuesView::eventFilter(QObject* watched, QEvent* event)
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
