#pragma once

#include <QMenu>
#include <QPointer>
#include <functional>

class QToolBar;

// The one popup menu that the list views share: twelve items that a view
// fills from its toolbar before popping it up. A chosen item is handed back
// to the view that filled the menu last, by index; when that view is gone
// nothing happens.
namespace tessel::ui {

class ContextMenu : public QObject {
    Q_OBJECT

public:
    static constexpr int kItems = 12;

    static ContextMenu& instance();

    // Items 8 to 12 are hidden; 1 to 7 keep what the last caller set.
    void reset();
    void setItem(int index, const QString& caption, bool visible, bool enabled);
    QAction* item(int index) const;
    // The view receiving the choice.
    void setTarget(QObject* owner, std::function<void(int index)> onChosen);
    // Shows the menu without waiting for a choice.
    void popup(const QPoint& globalPos);
    QMenu* menu() { return &menu_; }
    void choose(int index);

    // Copies a toolbar's buttons into the items: button i (the i-th action of
    // `buttons`, from 1) gives item i its caption, visibility and enabled
    // state; separators and the "Back" and "Properties" buttons are hidden.
    void fillFromToolbar(const QList<QAction*>& buttons);

private:
    ContextMenu();

    QMenu menu_;
    QList<QAction*> items_;
    QPointer<QObject> owner_;
    std::function<void(int)> onChosen_;
};

} // namespace tessel::ui
