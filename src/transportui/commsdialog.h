#pragma once

#include "router/portsettings.h"
#include "transportui/settingsdialog.h"

class QLineEdit;

namespace tessel::transportui {

// "Client/Server Communications" (frmConfComms): the Console's and the
// Manager's ports of the control link, under the product's root key.
class CommsDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit CommsDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

protected:
    bool save() override;

private:
    router::PortSettings ports_;
    QLineEdit* console_;
    QLineEdit* manager_;
};

} // namespace tessel::transportui
