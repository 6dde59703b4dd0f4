#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QToolBar;

namespace tessel::ui {

// Menu items addressed by their name ("mnuFileShutdown"); a caption of "-"
// adds a separator.
class NamedActions {
public:
    QAction* add(QMenu* menu, const QString& name, const QString& caption);
    QAction* get(const QString& name) const { return actions_.value(name); }
    void insert(const QString& name, QAction* action) { actions_.insert(name, action); }

private:
    QHash<QString, QAction*> actions_;
};

// A toolbar of `count` buttons addressed by index from 1; the odd ones are
// separators. A click calls `clicked` with the button's index.
QList<QAction*> addIndexedButtons(QToolBar* toolbar, int count, const std::function<void(int)>& clicked);

} // namespace tessel::ui
