#pragma once

#include "manager/installsettings/databasesettings.h"
#include "manager/installsettings/settingsdialog.h"

class QCheckBox;
class QRadioButton;

namespace tessel::installsettings {

// "Database Configuration" (frmConfDB): the connection method, its fields,
// the transaction-log encryption and a test of the described connection.
class DatabaseDialog : public SettingsDialog {
    Q_OBJECT
public:
    DatabaseDialog(bool remote, ui::MessageBoxes& boxes, QWidget* parent = nullptr);

    void clickTest();
    // The controls' values as a model, without any check.
    DatabaseSettings values() const;

protected:
    Check checkAndSave() override;

private:
    void showValues(const DatabaseSettings& s);
    void enableMethodFields();
    void browse();

    QRadioButton* method_[3];
    QCheckBox* encrypt_;
    QLineEdit* file_;
    QPushButton* browse_;
    QLineEdit* server_;
    QLineEdit* port_;
    QLineEdit* database_;
    QLineEdit* user_;
    QLineEdit* password_;
    QString timeout_;
    QLineEdit* dsn_;
    QLineEdit* odbcUser_;
    QLineEdit* odbcPassword_;
};

} // namespace tessel::installsettings
