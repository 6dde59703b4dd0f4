#pragma once

#include "manager/installsettings/loggingoptions.h"
#include "manager/installsettings/settingsdialog.h"

class QCheckBox;
class QRadioButton;

namespace tessel::installsettings {

// "Logging Options" (frmConfLogging). The "..." buttons of the mail
// recipient and the SMS address open the pick lists given.
class LoggingDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit LoggingDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr, ui::UserPicker pickEmailUser = {},
                           ui::UserPicker pickSMSUser = {});

protected:
    Check checkAndSave() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void browse();

    QRadioButton* mode_[3];
    QCheckBox* target_[6];
    QLineEdit* logFile_;
    QLineEdit* dropbay_;
    QLineEdit* smtpPort_;
    QLineEdit* sendTo_;
    QLineEdit* sms_;
};

} // namespace tessel::installsettings
