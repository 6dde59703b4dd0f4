#pragma once

#include "manager/installsettings/settingsdialog.h"

class QCheckBox;

// The accounts connector's mobile-number filter (key Accounts): a switch and
// a mask of at most 16 characters to remove from SMS users' numbers.
namespace tessel::installsettings {

struct AccountOptions {
    bool filterMobileNumbers = false;
    QString mobileNumberFilter = QStringLiteral("-( )");

    void load();
    void save() const;
    static constexpr int kMaskLength = 16;
};

// "Accounts Connector Options" (frmAcctOptions).
class AccountOptionsDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit AccountOptionsDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

protected:
    Check checkAndSave() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCheckBox* filter_;
    QLineEdit* mask_;
};

} // namespace tessel::installsettings
