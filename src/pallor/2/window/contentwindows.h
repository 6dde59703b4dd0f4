#pragma once

#include "common/data/datahandler.h"
#include "pallor/2/contentsettings.h"
#include "ui/userpicker.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace tessel::ui {
class MessageBoxes;
}

namespace tessel::pallor {
class PickerButton;
}

namespace tessel::pallor2 {

// frmCriterion: adds one criterion of the SMS content rule, or changes the
// one of `editedConfID`, in the configuration table on OK. A refused entry
// keeps the dialog open and stores nothing.
class CriterionDialog : public QDialog {
    Q_OBJECT

public:
    CriterionDialog(ui::MessageBoxes& boxes, ui::UserPicker numberPicker, ui::UserPicker addressPicker,
                    const QString& editedConfID = QString(), QWidget* parent = nullptr);

    // Fills the controls from a line of the criteria list, for a change.
    void Fill(const CriterionLine& line);

    QLineEdit* criterionId() const { return txtCriteriaID_; }
    QLineEdit* criterionName() const { return txtCriteriaName_; }
    QComboBox* condition() const { return dtcCondition_; }
    QLineEdit* value() const { return txtValue_; }
    QComboBox* port() const { return dtcCOMPort_; }
    QCheckBox* enabled() const { return chkEnabled_; }
    QCheckBox* forward() const { return chkForwardToEmail_; }
    QLineEdit* forwardAddress() const { return txtForwardTo_; }
    QPushButton* numberPickerButton() const { return cmdSMSUserList_; }
    QPushButton* addressPickerButton() const { return cmdGWUserList_; }
    void ClickOK();

private:
    void ConditionChanged();
    void ForwardChanged();

    ui::MessageBoxes& boxes_;
    DataHandler data_;
    CriterionEditor editor_;
    QLineEdit* txtCriteriaID_ = nullptr;
    QLineEdit* txtCriteriaName_ = nullptr;
    QComboBox* dtcCondition_ = nullptr;
    QLineEdit* txtValue_ = nullptr;
    QPushButton* cmdSMSUserList_ = nullptr;
    QComboBox* dtcCOMPort_ = nullptr;
    QCheckBox* chkEnabled_ = nullptr;
    QCheckBox* chkForwardToEmail_ = nullptr;
    QLineEdit* txtForwardTo_ = nullptr;
    QPushButton* cmdGWUserList_ = nullptr;
    pallor::PickerButton* numberPicker_ = nullptr;
    pallor::PickerButton* addressPicker_ = nullptr;
};

// frmConfIn: the hand-off settings and the criteria of the SMS content rule.
// Criteria are stored at once by the editor and removed here at once; the
// hand-off settings only on OK.
class ContentSettingsWindow : public QDialog {
    Q_OBJECT

public:
    // Runs the editor modally; tests answer it instead.
    using EditorRunner = std::function<int(CriterionDialog& editor)>;

    ContentSettingsWindow(ui::MessageBoxes& boxes, ui::UserPicker numberPicker, ui::UserPicker addressPicker,
                          QWidget* parent = nullptr);

    void setEditorRunner(EditorRunner runner) { runEditor_ = std::move(runner); }
    QTreeWidget* list() const { return lstCriteria_; }
    QRadioButton* handOffOption(int index) const { return optHandOff_[index]; }
    QCheckBox* forward() const { return chkForwardToEmail_; }
    QLineEdit* forwardAddress() const { return txtForwardTo_; }
    QPushButton* addButton() const { return cmdAddCriteria_; }
    QPushButton* removeButton() const { return cmdRemoveCriteria_; }
    QPushButton* userListButton() const { return cmdUserList_; }

    void LoadCriteriaList();
    void AddCriterion();
    void EditSelected();
    void RemoveSelected();
    void ClickOK();

private:
    void ChooseHandOff(int index);
    void ForwardChanged();
    void UpdateHandOffControls();

    ui::MessageBoxes& boxes_;
    ui::UserPicker numberPicker_;
    ui::UserPicker addressPicker_;
    EditorRunner runEditor_;
    DataHandler data_;
    ContentExceptionSettings settings_{data_};
    QTreeWidget* lstCriteria_ = nullptr;
    QPushButton* cmdAddCriteria_ = nullptr;
    QPushButton* cmdRemoveCriteria_ = nullptr;
    QRadioButton* optHandOff_[3] = {};
    QCheckBox* chkForwardToEmail_ = nullptr;
    QLineEdit* txtForwardTo_ = nullptr;
    QPushButton* cmdUserList_ = nullptr;
    pallor::PickerButton* addressPickerButton_ = nullptr;
};

} // namespace tessel::pallor2
