#pragma once

#include "manager/installsettings/settingsdialog.h"

class QCheckBox;
class QLabel;

// The Router's housekeeping options: the administrator's address and the
// dead-message notices, the event-log purge and its age in days (a
// configuration item of the database), the automatic update check.
namespace tessel::installsettings {

struct SystemOptions {
    QString sysAdmin;
    bool deadMsgNotify = false;
    bool purgeEventLog = false;
    QString purgeDays = QStringLiteral("90");
    bool updateChecks = false;

    void load();
    // The checks of OK. Notices on without an address are refused unless
    // that is how the options were loaded (SHOWN): an untouched dialog
    // saves as it shows.
    Check validate(const SystemOptions* shown = nullptr) const;
    void save() const;

    // The day box on every change: a refusal for text that is no number,
    // else the text within 1..365.
    static Check checkPurgeDays(QString& text);
};

// "System Options" (frmSysOptions). The "..." button of the administrator's
// address opens the pick list given.
class SystemOptionsDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit SystemOptionsDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr,
                                 ui::UserPicker pickEmailUser = {});

protected:
    Check checkAndSave() override;

private:
    void daysEdited();
    void showNoticeWait();

    SystemOptions loaded_;
    QLineEdit* sysAdmin_;
    QLabel* noticeWait_;
    QCheckBox* notify_;
    QCheckBox* purge_;
    QLineEdit* days_;
    QCheckBox* updates_;
};

} // namespace tessel::installsettings
