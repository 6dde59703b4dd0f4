#pragma once

#include "manager/installsettings/settingsdialog.h"
#include "ui/folderpicker.h"

class QRadioButton;

// The mail gateway's file queue (key Services\Portway): its folder, how
// often it is checked and the line ending of its files.
namespace tessel::installsettings {

struct FileQueueOptions {
    QString queuePath;
    QString checkInterval = QStringLiteral("1");
    int lineTermination = 0; // 0 CR/LF, 1 LF, 2 CR

    void load();
    Check validate() const;
    void save() const;
    static QString correctCheckInterval(const QString& text);
    // The installation's file queue folder for the gateway, with its separator.
    static QString defaultPath();
};

// "File Queue Handler Connector Properties" (frmConfGWFileQ).
class FileQueueDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit FileQueueDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr,
                             ui::FolderPicker pickFolder = ui::systemFolderPicker());
    // The Browse button's work: a chosen folder replaces the path.
    void browse();

protected:
    Check checkAndSave() override;

private:
    ui::FolderPicker pickFolder_;
    QLineEdit* path_;
    QLineEdit* interval_;
    QRadioButton* ending_[3];
};

} // namespace tessel::installsettings
