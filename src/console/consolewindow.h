#pragma once

#include "console/consolelog.h"
#include "ui/controllink.h"
#include "ui/linkstatus.h"
#include "ui/namedactions.h"
#include "ui/shutdowndialog.h"

#include <QHash>
#include <QMainWindow>
#include <QTimer>
#include <memory>

class QAction;
class QListWidget;
class QPlainTextEdit;

namespace tessel::ui {
class Launcher;
class MessageBoxes;
}

namespace tessel::console {

class TrayIcon;

// The Console's main window (frmConsole): the Router's live log, the link to
// the Router with its reconnect every 5 seconds, and the commands.
class ConsoleWindow : public QMainWindow, public ui::ShutdownOwner {
    Q_OBJECT

public:
    ConsoleWindow(ui::MessageBoxes& boxes, ui::Launcher& launcher, QWidget* parent = nullptr);
    ~ConsoleWindow() override;

    // The start-up steps after the window is built: placement, tray icon
    // (or, without a notification area, the window itself), first connect.
    void start(bool trayWanted);

    // ShutdownOwner
    void disableShutdownCommand() override;
    void sendControlLine(const QString& line, ui::ControlLinkClient::SendDone done) override;

    void LogItemLocal(const QString& item) { log_.add(item); }
    // An event of the Console's dialogs: to the Router's log over the link,
    // or straight into the database's event log while the link is down.
    void SendLogEntry(const QString& dateTime, int messageType, const QString& source, const QString& message);

    bool isConnected() const { return link_->isConnected(); }
    ui::ControlLinkClient& link() { return *link_; }
    // The status bar's words for the Router link.
    QString linkStatusText() const;
    QTimer& reconnectTimer() { return reconnect_; }
    QListWidget* logList() const { return list_; }
    QPlainTextEdit* preview() const { return preview_; }
    ConsoleLog& log() { return log_; }
    TrayIcon* tray() const { return tray_.get(); }
    QAction* action(const QString& name) const { return actions_.get(name); }

    // Commands (the tray menu calls them too).
    void checkDbConnection();
    void queryServices();
    void restartRouter();
    void fileShutdown();
    void openManager();
    void sendMessage();
    void checkForUpdates();
    void online();
    void about(bool full);
    void exitConsole();
    void toggleLock();
    void togglePreview();
    void copySelected();
    void clearLog();
    // Shows, restores or (unless forced) hides the window.
    void showConsole(bool force);

signals:
    // Exit was chosen: the program ends.
    void exitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void setServerCommandsEnabled(bool enabled);
    void onConnected();
    void onDisconnected(bool byPeer);
    void onLine(const QString& line);
    void sendCommand(const QString& line);
    void handleNotRunning();
    void layoutPanes();
    void updatePreview();
    void setLogActive(bool active);
    void loadPlacement();
    void savePlacement();

    ui::MessageBoxes& boxes_;
    ui::Launcher& launcher_;
    QListWidget* list_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    ConsoleLog log_;
    std::unique_ptr<ui::ControlLinkClient> link_;
    ui::LinkStatusLabel* linkStatus_ = nullptr;
    QTimer reconnect_;
    std::unique_ptr<TrayIcon> tray_;
    ui::NamedActions actions_;
    bool startupConnect_ = false;
    bool exiting_ = false;
};

} // namespace tessel::console
