#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace tessel::ui {
class MessageBoxes;
}

namespace tessel::pallor2 {

// frmContent: adds one keyword, or edits the one of `editedConfID`, in the
// configuration table at once on OK; refusals leave the dialog open.
class KeywordEditorDialog : public QDialog {
    Q_OBJECT

public:
    KeywordEditorDialog(ui::MessageBoxes& boxes, const QString& editedConfID = QString(), QWidget* parent = nullptr);

    QLineEdit* content() const { return txtContent_; }
    QCheckBox* sendReport() const { return chkSendNDR_; }
    void ClickOK();

private:
    ui::MessageBoxes& boxes_;
    QString editedConfID_;
    QLineEdit* txtContent_ = nullptr;
    QCheckBox* chkSendNDR_ = nullptr;
};

// frmConfOut: the keyword list of the e-mail keyword rule. Every add, edit
// and remove is stored at once; OK and Cancel only close the window.
class KeywordListWindow : public QDialog {
    Q_OBJECT

public:
    // Runs the editor modally; tests answer it instead.
    using EditorRunner = std::function<int(KeywordEditorDialog& editor)>;

    explicit KeywordListWindow(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

    void setEditorRunner(EditorRunner runner) { runEditor_ = std::move(runner); }
    QTreeWidget* list() const { return lstContent_; }
    QPushButton* removeButton() const { return cmdRemove_; }

    void LoadKeywordList();
    void AddKeyword();
    void EditSelected();
    void RemoveSelected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ui::MessageBoxes& boxes_;
    EditorRunner runEditor_;
    QTreeWidget* lstContent_ = nullptr;
    QPushButton* cmdRemove_ = nullptr;
};

} // namespace tessel::pallor2
