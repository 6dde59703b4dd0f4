#pragma once

#include "linkwell/settings/globalsettings.h"
#include "transportui/settingsdialog.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace tessel::transportui {

// "Linkwell Global Settings" (frmConfLinkwellGlob): the transport service's
// poll interval, file queue, reply numbers, segment cache and line-break
// conversion. OK refuses an empty queue path and writes nothing then.
class GlobalSettingsDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit GlobalSettingsDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);
    const linkwell::settings::GlobalSettings& settings() const { return settings_; }

protected:
    bool save() override;
    void correctFields() override;

private:
    void applyOptionRule();

    linkwell::settings::GlobalSettings settings_;
    QLineEdit* pollingOut_;
    QLineEdit* queuePath_;
    QLineEdit* fileCheck_;
    QCheckBox* seqNums_;
    QCheckBox* segCache_;
    QRadioButton* convert_;
    QRadioButton* spaceSaver_;
    QRadioButton* lineFeed_;
    QRadioButton* carriageReturn_;
};

} // namespace tessel::transportui
