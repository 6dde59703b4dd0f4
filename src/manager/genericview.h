#pragma once

#include "manager/images.h"
#include "manager/shellview.h"

#include <QList>
#include <functional>

class QAction;
class QToolBar;
class QTreeWidget;

namespace tessel::manager {

// The generic list (frmGenericHandler): folder lists, the user and group
// lists, the mail gateway's components and the settings entries. Toolbar
// buttons 1..8 are addressed by index; odd ones are separators.
class GenericListView : public ShellView {
    Q_OBJECT

public:
    explicit GenericListView(ManagerShell& shell, QWidget* parent = nullptr);

    // CreateListItems for the kind.
    void refresh() override;
    void showContextMenu(bool byKey, bool byNavTree) override;
    void takeFocus() override;

    QAction* button(int index) const;
    QTreeWidget* list() const { return list_; }
    // A popup-menu command: the toolbar button of that index.
    void mnuItem_Click(int index) { buttonClicked(index); }
    void buttonClicked(int index);
    void openSelected();
    void deleteSelected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void addRows();
    void setupItemButtons();
    void updateItemButtons();
    void refreshUserList(int userType);
    void refreshGroupList();
    void fillDirectoryList(const QStringList& columns, Image image, const std::function<QList<QStringList>()>& read);
    void loadConnectorStatus();
    void saveConnectorStatus();
    void toggleConnector();
    void applyColumnWidths();
    void newItem();
    void openEditor(const QString& dialog, const QVariantMap& arguments);
    int selectedPosition() const;
    QString gatewayServiceKey() const;
    bool handleKey(int key);

    QToolBar* toolbar_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QList<QAction*> buttons_; // index 0 is button 1
};

} // namespace tessel::manager
