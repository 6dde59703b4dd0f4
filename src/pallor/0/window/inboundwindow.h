#pragma once

#include "pallor/0/inboundsettings.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QTabWidget;

namespace tessel::pallor0 {

// frmConfIn: the SMS to e-mail rule's settings, a thin view over
// InboundSettingsForm. Without a notice function it shows message boxes.
class InboundSettingsWindow : public QDialog {
    Q_OBJECT

public:
    explicit InboundSettingsWindow(NoticeFn notice = {}, QWidget* parent = nullptr);

    const InboundSettingsForm& Form() const { return form_; }
    // cmdOK: saves and closes, or keeps the window open after a message.
    void ClickOK();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCheckBox* addCheck(QWidget* page, const char* name, const QString& caption, const QString& tip);
    void ShowForm();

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
    bool showing_ = false; // set while the form is copied into the controls
};

// The check box state of a form value (0, 1, 2 greyed).
Qt::CheckState CheckStateFor(int state);
int FormStateOf(Qt::CheckState state);

} // namespace tessel::pallor0
