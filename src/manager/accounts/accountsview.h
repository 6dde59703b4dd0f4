#pragma once

#include "manager/accounts/accountsources.h"
#include "manager/shellview.h"

#include <QList>

class QAction;
class QToolBar;
class QTreeWidget;

namespace tessel::manager::accounts {

// frmAccounts, "Configuration/Accounts": the account sources with their
// status. Toolbar buttons 1..10 by index (odd ones are separators): Back,
// Properties (the source's settings dialog), Enable, Query (the
// address-book query window) and Options (the account options).
class AccountsView : public ShellView {
    Q_OBJECT

public:
    explicit AccountsView(ManagerShell& shell, QWidget* parent = nullptr);

    void refresh() override;
    void showContextMenu(bool byKey, bool byNavTree) override;
    void takeFocus() override;

    QAction* button(int index) const;
    QTreeWidget* list() const { return list_; }
    const AccountSources& model() const { return model_; }
    void mnuItem_Click(int index) { buttonClicked(index); }
    void buttonClicked(int index);

    void openProperties();
    void enableSelected();
    void openQuery();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int selectedRow() const;
    void showRows();
    void applyColumnWidths();

    AccountSources model_;
    QToolBar* toolbar_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QList<QAction*> buttons_;
};

// Registers "frmAccounts" with the Manager's view factory and the
// address-book query window "frmQueryABook" with the dialog registry.
void registerAccountsWindows();

} // namespace tessel::manager::accounts
