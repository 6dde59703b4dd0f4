/*
 * Declares the window that edits networks by name and country, filling in the steps its base class
 * calls on clicks and keys.
 */
#pragma once

#include "manager/routing/listeditor.h"
#include "manager/routing/networkeditor.h"

class QComboBox;
class QLineEdit;

// The network editor (frmEditNetworks): a thin window over NetworkEditorModel.
namespace tessel::routing {

class NetworkDialog : public ListEditorDialog {
    Q_OBJECT
public:
    explicit NetworkDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

protected:
    void addOrUpdate() override;
    void clearFields() override;
    void loadRow(const QTreeWidgetItem& row) override;
    void removeRow(const QTreeWidgetItem& row) override;
    QWidget* firstField() const override;

private:
    void refreshList();
    void refreshCountries();
    // Runs on each change of the country text; validate relies on the capitals it makes.
    void upperCaseCountry(const QString& text);

    NetworkEditorModel model_;
    QLineEdit* name_;
    QComboBox* country_;
};

} // namespace tessel::routing
