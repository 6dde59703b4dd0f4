#pragma once

#include <QHash>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tessel::console {

class ConsoleWindow;

// The Console's icon in the notification area: it shows whether the link is
// up, toggles the window on a double click and offers the main commands on
// the right button.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(ConsoleWindow& window);
    ~TrayIcon() override;

    void setConnected(bool connected);
    bool isConnectedIcon() const { return connected_; }
    void setServerCommandsEnabled(bool enabled);
    QMenu* menu() { return &menu_; }
    QAction* action(const QString& name) const { return actions_.value(name); }
    void remove();

private:
    // An activation of the icon as the platform reports it.
    void activate(QSystemTrayIcon::ActivationReason reason);
    QAction* add(const QString& name, const QString& caption);

    ConsoleWindow& window_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu menu_;
    QHash<QString, QAction*> actions_;
    bool connected_ = false;
    // A click waits out the double-click time, so that the double click it
    // may begin can take its place. Once the platform has sent a double
    // click, single clicks do nothing.
    QTimer singleClick_;
    bool doubleClicksSent_ = false;
};

} // namespace tessel::console
