#pragma once

#include "ui/controllink.h"

#include <QVariantMap>
#include <QWidget>

class QToolBar;
class QTreeWidget;

namespace tessel::ui {
class MessageBoxes;
}

namespace tessel::manager {

class DirectoryStore;

// What a right-pane view may ask of the Manager's main window and its
// navigator.
class ManagerShell {
public:
    virtual ~ManagerShell() = default;
    virtual bool isRemote() const = 0;
    virtual bool isConnected() const = 0;
    // One line to the Router; `done` learns whether it went out (false: the
    // Router did not accept the connection in time, error 40006).
    virtual void sendControlLine(const QString& line, ui::ControlLinkClient::SendDone done) = 0;
    virtual void navPrevNode() = 0;
    virtual void evalNodeClick(const QString& key) = 0;
    // Marks a node selected without opening it; a missing node is passed over.
    virtual void selectNode(const QString& key) = 0;
    virtual void updatePanelText() = 0;
    virtual void focusNavigator() = 0;
    virtual void toggleNavigator() = 0;
    virtual QString currentViewId() const = 0;
    virtual ui::MessageBoxes& boxes() = 0;
    virtual void openDialog(const QString& id, const QVariantMap& arguments = {}) = 0;
    virtual DirectoryStore& directory() = 0;
};

// A view of the right pane. The navigator creates it, sets its kind (list,
// log, queue or rules type), shows it and calls refresh.
class ShellView : public QWidget {
    Q_OBJECT

public:
    ShellView(const QString& viewId, ManagerShell& shell, QWidget* parent = nullptr);

    QString viewId() const { return objectName(); }
    int kind() const { return kind_; }
    virtual void setKind(int kind) { kind_ = kind; }
    // Loads the view's content for its kind.
    virtual void refresh() {}
    // The view's popup menu: at the fixed place (byKey) or at the pointer;
    // byNavTree hides the entries that act on a selected item.
    virtual void showContextMenu(bool byKey, bool byNavTree);
    // The services panel selects a row for N28..N30.
    virtual void selectServiceRow(int row);
    // The keyboard focus moves into the view.
    virtual void takeFocus() { setFocus(); }

protected:
    ManagerShell& shell() { return shell_; }
    const ManagerShell& shell() const { return shell_; }
    // A toolbar above a report list that cannot be edited in place; the
    // list's keys and mouse clicks go to this view's event filter.
    void layOutToolbarAndList(QToolBar* toolbar, QTreeWidget* list);
    // The popup's fixed place for keyboard requests: 0, 630 twips.
    QPoint fixedPopupPoint() const;
    // The keys every list view shares: Backspace goes to the previous node,
    // Tab to the navigation tree, ` shows or hides it. True when handled.
    bool handleNavigationKey(int key);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ManagerShell& shell_;
    QToolBar* toolbar_ = nullptr;
    int kind_ = 0;
};

} // namespace tessel::manager
