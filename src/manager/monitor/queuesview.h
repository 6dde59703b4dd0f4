#pragma once

#include "manager/monitor/queuemodel.h"
#include "manager/shellview.h"

#include <QList>
#include <memory>

class QAction;
class QLabel;
class QToolBar;
class QTreeWidget;

namespace tessel {
class DataHandler;
}

namespace tessel::monitor {

class QueueActions;

// "Queue Manager" (frmQueues): one of the four queues (kind 1 to 4) with
// its counters; revive, delete and purge.
class QueuesView : public manager::ShellView {
    Q_OBJECT
public:
    explicit QueuesView(manager::ManagerShell& shell, QWidget* parent = nullptr);
    ~QueuesView() override;

    void refresh() override;
    void showContextMenu(bool byKey, bool byNavTree) override;
    void takeFocus() override;

    QAction* button(int index) const;
    QTreeWidget* list() const { return list_; }
    QLabel* counter(int index) const { return counts_[index]; } // pending, segments, retry, dead
    QLabel* counterCaption(int index) const { return captions_[index]; }
    void buttonClicked(int index);
    void reviveDeadItems();
    void deleteSelectedItems();
    void purgeDeadItems();
    void openSelected();
    DataHandler& data() { return *data_; }
    const QList<QueueItem>& items() const { return items_; }
    int lastProgressMaximum() const { return lastProgressMaximum_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCounts(const QueueSnapshot& snapshot);
    void clearCounters();
    void applyToolbar(const QueueToolbar& bar);
    bool handleKey(int key);
    QList<QueueItem> selectedItems() const;
    void showError(const QString& text);

    std::unique_ptr<DataHandler> data_;
    QToolBar* toolbar_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QList<QAction*> buttons_;
    QLabel* captions_[4] = {};
    QLabel* counts_[4] = {};
    QList<QueueItem> items_;
    // Counts refreshes; a delete that sees it change was overtaken.
    quint64 generation_ = 0;
    int lastProgressMaximum_ = 0;
};

} // namespace tessel::monitor
