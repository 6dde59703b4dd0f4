#pragma once

#include "manager/monitor/logfilter.h"
#include "manager/monitor/monitorlistview.h"

#include <QList>
#include <QPointer>


namespace tessel::monitor {

class EventFilterDialog;
class TransFilterDialog;

// The applied filters of both log views; they outlive the view, so a filter
// survives switching views and reloading the window.
struct LogFilters {
    EventFilter event;
    TransFilter trans;
    static LogFilters& instance();
};

// "Log Viewer" (frmLogs): the event log (kind 1) or the transaction log
// (kind 2), filled from the database through the log query.
class LogsView : public MonitorListView {
    Q_OBJECT
public:
    explicit LogsView(manager::ManagerShell& shell, QWidget* parent = nullptr);
    ~LogsView() override;

    void setKind(int kind) override;
    void refresh() override;
    void showContextMenu(bool byKey, bool byNavTree) override;
    void buttonClicked(int index) override;
    // The entry viewer of the selected row.
    void openSelected() override;
    // Asks and clears the event log; true when the list should reload.
    bool confirmClearEventLog();
    EventFilterDialog* eventFilterDialog();
    TransFilterDialog* transFilterDialog();
    // The largest progress maximum of the last fill (0: no busy window).
    int lastProgressMaximum() const { return lastProgressMaximum_; }

protected:
    bool busyWithAction() const override;

private:
    void applyToolbar(bool queryFailed, int rows);
    void sizeLogColumns();

    QPointer<EventFilterDialog> eventFilter_;
    QPointer<TransFilterDialog> transFilter_;
    int lastProgressMaximum_ = 0;
};

} // namespace tessel::monitor
