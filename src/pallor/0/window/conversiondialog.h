#pragma once

#include "pallor/window/dialogparts.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QPushButton;

namespace tessel::pallor0 {

// What the two conversion settings windows share: their check boxes, the OK
// and Cancel pair, and telling the form whether it is visible (a hidden form
// shows no message).
class ConversionDialog : public QDialog {
    Q_OBJECT

public:
    using QDialog::QDialog;

protected:
    virtual void SetFormVisible(bool visible) = 0;
    virtual void ClickOK() = 0;
    // Copies the form into the controls; `showing_` is set meanwhile, so
    // that the controls' own signals change nothing.
    virtual void ShowForm() = 0;
    // A click on the box hands its new state to `set`, then shows the form
    // as the form's rule left it.
    void onCheck(QCheckBox* box, std::function<void(int)> set);
    QCheckBox* addCheck(QWidget* page, const char* name, const QString& caption, const QString& tip);
    // The buttons below the tabs; OK runs ClickOK, Cancel closes unsaved.
    QWidget* addOkCancel(QPushButton** ok, QPushButton** cancel);

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    bool showing_ = false;
};

using pallor::CheckStateFor;
using pallor::FormStateOf;

} // namespace tessel::pallor0
