#pragma once

#include "ui/controllink.h"

#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;

namespace tessel::ui {

class MessageBoxes;

// What the shutdown dialog needs of the window that opens it (the Manager's
// or the Console's main window).
class ShutdownOwner {
public:
    virtual ~ShutdownOwner() = default;
    virtual void disableShutdownCommand() = 0;
    virtual void sendControlLine(const QString& line, ControlLinkClient::SendDone done) = 0;
};

// The countdown of the dialog: 15 ticks, the label text after each.
class ShutdownCountdown {
public:
    static constexpr int kSeconds = 15;
    // False once the time is up.
    bool tick();
    QString labelText() const;
    int secondsLeft() const { return kSeconds - elapsed_; }

private:
    int elapsed_ = 0;
};

// Asks before the whole server is stopped; cancels itself after 15 seconds.
// Cancel is the default button, so Enter cancels too.
class ShutdownDialog : public QDialog {
    Q_OBJECT

public:
    ShutdownDialog(ShutdownOwner& owner, MessageBoxes& boxes, QWidget* parent = nullptr);

    void setTickInterval(int milliseconds) { timer_.setInterval(milliseconds); }
    QString countdownText() const;
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void onTick();
    void doShutdown();

    ShutdownOwner& owner_;
    MessageBoxes& boxes_;
    ShutdownCountdown countdown_;
    QTimer timer_;
    QLabel* cancelLabel_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace tessel::ui
