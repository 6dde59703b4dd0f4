/*
 * Asks for confirmation before a server shutdown and gives up by itself when the time runs out. A
 * one-second timer drives the countdown, which updates the label until its last tick rejects the
 * dialog. Only the OK button leads to the shutdown line being sent through the owner, and the
 * answer may come after the dialog has closed.
 */
#include "ui/shutdowndialog.h"

#include "ui/messageboxes.h"
#include "ui/product.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tessel::ui {

// True while time is left. With kSeconds at 3 the calls give true, true, false; later calls stay
// false, because elapsed_ stops at the limit and the label never goes below 0.
bool ShutdownCountdown::tick()
{
    if (elapsed_ < kSeconds)
        ++elapsed_;
    return elapsed_ < kSeconds;
}

QString ShutdownCountdown::labelText() const
{
    return QStringLiteral("Cancel shutdown in: %1 seconds").arg(kSeconds - elapsed_);
}

ShutdownDialog::ShutdownDialog(ShutdownOwner& owner, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), owner_(owner), boxes_(boxes)
{
    setWindowTitle(productName() + QStringLiteral(" Shutdown"));
    setObjectName(QStringLiteral("frmShutdown"));

    auto* image = new QLabel(this);
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    auto* message = new QLabel(
        QStringLiteral("Caution: This is a server application. Are you sure you want to shutdown?"), this);
    message->setWordWrap(true);
    cancelLabel_ = new QLabel(countdown_.labelText(), this);
    cancelLabel_->setObjectName(QStringLiteral("lblCancel"));

    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    ok_ = new QPushButton(QStringLiteral("&OK"), this);
    // Enter presses the button that has the focus: Cancel at first, OK once
    // the operator has tabbed to it.
    cancel_->setDefault(true);
    cancel_->setAutoDefault(true);
    ok_->setAutoDefault(true);
    setTabOrder(cancel_, ok_);
    // A box answered by keys shows where the focus is from the start, not
    // only after a Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);

    auto* text = new QVBoxLayout;
    text->addWidget(message);
    text->addWidget(cancelLabel_);
    auto* top = new QHBoxLayout;
    top->addWidget(image, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    resize(420, 150);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, &ShutdownDialog::doShutdown);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &ShutdownDialog::onTick);
    // The countdown runs from construction, not from the first showing, so show the dialog as soon
    // as it is made.
    timer_.start();
    // With the focus on Cancel, an Enter typed by accident does not shut the server down.
    cancel_->setFocus();
    QApplication::beep();
}

QString ShutdownDialog::countdownText() const { return cancelLabel_->text(); }

void ShutdownDialog::onTick()
{
    if (countdown_.tick()) {
        cancelLabel_->setText(countdown_.labelText());
        return;
    }
    // Rejecting closes the dialog but leaves the timer running, so it is stopped first; otherwise
    // it would tick on for as long as the object exists.
    timer_.stop();
    reject(); // time is up: nothing is sent
}

void ShutdownDialog::doShutdown()
{
    // Stopped before anything else, so that no later tick can reject a shutdown already confirmed.
    timer_.stop();
    accept();
    // Disabled before the line is sent, so the command is already off while the answer is awaited.
    owner_.disableShutdownCommand();
    // The callback takes these two instead of the dialog, which may be gone when it runs. The
    // message boxes are held by reference and must outlive the answer; a parent deleted meanwhile
    // turns the QPointer null, and the box then has no parent.
    MessageBoxes& boxes = boxes_;
    QPointer<QWidget> boxParent = parentWidget();
    owner_.sendControlLine(QStringLiteral("CONTROL:SHUTDOWN"), [&boxes, boxParent](bool sent) {
        if (!sent)
            boxes.show(boxParent, BoxIcon::Critical, unableToIssueTitle(QStringLiteral("Console")),
                       notRunningText());
    });
}

} // namespace tessel::ui
