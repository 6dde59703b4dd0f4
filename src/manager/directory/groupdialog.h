#pragma once

#include "manager/directory/groupeditor.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace tessel::ui {
class MessageBoxes;
}

// The group editor (frmGroups): a thin window over GroupEditorModel.
// Members are added through "frmUsersGroups" and removed at once; Cancel
// does not undo them.
namespace tessel::directory {

class GroupDialog : public QDialog {
    Q_OBJECT
public:
    GroupDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

    // A stored group (recId not 0), or a new one.
    void refreshForm(qint64 recId);

    void clickOk();
    void clickCancel() { reject(); }
    void addMembers();
    void removeMember();
    const GroupEditorModel& model() const { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadGroupUsers();
    void showFields();

    ui::MessageBoxes& boxes_;
    GroupEditorModel model_;
    QLabel* nameLabel_;
    QLineEdit* groupName_;
    QLineEdit* alias_;
    QLineEdit* description_;
    QCheckBox* broadcast_;
    QTreeWidget* users_;
    QPushButton* add_;
    QPushButton* remove_;
};

} // namespace tessel::directory
