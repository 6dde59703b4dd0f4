#pragma once

#include "manager/rules/rulesmodel.h"
#include "manager/shellview.h"

#include <QList>

class QAction;
class QPlainTextEdit;
class QToolBar;
class QTreeWidget;

namespace tessel::manager::rules {

// frmRules: the business-rule list of one direction over RulesModel, with
// the information pane under it. Toolbar buttons 1..8 by index; odd ones
// are separators.
class RulesView : public ShellView {
    Q_OBJECT

public:
    explicit RulesView(ManagerShell& shell, QWidget* parent = nullptr, RulesModel::Creator creator = {});

    void setKind(int kind) override;
    void refresh() override;
    void showContextMenu(bool byKey, bool byNavTree) override;
    void takeFocus() override;

    QAction* button(int index) const;
    QTreeWidget* list() const { return list_; }
    QPlainTextEdit* infoPane() const { return info_; }
    RulesModel& model() { return model_; }
    void mnuItem_Click(int index) { buttonClicked(index); }
    void buttonClicked(int index);

    void configureRule();
    void toggleInfoPane();
    void toggleRuleStatus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool showRuleInfo();
    int selectedRow() const;
    void applyColumnWidths();
    // Brings the window of that caption to the front once it shows, for at
    // most 3 seconds, and keeps its rule object while it is open.
    void raiseSettingsWindow(const QString& caption, std::shared_ptr<BusinessRule> rule);

    RulesModel model_;
    QToolBar* toolbar_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPlainTextEdit* info_ = nullptr;
    QList<QAction*> buttons_;
};

// The shown top-level window with exactly that caption, or null.
QWidget* findTopLevelWindow(const QString& caption);

// Registers "frmRules" with the Manager's view factory.
void registerRulesView();

} // namespace tessel::manager::rules
