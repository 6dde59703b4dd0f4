#pragma once

#include "manager/accountsources/sourceforms.h"
#include "manager/installsettings/settingsdialog.h"

#include <functional>

class QPushButton;

namespace tessel::accountsources {

// What the three source dialogs share over the settings dialog frame: a
// Test button beside OK and Cancel, the test's outcome in a box, and the
// password boxes with the mask.
class SourceDialog : public installsettings::SettingsDialog {
    Q_OBJECT
public:
    SourceDialog(const QString& id, const QString& caption, ui::MessageBoxes& boxes, QWidget* parent);

    void clickTest();
    QPushButton* testButton() const { return test_; }

protected:
    // The form's checks and test with the values on screen.
    virtual Check validateScreen() = 0;
    virtual std::optional<QString> testScreen() = 0;

    // The password and confirmation boxes in GRID's rows ROW and ROW + 1,
    // kept in step with PASSWORDS.
    void passwordBoxes(QGridLayout* grid, int row, PasswordBoxes& passwords, QWidget* parent);
    QLineEdit* password() const { return password_; }
    QLineEdit* confirmation() const { return confirm_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* test_;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirm_ = nullptr;
};

// A source dialog over its form: the controls are read into the form, which
// checks, tests and saves.
template <typename Form>
class FormDialog : public SourceDialog {
public:
    using SourceDialog::SourceDialog;

protected:
    // The controls into form_.
    virtual void readScreen() = 0;
    // After a save: controls that show what the save changed.
    virtual void showSaved() {}

    Check validateScreen() override
    {
        readScreen();
        return form_.validate();
    }
    std::optional<QString> testScreen() override { return form_.test(); }
    Check checkAndSave() override
    {
        if (Check refusal = validateScreen())
            return refusal;
        form_.save();
        showSaved();
        return std::nullopt;
    }

    Form form_;
};

// "LDAP Directory with Containers Connector Properties" (frmAcctEX2K).
class Exchange2000Dialog : public FormDialog<Exchange2000Form> {
    Q_OBJECT
public:
    explicit Exchange2000Dialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

protected:
    void readScreen() override;

private:
    QLineEdit* server_;
    QLineEdit* path_;
    QRadioButton* exUsers_[2];
    QLineEdit* exContainer_;
    QRadioButton* smsUsers_[2];
    QLineEdit* smsContainer_;
    QLineEdit* user_;
};

// "LDAP Directory Connector Properties" (frmAcctEX55).
class Exchange55Dialog : public FormDialog<Exchange55Form> {
    Q_OBJECT
public:
    explicit Exchange55Dialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

protected:
    void readScreen() override;

private:
    void enableCredentials();

    QLineEdit* server_;
    QRadioButton* access_[2];
    QLineEdit* user_;
};

// "ODBC Data Source Connector Properties" (frmAcctNotes).
class NotesDialog : public FormDialog<NotesForm> {
    Q_OBJECT
public:
    explicit NotesDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

protected:
    void readScreen() override;
    void showSaved() override;

private:
    QRadioButton* r5_;
    QRadioButton* r4_;
    QLineEdit* emailSource_;
    QLineEdit* emailView_;
    QLineEdit* location_;
    QLineEdit* smsSource_;
    QLineEdit* smsView_;
};

// Registers frmAcctEX2K, frmAcctEX55 and frmAcctNotes with the dialog
// registry.
void registerDialogs();

} // namespace tessel::accountsources
