#pragma once

#include "manager/directory/usereditor.h"

#include <QDialog>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace tessel::ui {
class MessageBoxes;
}

// The user editor (frmUsers): a thin window over UserEditorModel. The
// memberships of an SMS user are added through "frmUsersGroups" and removed
// at once; Cancel does not undo them.
namespace tessel::directory {

class UserDialog : public QDialog {
    Q_OBJECT
public:
    UserDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

    // A stored user (recId not 0), or a new one of the type.
    void refreshForm(qint64 recId, int userType);

    void clickOk();
    void clickCancel() { reject(); }
    void addGroups();
    void removeGroup();
    const UserEditorModel& model() const { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* addRow(const char* name, const QString& label, const QString& tip);
    void arrangeForUserType();
    void loadUserGroups();
    void readControls();
    void showFields();

    ui::MessageBoxes& boxes_;
    UserEditorModel model_;
    QTabWidget* tabs_;
    QLabel* nameLabel_;
    QLineEdit* userName_;
    QLineEdit* displayName_;
    QLineEdit* alias_;
    QLineEdit* description_;
    QLineEdit* email_;
    QLineEdit* mobile_;
    QLineEdit* department_;
    QLineEdit* logonName_;
    QLineEdit* password1_;
    QLineEdit* password2_;
    QCheckBox* disabled_;
    QCheckBox* admin_;
    QCheckBox* pop3_;
    QCheckBox* http_;
    QTreeWidget* groups_;
    QPushButton* add_;
    QPushButton* remove_;
    QFormLayout* form_;
};

} // namespace tessel::directory
