#pragma once

#include "manager/installsettings/settingsdialog.h"

class QCheckBox;

// The rules host's settings (key Services\Arbiter): its polling interval and
// whether it caches the user accounts.
namespace tessel::installsettings {

struct RulesHostOptions {
    QString pollingInt = QStringLiteral("10");
    bool cacheUserAccounts = false;

    void load();
    void save() const;
    // The polling interval the window takes, in seconds.
    static constexpr qint64 kMinPollingInt = 5;
    static constexpr qint64 kMaxPollingInt = 60;
    // The note shown when the operator ticks the cache box.
    static QString cacheNote();
    static QString keyName() { return QStringLiteral("Services\\Arbiter"); }
    static QString displayName() { return QStringLiteral("Arbiter"); }
};

// "Arbiter Properties" (frmConfArbiter).
class RulesHostDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit RulesHostDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

protected:
    Check checkAndSave() override;

private:
    QLineEdit* interval_;
    QCheckBox* cache_;
};

} // namespace tessel::installsettings
