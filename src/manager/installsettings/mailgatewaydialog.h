#pragma once

#include "manager/installsettings/mailgatewaysettings.h"
#include "manager/installsettings/settingsdialog.h"

class QCheckBox;
class QListWidget;
class QRadioButton;
class QTabWidget;

namespace tessel::installsettings {

// "Enter IP Address" (frmAddIPAddress): one accepted client address, added
// to the settings' list by OK.
class AddressDialog : public SettingsDialog {
    Q_OBJECT
public:
    AddressDialog(MailGatewaySettings& settings, ui::MessageBoxes& boxes, QWidget* parent = nullptr);
    QLineEdit* address() const { return address_; }

protected:
    Check checkAndSave() override;

private:
    MailGatewaySettings& settings_;
    QLineEdit* address_;
};

// "SMTP/POP3 Server Connector Properties" (frmConfPortway).
class MailGatewayDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit MailGatewayDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

    // The address dialog opens modally through this, so that tests answer it.
    std::function<void(AddressDialog&)> runAddressDialog;
    void clickAdd();
    void clickRemove();
    QListWidget* addressList() const { return list_; }
    QTabWidget* tabs() const { return tabs_; }

protected:
    Check checkAndSave() override;

private:
    void showValues();
    void showNumbers(); // as OK writes them
    void readControls();
    void fillAddressList();
    void updateRemoveButton();
    void outboundChanged();

    MailGatewaySettings settings_;
    QTabWidget* tabs_;
    QLineEdit* domain_;
    QCheckBox* authDomain_;
    QLineEdit* smtpPort_;
    QLineEdit* maxSmtp_;
    QListWidget* list_;
    QPushButton* remove_;
    QRadioButton* discard_[2];
    QRadioButton* outbound_[2];
    QLineEdit* smtpSrv_;
    QLineEdit* clientPort_;
    QLineEdit* polling_;
    QCheckBox* override_;
    QLineEdit* overrideDN_;
    QLineEdit* pop3Port_;
    QLineEdit* maxPop3_;
    QCheckBox* forceDelete_;
    QRadioButton* contentType_[3];
    QRadioButton* encoding_[3];
};

} // namespace tessel::installsettings
