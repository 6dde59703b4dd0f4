#pragma once

#include "manager/shellview.h"
#include "ui/namedactions.h"
#include "ui/shutdowndialog.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <memory>

class QAction;
class QDockWidget;
class QLabel;
class QVBoxLayout;

namespace tessel::ui {
class Launcher;
class LinkStatusLabel;
}

namespace tessel::manager {

class Navigator;

struct ManagerServices {
    ui::MessageBoxes& boxes;
    ui::Launcher& launcher;
    DirectoryStore& directory;
};

// The Manager's main window (frmManager): menus, the navigator on the left,
// one view on the right, the status bar, and the control link to the Router
// (local mode only: in remote mode no socket is ever opened).
class MainWindow : public QMainWindow, public ManagerShell, public ui::ShutdownOwner {
    Q_OBJECT

public:
    MainWindow(bool remote, ManagerServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ManagerShell
    bool isRemote() const override { return remote_; }
    bool isConnected() const override;
    void sendControlLine(const QString& line, ui::ControlLinkClient::SendDone done) override;
    void navPrevNode() override;
    void evalNodeClick(const QString& key) override;
    void selectNode(const QString& key) override;
    void updatePanelText() override;
    void focusNavigator() override;
    void toggleNavigator() override;
    QString currentViewId() const override;
    ui::MessageBoxes& boxes() override { return services_.boxes; }
    void openDialog(const QString& id, const QVariantMap& arguments = {}) override;
    DirectoryStore& directory() override { return services_.directory; }

    // ShutdownOwner
    void disableShutdownCommand() override;

    // Forwards an event-log entry to the Router's log while the link is up.
    void SendLogEntry(const QString& dateTime, int level, const QString& source, const QString& message);

    Navigator* navigator() const { return navigator_; }
    ShellView* currentView() const { return current_; }
    ui::ControlLinkClient* link() const { return link_.get(); }
    QString statusText() const;
    // The status bar's words for the Router link.
    QString linkStatusText() const;
    QDockWidget* navigatorDock() const { return dock_; }
    QAction* action(const QString& name) const;
    QTimer& heartbeatTimer() { return heartbeat_; }
    void heartbeat();
    // Applies the saved position; the caller shows the window afterwards.
    void restorePosition();
    void savePosition();

    // Menu commands.
    void fileShutdown();
    void toolsRestart();
    void toolsConsole();
    void helpCheckForUpdates();
    void helpOnline();
    void helpAbout(bool full);
    void diagnosticsSendMessage();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    int navigatorWidth() const;
    void openAtFittingSize();
    void buildMenus();
    void loadView(const QString& id, int kind);
    void onLine(const QString& line);
    void setLinkCommandsEnabled(bool enabled);

    bool remote_;
    ManagerServices services_;
    Navigator* navigator_ = nullptr;
    QDockWidget* dock_ = nullptr;
    QWidget* viewHost_ = nullptr;
    QVBoxLayout* viewLayout_ = nullptr;
    QPointer<ShellView> current_;
    QLabel* panel_ = nullptr;
    ui::LinkStatusLabel* linkStatus_ = nullptr;
    std::unique_ptr<ui::ControlLinkClient> link_;
    QTimer heartbeat_;
    ui::NamedActions actions_;
    bool closing_ = false;
};

} // namespace tessel::manager
