#pragma once

#include "manager/directory/membershipeditor.h"

#include <QDialog>

class QPushButton;
class QTreeWidget;

namespace tessel::ui {
class MessageBoxes;
}

// The membership editor (frmUsersGroups): the rows not linked yet above,
// the picked ones below; OK writes one membership per picked row.
namespace tessel::directory {

class MembershipDialog : public QDialog {
    Q_OBJECT
public:
    MembershipDialog(int editMode, const QString& owner, ui::MessageBoxes& boxes, QWidget* parent = nullptr);

    void clickOk();
    void clickCancel() { reject(); }
    // Moves the selected row down (Add) or back up (Remove).
    void addSelected();
    void removeSelected();

private:
    void move(QTreeWidget* from, QTreeWidget* to);
    void updateButtons();

    ui::MessageBoxes& boxes_;
    MembershipEditorModel model_;
    QTreeWidget* source_;
    QTreeWidget* included_;
    QPushButton* add_;
    QPushButton* remove_;
};

} // namespace tessel::directory
