#pragma once

#include "linkwell/settings/globalsettings.h"
#include "transportui/settingsdialog.h"
#include "ui/folderpicker.h"

#include <functional>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace tessel::transportui {

using ui::FolderPicker;
using ui::systemFolderPicker;

// The polling interval the outbound service works with for a stored text:
// 45 seconds when none is stored, or it is no whole number from 15 to 60.
QString pollingInEffect(const QString& stored);

// "Linkwell Global Settings" (frmConfLinkwellGlob): the transport service's
// poll interval, file queue, reply numbers, segment cache and line-break
// conversion. OK refuses an empty queue path and writes nothing then. The
// polling interval shows what the service uses.
class GlobalSettingsDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit GlobalSettingsDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr,
                                  FolderPicker pickFolder = systemFolderPicker());
    void browseQueue();
    const linkwell::settings::GlobalSettings& settings() const { return settings_; }

protected:
    bool save() override;

private:
    void applyOptionRule();

    bool refuseQueuePath();

    linkwell::settings::GlobalSettings settings_;
    QString loadedQueuePath_;
    FolderPicker pickFolder_;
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
