#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>

class QBoxLayout;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessel::ui {
class MessageBoxes;
}

namespace tessel::transportui {

// The frame the settings dialogs share: framed groups of labelled fields,
// the restart note, and OK and Cancel. OK runs save(); the dialog closes only
// when it returns true. Cancel, Esc and the close box write nothing.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    // OK as a click would run it: corrections of every field, then the save.
    void pressOK();
    QLabel* note() const { return note_; }

protected:
    SettingsDialog(const QString& id, const QString& caption, ui::MessageBoxes& boxes, QWidget* parent);
    ~SettingsDialog() override;

    // What OK writes; false keeps the dialog open.
    virtual bool save() = 0;

    QGroupBox* addGroup(const QString& caption);
    QLineEdit* addField(QGroupBox* group, const char* name, const QString& label, const QString& tip,
                        const QString& unit = QString());
    // A password field: the plain text, masked by "*".
    QLineEdit* addPassword(QGroupBox* group, const char* name, const QString& label, const QString& tip);
    QCheckBox* addCheck(QGroupBox* group, const char* name, const QString& caption, const QString& tip);
    // Runs CORRECT when the field loses the focus and when OK is pressed
    // (clicked, or Enter with the focus still in it), but only once the
    // operator has changed its text: a stored value shown as it is stays.
    void onLeave(QLineEdit* field, std::function<void()> correct);
    void setNote(const QString& text);
    // A path box shows its path from the start, wide enough for it (within
    // reason).
    void showWholePath(QLineEdit* field);
    // A "Browse..." button after the field, in the field's group row.
    QPushButton* addBrowseButton(QLineEdit* field, const char* name);

    // A field that must not be left blank: when it is, says TEXT under
    // "Incomplete entry", puts the focus on it and gives true.
    bool refuseBlank(QLineEdit* field, const QString& text);
    // A number field the operator changed to a text outside LOW..HIGH (or
    // no whole number): says WHAT must be
    // a whole number in that range, puts the focus on it and gives true.
    // A number taken is written back plainly ("0995" becomes "995").
    bool refuseNumber(QLineEdit* field, qint64 low, qint64 high, const QString& what);
    // The Server URL of an XML carrier, when not blank: one that is no
    // http:// or https:// address with a host is refused (as refuseBlank).
    bool refuseServerUrl(QLineEdit* field);
    // A password that could not be stored as typed (characters the stored
    // form lacks): says which, puts the focus on it and gives true.
    bool refusePassword(QLineEdit* field);
    // Says TEXT under TITLE with the critical icon and puts the focus on the
    // field, its text selected for typing over.
    void refuse(QLineEdit* field, const QString& title, const QString& text);

    // Tells the operator which settings could not be written; true when none.
    bool reportFailedWrites(const QStringList& names);

    ui::MessageBoxes& boxes() { return boxes_; }
    QBoxLayout* body() const { return body_; }

private:
    ui::MessageBoxes& boxes_;
    QBoxLayout* body_ = nullptr;
    QLabel* note_ = nullptr;
    // Gone before the fields: a field losing its focus while the window is
    // taken down must not run a correction of a subclass already destroyed.
    QList<QPointer<QObject>> leaveWatchers_;
    struct Correction {
        QLineEdit* field;
        std::function<void()> correct;
    };
    QList<Correction> corrections_;
};

} // namespace tessel::transportui
