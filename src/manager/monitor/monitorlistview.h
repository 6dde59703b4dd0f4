#pragma once

#include "manager/images.h"
#include "manager/shellview.h"

#include <QList>

class QAction;
class QProgressDialog;
class QTimer;
class QToolBar;
class QTreeWidget;

namespace tessel::monitor {

// A toolbar button by index: caption, tool tip and picture.
struct ToolbarButton {
    int index;
    const char* caption;
    const char* tip;
    manager::Image icon;
};

// What the log view and the queue monitor share: an indexed toolbar over a
// report list, the list's keys and right click, and the popup that mirrors
// the toolbar.
class MonitorListView : public manager::ShellView {
    Q_OBJECT
public:
    QAction* button(int index) const;
    QTreeWidget* list() const { return list_; }
    void takeFocus() override;
    virtual void buttonClicked(int index) = 0;
    virtual void openSelected() = 0;

    // While shown, the view reads its rows again by itself this long after
    // its last refresh that succeeded, keeping the selected rows and the
    // place in the list. A failed refresh stops this until one by hand.
    static constexpr int kAutoRefreshMs = 15000;
    void setAutoRefreshInterval(int milliseconds);
    bool refreshesByItself() const;

protected:
    MonitorListView(const QString& viewId, const QString& listName, int buttonCount,
                    std::initializer_list<ToolbarButton> buttons, manager::ManagerShell& shell, QWidget* parent);
    // The Delete key; nothing unless the view deletes.
    virtual void deleteKey() {}
    // An entry of the popup past the toolbar's buttons, by its index.
    struct ExtraEntry {
        int index;
        QString caption;
    };
    // The popup at `fixedPoint` (byKey) or at the pointer, without the
    // entries of `hidden`, with the `extra` ones.
    void popupMenu(bool byKey, const QPoint& fixedPoint, const QList<int>& hidden,
                   const QList<ExtraEntry>& extra = {});
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Every refresh ends with this: the next one by itself is due after a
    // success; after a failure (already shown) none comes.
    void refreshEnded(bool succeeded);
    // An action of the view's own is under way that a refresh would upset
    // (a delete that lets input through, a filter being edited).
    virtual bool busyWithAction() const { return false; }
    // "Retrieving items, please wait..." with a bar up to rows + 10, shown
    // only for more than 500 rows of a refresh by hand; nullptr otherwise.
    // The caller deletes it.
    QProgressDialog* openBusyWindow(int rows);
    // Columns as wide as their header and cells; those not `fitted` no
    // wider than their design width (twips); the last one stretched.
    void sizeColumns(const QList<int>& twips, const QList<int>& fitted);

private:
    bool handleKey(int key);
    void refreshByItself();
    bool mayRefreshByItself() const;

    QTimer* autoRefresh_ = nullptr;
    int autoRefreshMs_ = kAutoRefreshMs;
    bool refreshingByItself_ = false;
    QToolBar* toolbar_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QList<QAction*> buttons_;
};

} // namespace tessel::monitor
