#pragma once

#include "manager/routing/costeditor.h"
#include "manager/routing/listeditor.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

// The cost editor (frmEditCosts): a thin window over CostEditorModel.
namespace tessel::routing {

class CostDialog : public ListEditorDialog {
    Q_OBJECT
public:
    explicit CostDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

    // What leaving a time box does: a time is rewritten as "HH:MM:SS";
    // other text is refused and keeps the focus.
    void leaveTimeBox(QLineEdit* box);

protected:
    void addOrUpdate() override;
    void clearFields() override;
    void loadRow(const QTreeWidgetItem& row) override;
    void removeRow(const QTreeWidgetItem& row) override;
    QWidget* firstField() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshList();
    void refreshChoosers();
    CostFields fields() const;

    CostEditorModel model_;
    QLineEdit* name_;
    QLineEdit* start_;
    QLineEdit* end_;
    QLineEdit* cost_;
    QComboBox* network_;
    QComboBox* direction_;
    QCheckBox* enabled_;
    bool checkingTime_ = false;
};

} // namespace tessel::routing
