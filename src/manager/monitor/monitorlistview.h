#pragma once

#include "manager/images.h"
#include "manager/shellview.h"

#include <QList>

class QAction;
class QProgressDialog;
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
    // "Retrieving items, please wait..." with a bar up to rows + 10, shown
    // only for more than 500 rows; nullptr otherwise. The caller deletes it.
    QProgressDialog* openBusyWindow(int rows);
    // Columns as wide as their header and cells; those not `fitted` no
    // wider than their design width (twips); the last one stretched.
    void sizeColumns(const QList<int>& twips, const QList<int>& fitted);

private:
    bool handleKey(int key);

    QToolBar* toolbar_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QList<QAction*> buttons_;
};

} // namespace tessel::monitor
