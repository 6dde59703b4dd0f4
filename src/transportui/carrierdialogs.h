#pragma once

#include "linkwell/settings/carriersettings.h"
#include "transportui/settingsdialog.h"

#include <functional>

class QCheckBox;
class QLineEdit;

namespace tessel::transportui {

// Asks for a file to open: title, filter, the current path; empty when
// the operator cancels.
using FilePicker = std::function<QString(QWidget* parent, const QString& title, const QString& filter,
                                         const QString& current)>;
FilePicker systemFilePicker();

// A carrier dialog's registered id and its caption.
struct CarrierDialogName {
    const char* id;
    const char* caption;
};
inline constexpr CarrierDialogName kXmlCarrierDialog{"frmConfig_TC1", "Telecom NZ XML Connector Properties"};
inline constexpr CarrierDialogName kMailCarrierDialog{"frmConfig_VF1", "Vodafone NZ SMTP/POP3 Connector Properties"};
inline constexpr CarrierDialogName kSecondXmlCarrierDialog{"frmConfig_VF2", "Vodafone NZ XML Connector Properties"};
inline constexpr CarrierDialogName kCarrierDialogs[] = {kXmlCarrierDialog, kMailCarrierDialog, kSecondXmlCarrierDialog};

// "Telecom NZ XML Connector Properties" (frmConfig_TC1): loads the XML
// carrier's settings when made, writes them all on OK.
class XmlCarrierDialog : public SettingsDialog {
    Q_OBJECT
public:
    XmlCarrierDialog(ui::MessageBoxes& boxes, FilePicker pickFile, QWidget* parent = nullptr);
    const linkwell::settings::XmlCarrierSettings& settings() const { return settings_; }
    void browse();

protected:
    bool save() override;

private:
    linkwell::settings::XmlCarrierSettings settings_;
    FilePicker pickFile_;
    QLineEdit* server_;
    QLineEdit* partner_;
    QLineEdit* templatePath_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLineEdit* acceptIPs_;
};

// "Vodafone NZ SMTP/POP3 Connector Properties" (frmConfig_VF1).
class MailCarrierDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit MailCarrierDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);
    const linkwell::settings::MailCarrierSettings& settings() const { return settings_; }

protected:
    bool save() override;

private:
    linkwell::settings::MailCarrierSettings settings_;
    QLineEdit* smtpServer_;
    QLineEdit* portOut_;
    QLineEdit* domain_;
    QLineEdit* smtpUser_;
    QLineEdit* pop3Server_;
    QLineEdit* portIn_;
    QLineEdit* pop3User_;
    QLineEdit* pop3Password_;
    QLineEdit* pollingIn_;
    QCheckBox* leaveMsg_;
};

// "Vodafone NZ XML Connector Properties" (frmConfig_VF2).
class SecondXmlCarrierDialog : public SettingsDialog {
    Q_OBJECT
public:
    explicit SecondXmlCarrierDialog(ui::MessageBoxes& boxes, QWidget* parent = nullptr);
    const linkwell::settings::SecondXmlCarrierSettings& settings() const { return settings_; }

protected:
    bool save() override;

private:
    linkwell::settings::SecondXmlCarrierSettings settings_;
    QLineEdit* server_;
    QLineEdit* shortCode_;
    QLineEdit* user_;
    QLineEdit* password_;
    QLineEdit* acceptIPs_;
};

} // namespace tessel::transportui
