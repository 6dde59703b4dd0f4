#pragma once

#include "manager/monitor/queueitem.h"

#include <QDialog>

class QFormLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace tessel::manager {
class ManagerShell;
}

namespace tessel::monitor {

class QueuesView;

// "Queue Item Properties" (frmViewQItem): the item of the monitor's
// selected row; Up and Down step through the list with wrap-around. For a
// cached SMS part: its segment information, Re-Assemble, Release and
// Release All.
class QueueItemViewer : public QDialog {
    Q_OBJECT
public:
    QueueItemViewer(QueuesView& monitor, manager::ManagerShell& shell);

    // Loads the selected row's item; false (after the box) when it is gone.
    bool loadQueueItem();
    void stepDown();
    void stepUp();
    void reassemble();
    void release();
    void releaseAll();
    bool queueChanged() const { return queueChanged_; }
    const QueueItemDetails& details() const { return details_; }
    QPushButton* actionButton(const QString& name) const;
    bool segmentSectionShown() const;

private:
    void step(int delta);
    // The details' values into the labels, their layout and buttons.
    void showValues();
    QLabel* addValue(QFormLayout* form, const QString& name, const QString& caption);
    bool confirm(const QString& text);
    void actionFailed(const QString& text);

    QueuesView& monitor_;
    manager::ManagerShell& shell_;
    QueueItemDetails details_;
    QWidget* segmentSection_ = nullptr;
    QLabel* stale_ = nullptr;
    bool queueChanged_ = false;
};

} // namespace tessel::monitor
