#pragma once

#include <QDialog>

class QPushButton;
class QTreeWidget;

namespace tessel::ui {
class MessageBoxes;
}

namespace tessel::pallor1 {

// frmAddNetwork: every prefix not on the SMS access list yet, with its
// network and country; OK lists each selected prefix.
class NetworkPickerDialog : public QDialog {
    Q_OBJECT

public:
    explicit NetworkPickerDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

    QTreeWidget* list() const { return lstNetworks_; }
    QPushButton* selectAllButton() const { return cmdSelectAll_; }
    QPushButton* deselectAllButton() const { return cmdDeselectAll_; }
    void SelectAll();
    void DeselectAll();
    void ClickOK();

private:
    void FillNetworkList();

    ui::MessageBoxes& boxes_;
    QTreeWidget* lstNetworks_ = nullptr;
    QPushButton* cmdSelectAll_ = nullptr;
    QPushButton* cmdDeselectAll_ = nullptr;
};

} // namespace tessel::pallor1
