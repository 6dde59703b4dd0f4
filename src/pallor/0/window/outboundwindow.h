#pragma once

#include "pallor/0/outboundsettings.h"

#include "pallor/0/window/conversiondialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;

namespace tessel::pallor0 {

// frmConfOut: the e-mail to SMS rule's settings, a thin view over
// OutboundSettingsForm. Without a notice function it shows message boxes.
class OutboundSettingsWindow : public ConversionDialog {
    Q_OBJECT

public:
    explicit OutboundSettingsWindow(NoticeFn notice = {}, QWidget* parent = nullptr);

    const OutboundSettingsForm& Form() const { return form_; }
    // cmdOK: saves and closes, or keeps the window open after a message.
    void ClickOK() override;

protected:
    void SetFormVisible(bool visible) override { form_.SetVisible(visible); }

private:
    QRadioButton* addOption(QWidget* page, const char* name, const QString& caption, const QString& tip);
    void ShowForm() override;
    // How much of the footer is used, or that a longer text was cut.
    void showFooterCount(bool cut);

    OutboundSettingsForm form_;
    QTabWidget* tabs_ = nullptr;
    QCheckBox* authEmailUsers_ = nullptr;
    QCheckBox* authSMSUsers_ = nullptr;
    QCheckBox* notifyMsgRejected_ = nullptr;
    QCheckBox* unattendedToSA_ = nullptr;
    QCheckBox* formatMsg_ = nullptr;
    QCheckBox* formatFrom_ = nullptr;
    QRadioButton* options_[3] = {};
    QLineEdit* fmtFrmText_ = nullptr;
    QCheckBox* formatSubject_ = nullptr;
    QCheckBox* notifyMsgTooLong_ = nullptr;
    QLineEdit* maxCharLimit_ = nullptr;
    QPlainTextEdit* smsFooter_ = nullptr;
    QLabel* footerCount_ = nullptr;
    QLineEdit* sysAdmin_ = nullptr;
};

} // namespace tessel::pallor0
