#pragma once

#include "manager/monitor/queuemodel.h"
#include "manager/monitor/monitorlistview.h"

#include <QList>
#include <memory>

class QLabel;

namespace tessel {
class DataHandler;
}

namespace tessel::monitor {

class QueueActions;

// "Queue Manager" (frmQueues): one of the four queues (kind 1 to 4) with
// its counters; revive, delete and purge.
class QueuesView : public MonitorListView {
    Q_OBJECT
public:
    explicit QueuesView(manager::ManagerShell& shell, QWidget* parent = nullptr);
    ~QueuesView() override;

    void refresh() override;
    void showContextMenu(bool byKey, bool byNavTree) override;
    QLabel* counter(int index) const { return counts_[index]; } // pending, segments, retry, dead
    QLabel* counterCaption(int index) const { return captions_[index]; }
    void buttonClicked(int index) override;
    void reviveDeadItems();
    void deleteSelectedItems();
    void purgeDeadItems();
    void openSelected() override;
    DataHandler& data() { return *data_; }
    const QList<QueueItem>& items() const { return items_; }
    int lastProgressMaximum() const { return lastProgressMaximum_; }

protected:
    void deleteKey() override { deleteSelectedItems(); }
    // A refresh by hand during a delete stops it; one by itself waits.
    bool busyWithAction() const override { return deleting_; }

private:
    void showCounts(const QueueSnapshot& snapshot);
    void clearCounters();
    void applyToolbar(const QueueToolbar& bar);
    QList<QueueItem> selectedItems() const;
    void showError(const QString& text);

    std::unique_ptr<DataHandler> data_;
    QLabel* captions_[4] = {};
    QLabel* counts_[4] = {};
    QList<QueueItem> items_;
    // Counts refreshes; a delete that sees it change was overtaken.
    quint64 generation_ = 0;
    bool deleting_ = false;
    int lastProgressMaximum_ = 0;
};

} // namespace tessel::monitor
