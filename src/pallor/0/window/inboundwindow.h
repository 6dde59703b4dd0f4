#pragma once

#include "pallor/0/inboundsettings.h"

#include "pallor/0/window/conversiondialog.h"

class QCheckBox;
class QLineEdit;
class QTabWidget;

namespace tessel::pallor0 {

// frmConfIn: the SMS to e-mail rule's settings, a thin view over
// InboundSettingsForm. Without a notice function it shows message boxes.
class InboundSettingsWindow : public ConversionDialog {
    Q_OBJECT

public:
    explicit InboundSettingsWindow(NoticeFn notice = {}, QWidget* parent = nullptr);

    const InboundSettingsForm& Form() const { return form_; }
    // cmdOK: saves and closes, or keeps the window open after a message.
    void ClickOK() override;

protected:
    void SetFormVisible(bool visible) override { form_.SetVisible(visible); }

private:
    void ShowForm() override;

    InboundSettingsForm form_;
    QTabWidget* tabs_ = nullptr;
    QCheckBox* authSMSUsers_ = nullptr;
    QCheckBox* allowMOMsgs_ = nullptr;
    QCheckBox* authEmailUsers_ = nullptr;
    QCheckBox* nonRouteToSA_ = nullptr;
    QCheckBox* notifyNonRoute_ = nullptr;
    QCheckBox* quoteOriginal_ = nullptr;
    QLineEdit* subjectHeader_ = nullptr;
    QLineEdit* emailFooter_ = nullptr;
    QLineEdit* sysAdmin_ = nullptr;
};

} // namespace tessel::pallor0
