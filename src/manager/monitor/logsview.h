#pragma once

#include "manager/monitor/logfilter.h"
#include "manager/shellview.h"

#include <QList>
#include <QPointer>

class QAction;
class QProgressDialog;
class QToolBar;
class QTreeWidget;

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
class LogsView : public manager::ShellView {
    Q_OBJECT
public:
    explicit LogsView(manager::ManagerShell& shell, QWidget* parent = nullptr);
    ~LogsView() override;

    void setKind(int kind) override;
    void refresh() override;
    void showContextMenu(bool byKey, bool byNavTree) override;
    void takeFocus() override;

    QAction* button(int index) const;
    QTreeWidget* list() const { return list_; }
    void buttonClicked(int index);
    void openEntry();
    // Asks and clears the event log; true when the list should reload.
    bool confirmClearEventLog();
    EventFilterDialog* eventFilterDialog();
    TransFilterDialog* transFilterDialog();
    // The largest progress maximum of the last fill (0: no busy window).
    int lastProgressMaximum() const { return lastProgressMaximum_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyToolbar(bool queryFailed, int rows);
    bool handleKey(int key);

    QToolBar* toolbar_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QList<QAction*> buttons_;
    QPointer<EventFilterDialog> eventFilter_;
    QPointer<TransFilterDialog> transFilter_;
    int lastProgressMaximum_ = 0;
};

} // namespace tessel::monitor
