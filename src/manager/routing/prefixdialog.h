#pragma once

#include "manager/routing/listeditor.h"
#include "manager/routing/prefixeditor.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

// The prefix editor (frmEditPrefixes): a thin window over PrefixEditorModel.
namespace tessel::routing {

class PrefixDialog : public ListEditorDialog {
    Q_OBJECT
public:
    explicit PrefixDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

protected:
    void addOrUpdate() override;
    void clearFields() override;
    void loadRow(const QTreeWidgetItem& row) override;
    void removeRow(const QTreeWidgetItem& row) override;
    QWidget* firstField() const override;

private:
    void refreshList();
    void refreshNetworks();

    PrefixEditorModel model_;
    QLineEdit* prefix_;
    QComboBox* network_;
    QCheckBox* local_;
};

// Fills a network chooser with the rows of Network and NetworkID (the
// bound value); true when there were rows.
bool fillNetworkChooser(QComboBox* chooser, const QList<QStringList>& rows);

} // namespace tessel::routing
