/*
 * Shows one queue as a list with counters and a toolbar, and runs revive, delete and purge on it.
 * A refresh reads a snapshot, keeps its items in step with the list rows and sets counters and
 * buttons from it. Each action uses a data handler of its own and ends in a refresh, so the screen
 * follows the database. A delete lets events through while it runs, so a refresh, or even the end
 * of the view, can happen in the middle; a generation number and a guarded pointer let it notice.
 */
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
#include <QStyle>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::monitor {

namespace {

// One width per header, in the order of queueHeaders. A twip is 1/1440 inch, so 900 is 60 pixels
// at 96 dpi.
const QList<int> kColumnTwips{900, 2100, 2800, 2800, 2000, 900, 1900};
// The creation and the attempt or send times.
const QList<int> kDateColumns{0, 1, 4, 6};

// Ties the wait cursor to a scope, so that early returns restore it too. Qt stacks override
// cursors, so each set needs exactly one restore.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// Used as a factory by delete and purge. Their lambdas hold the local data handler by reference,
// so it must outlive the QueueActions that gets them.
std::unique_ptr<Contacto> makeAddressBook(DataHandler& data)
{
    return std::make_unique<AddressBook>(data);
}

} // namespace

QueuesView::QueuesView(manager::ManagerShell& shell, QWidget* parent)
    : MonitorListView(QStringLiteral("frmQueues"), QStringLiteral("lstQueues"), 12,
                      {{2, "Back", "Navigate to parent object", manager::Image::Back},
                       {4, "Properties", "Properties of the selected item", manager::Image::Properties},
                       {6, "Refresh", "Retrieve the latest data from the database", manager::Image::Refresh},
                       {8, "Revive", "Revive all 'Dead' and 'Waiting for retry' items", manager::Image::Revive},
                       {10, "Delete", "Delete the currently selected item(s)", manager::Image::Delete},
                       {12, "Purge", "Purge all 'Dead' items", manager::Image::Purge}},
                      shell, parent),
      data_(std::make_unique<DataHandler>())
{
    setWindowTitle(QStringLiteral("Queue Manager"));
    // Properties, Revive, Delete and Purge stay off until a refresh has found something for them
    // to work on.
    for (int index : {4, 8, 10, 12})
        button(index)->setEnabled(false);

    list()->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto* counters = new QHBoxLayout;
    // A blank between each caption and its count ("Pending: 0"), as the
    // layout around gives none.
    counters->setSpacing(style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
    counters->setContentsMargins(4, 2, 4, 2);
    const char* captionNames[] = {"lblPending", "lblSegments", "lblWaitingForRetry", "lblDead"};
    const char* captionTexts[] = {"Pending:", "Segments:", "Waiting for retry:", "Dead:"};
    const char* countNames[] = {"lblPendingCount", "lblSegmentCount", "lblRetryCount", "lblDeadCount"};
    // The index is shared by both arrays: 0 pending, 1 segments, 2 retry, 3 dead. showCounts and
    // refresh address the labels by these numbers.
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
    // The cast is unchecked and relies on the base class having installed a QVBoxLayout by now.
    static_cast<QVBoxLayout*>(layout())->addLayout(counters);
}

QueuesView::~QueuesView() = default;

void QueuesView::showError(const QString& text)
{
    shell().boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("An error has occurred"), text);
}

// A red question mark tells an unknown count from a real zero.
void QueuesView::clearCounters()
{
    for (QLabel* count : counts_) {
        count->setText(QStringLiteral("?"));
        count->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    }
}

// Colours are reset first, or the red of an earlier failure or dead item would remain on counts
// that are now fine.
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

// The numbers are the button indexes from the constructor. An unset state leaves its button
// untouched, so Revive and Purge survive a refresh that got no counts.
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
    // Raised before anything is read, so a running delete that started at generation 7 finds 8 at
    // its next check and stops.
    ++generation_;
    const int queueType = kind();
    const QStringList headers = queueHeaders(queueType);
    list()->clear();
    list()->setColumnCount(headers.size());
    list()->setHeaderLabels(headers);
    sizeColumns(kColumnTwips, kDateColumns);
    // Segments are counted for the inbound SMS queue; an unknown queue type shows that counter
    // too.
    const bool segments = !isQueueType(queueType) || queueType == 3;
    captions_[1]->setVisible(segments);
    counts_[1]->setVisible(segments);
    button(6)->setEnabled(true);
    items_.clear();
    lastProgressMaximum_ = 0;

    BusyCursor busy;
    // An unknown type gives an empty snapshot, which ends below with an empty list and question
    // marks, and no error box.
    const QueueSnapshot snapshot = isQueueType(queueType) ? readQueue(*data_, queueType) : QueueSnapshot{};
    if (snapshot.tooBusy) {
        // The list stays empty and the counters keep what they showed.
        shell().boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("Database Activity To High"),
                             QStringLiteral("Unable to retrieve items due to high database activity. Please try "
                                            "again later."));
        // The list is already cleared, so nothing is left to delete. The other buttons keep their
        // state.
        button(10)->setEnabled(false);
        refreshEnded(false);
        return;
    }
    if (!snapshot.error.isEmpty())
        showError(snapshot.error);
    if (!snapshot.items) {
        clearCounters();
        refreshEnded(false);
        return;
    }
    items_ = *snapshot.items;
    showCounts(snapshot);
    applyToolbar(toolbarAfter(snapshot));

    // The window may be absent, and setValue on a modal progress dialog processes events, so the
    // guarded pointer is tested again before each use.
    QPointer<QProgressDialog> progress = openBusyWindow(int(items_.size()));
    lastProgressMaximum_ = progress ? progress->maximum() : 0;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(items_.size());
    for (qsizetype i = 0; i < items_.size(); ++i) {
        // Rows are made in the order of items_, so row n belongs to items_[n]. selectedItems
        // depends on this, and sorting the widget alone would break it.
        rows.append(new QTreeWidgetItem(queueCells(items_[i], queueType).mid(0, headers.size())));
        // Updates once per 256 rows: 600 items report 1, 257 and 513.
        if (progress && i % 256 == 0)
            progress->setValue(int(i) + 1);
    }
    list()->addTopLevelItems(rows);
    sizeColumns(kColumnTwips, kDateColumns);
    keepSelectedRow(list());
    delete progress;
    // An error shown once is not shown again every interval.
    refreshEnded(snapshot.error.isEmpty());
}

