#pragma once

#include "manager/installsettings/settingskey.h"
#include "ui/userpicker.h"

#include <QDialog>
#include <QList>
#include <functional>

class QCheckBox;
class QDialogButtonBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace tessel::ui {
class MessageBoxes;
}

// The frame every settings dialog shares: modal, a note line, OK (the
// default button) and Cancel (Escape). OK (clicked, or Enter wherever the
// focus is) first corrects the number fields the operator changed, as
// leaving them does, then runs the dialog's checks; the first refusal is
// shown with the critical icon and its field gets the focus, else the values
// are written and the dialog closes. Cancel and the close box write nothing.
namespace tessel::installsettings {

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(const QString& id, const QString& caption, ui::MessageBoxes& boxes, QWidget* parent);

    void clickOk();
    void clickCancel() { reject(); }
    QLabel* note() const { return note_; }
    QPushButton* okButton() const { return ok_; }

protected:
    // Reads the controls into the model, checks and saves; a refusal keeps
    // the dialog open.
    virtual Check checkAndSave() = 0;

    // The body above the note line.
    QVBoxLayout* body() const { return body_; }
    ui::MessageBoxes& boxes() const { return boxes_; }
    void refuse(const Refusal& refusal);

    // Small builders: a framed grid, a labelled text box in it.
    static QGroupBox* frame(const QString& name, const QString& caption, QGridLayout*& grid);
    static QLineEdit* textBox(QGridLayout* grid, int row, const QString& name, const QString& label,
                              const QString& tip, QWidget* parent);
    static QCheckBox* checkBox(const QString& name, const QString& caption, const QString& tip,
                               QWidget* parent = nullptr);
    // A "..." button at the end of the box's row that opens a user pick
    // list: a chosen number or address replaces the box's text, and the
    // box takes the focus. Disabled without a pick list.
    QPushButton* userListButton(QGridLayout* grid, int row, const QString& name, QLineEdit* box,
                                ui::UserPicker pick);
    // Option buttons NAME0, NAME1, ... (the stored value is the index) in the
    // grid's first row, or its first column.
    struct Choice {
        const char* caption;
        const char* tip;
    };
    static void optionButtons(QGridLayout* grid, const QString& name, std::initializer_list<Choice> choices,
                              QRadioButton** buttons, bool inColumn = false);

    // FIX corrects the box's text when the operator leaves the box, and when
    // OK is pressed, but only once the operator has changed the text: a
    // stored value shown as it is stays as it is.
    using Fix = std::function<QString(const QString&)>;
    void correctOnLeaving(QLineEdit* box, Fix fix);

private:
    struct Correction {
        QLineEdit* box;
        Fix fix;
    };
    ui::MessageBoxes& boxes_;
    QVBoxLayout* body_;
    QLabel* note_;
    QPushButton* ok_;
    QList<Correction> corrections_;
};

} // namespace tessel::installsettings
