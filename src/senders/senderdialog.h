#pragma once

#include "senders/diagnosticsend.h"
#include "senders/sendermodel.h"
#include "ui/userpicker.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace tessel::ui {
class MessageBoxes;
}

// The diagnostic message senders frmSendMessageU (plain text or Unicode) and
// frmSendMessage (plain text): one modal window over SenderModel, which
// writes through sendDiagnosticMessage.
namespace tessel::senders {

// The pick lists the "..." button opens, one per method. An empty one leaves
// the button disabled while its method is chosen.
struct SenderPickers {
    ui::UserPicker sms;
    ui::UserPicker email;
};

class SenderDialog : public QDialog {
    Q_OBJECT
public:
    SenderDialog(bool unicodeCapable, SendContext context, SenderPickers pickers, ui::MessageBoxes& boxes,
                 QWidget* parent = nullptr);

    // The Manager in remote mode shows no pick button.
    void hideUserListButton();
    // The Console's green-on-black text fields.
    void setOptionalColorScheme();

    void clickMethod(Method method);
    void clickContent(Content content);
    void clickUserList();
    void clickSend();
    void clickCancel();
    const SenderModel& model() const { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void addressEdited();
    void messageEdited();
    // Shows what the model holds: method, content, limit, cut text.
    void showModel();
    void refuse(const QString& title, const QString& text);

    SenderModel model_;
    SendContext context_;
    SenderPickers pickers_;
    ui::MessageBoxes& boxes_;
    bool showing_ = false;
    QLabel* methodTo_;
    QLineEdit* to_;
    QPushButton* userList_;
    QPlainTextEdit* message_;
    QLabel* count_;
    QRadioButton* method_[2];
    QRadioButton* content_[2] = {nullptr, nullptr};
};

} // namespace tessel::senders