// Returns copies, so a refresh that replaces items_ during a delete does not change what is being
// deleted. The bound check covers rows that have no item behind them.
QList<QueueItem> QueuesView::selectedItems() const
{
    QList<QueueItem> selected;
    for (int row = 0; row < list()->topLevelItemCount(); ++row)
        if (list()->topLevelItem(row)->isSelected() && row < items_.size())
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

// Takes the selection, asks with No as the default, then hands the items to QueueActions with a
// callback that can stop the work. With nothing selected it just refreshes.
void QueuesView::deleteSelectedItems()
{
    const int queueType = kind();
    const QList<QueueItem> selected = selectedItems(); // the snapshot the delete works on
    if (selected.isEmpty()) {
        refresh();
        list()->setFocus();
        return;
    }
    if (shell().boxes().show(this, ui::BoxIcon::Question, QStringLiteral("Please confirm"),
                             QStringLiteral("Are you sure you want to delete the selected queue item(s)?"),
                             ui::BoxButtons::YesNoDefaultNo)
        != ui::BoxAnswer::Yes) {
        list()->setFocus();
        return;
    }
    for (int index : {8, 10, 12})
        button(index)->setEnabled(false);
    // Separate from data_, through which a refresh may read while the delete is still running.
    DataHandler data;
    MonitorStore store;
    // Fetched while the view surely exists: the cancel message below needs the shell even if the
    // view is gone by then.
    manager::ManagerShell& managerShell = shell();
    ManagerNotices notices(managerShell, data);
    QueueActions actions(data, store, notices, [&data] { return makeAddressBook(data); });
    QPointer<QueuesView> self(this);
    const quint64 generation = generation_;
    deleting_ = true;
    // The callback handles pending events and then says whether to go on. These events may destroy
    // the view, so self is tested before generation_ is read.
    const ActionOutcome outcome = actions.deleteItems(queueType, selected, [self, generation] {
        // Back, Properties, Refresh and the navigator stay usable meanwhile.
        QCoreApplication::processEvents();
        return self && self->generation_ == generation;
    });
    // Ends the busy state for cancelled and finished deletes alike, before a refresh follows.
    if (self)
        self->deleting_ = false;
    if (outcome.cancelled) {
        managerShell.boxes().show(self, ui::BoxIcon::Information, ui::productName(),
                                  QStringLiteral("Delete operation has been cancelled"));
        if (self) {
            // The list shows the newer refresh; the buttons follow it again.
            self->refresh();
            self->list()->setFocus();
        }
        return;
    }
    if (!outcome.error.isEmpty())
        showError(outcome.error);
    // For keys 12 and 15 the text names "12, 15". These items are reported apart from an error,
    // and both boxes can appear.
    if (!outcome.notRemoved.isEmpty())
        managerShell.boxes().show(this, ui::BoxIcon::Information, ui::productName(),
                                  QStringLiteral("Queue item(s) %1 were not removed: they were sent meanwhile or "
                                                 "are being sent.")
                                      .arg(outcome.notRemoved.join(QStringLiteral(", "))));
    refresh();
    list()->setFocus();
}

// Works on items_ as the last refresh left them. The wait cursor's block ends before the refresh,
// which sets its own, and an error is shown last, over a list that is already up to date.
void QueuesView::purgeDeadItems()
{
    if (shell().boxes().show(this, ui::BoxIcon::Question, QStringLiteral("Please confirm"),
                             QStringLiteral("Are you sure you want to purge all Dead items?"), ui::BoxButtons::YesNoDefaultNo)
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

// Makes sure a row is selected, as the viewer loads whatever row is current. The first load runs
// before exec, so a missing item shows its box without opening the dialog. The refresh waits for
// exec to end because it clears the list the viewer steps through.
void QueuesView::openSelected()
{
    if (list()->topLevelItemCount() == 0)
        return;
    keepSelectedRow(list());
    QueueItemViewer viewer(*this, shell());
    if (!viewer.loadQueueItem())
        return;
    viewer.exec();
    if (viewer.queueChanged())
        refresh();
}

// The cases must match the button indexes given to the base class in the constructor.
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
    // The point is 570 twips below the view's top left corner: 570 * 96 / 1440 is 38 pixels at 96
    // dpi. The numbers 4 and 10 are the Properties and Delete buttons.
    popupMenu(byKey, mapToGlobal(QPoint(0, 570 * logicalDpiY() / 1440)),
              byNavTree ? QList<int>{4, 10} : QList<int>{});
}

} // namespace tessel::monitor
