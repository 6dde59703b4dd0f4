#pragma once

#include <QHash>
#include <QString>
#include <functional>

class QWidget;

namespace tessel::manager {

class ManagerShell;
class ShellView;

// The right-pane views by id ("frmGenericHandler", "frmServices",
// "frmLogs", "frmQueues", "frmRules", "frmAccounts", "frmLinkwells"). A view
// that another part of the Manager builds registers its maker here; until it
// does, its node shows a placeholder view saying what will be there.
class ViewFactory {
public:
    using Maker = std::function<ShellView*(ManagerShell& shell, QWidget* parent)>;

    static ViewFactory& instance();

    void registerView(const QString& id, Maker maker);
    bool isRegistered(const QString& id) const { return makers_.contains(id); }
    ShellView* create(const QString& id, ManagerShell& shell, QWidget* parent) const;

private:
    ViewFactory();
    QHash<QString, Maker> makers_;
};

// What the placeholder of a view not built yet says, by id and kind.
QString placeholderViewText(const QString& id, int kind);

} // namespace tessel::manager
