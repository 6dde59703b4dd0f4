/*
 * Builds the notification area icon and its menu, and turns clicks on either into calls on the
 * console window. Every action is kept in one hash under its name, which is how the server
 * commands are later switched on and off together. The icon and those commands begin in the
 * disconnected state and change through setConnected and setServerCommandsEnabled, which are
 * independent of each other. Icon activations go through a timer, so that a double click toggles
 * the window once and not twice.
 */
#include "console/trayicon.h"

#include "console/consolewindow.h"
#include "ui/product.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QStyle>
#include <QSystemTrayIcon>

namespace tessel::console {

namespace {
QIcon stateIcon(bool connected)
{
    return QApplication::style()->standardIcon(connected ? QStyle::SP_DriveNetIcon : QStyle::SP_MessageBoxCritical);
}
} // namespace

// A caption of "-" makes a separator, which is named and stored like any other action. This adds
// to the top level of the menu only; the submenu actions are put into the hash by hand in the
// constructor.
QAction* TrayIcon::add(const QString& name, const QString& caption)
{
    QAction* action = caption == QStringLiteral("-") ? menu_.addSeparator() : menu_.addAction(caption);
    action->setObjectName(name);
    actions_.insert(name, action);
    return action;
}

TrayIcon::TrayIcon(ConsoleWindow& window) : window_(window)
{
    const QString product = ui::productName();
    menu_.setTitle(QStringLiteral("SysTray"));
    // The tray menu may be opened while a dialog is up, so About does nothing when the window is
    // disabled or a modal dialog is active.
    connect(add(QStringLiteral("mnuHelpAbout"), QStringLiteral("About...")), &QAction::triggered, this, [this] {
        if (window_.isEnabled() && !QApplication::activeModalWidget())
            window_.about(false);
    });
    add(QStringLiteral("mnuSeperator5"), QStringLiteral("-"));
    connect(add(QStringLiteral("mnuExit"), QStringLiteral("Close Console")), &QAction::triggered, &window_,
            &ConsoleWindow::exitConsole);
    add(QStringLiteral("mnuSeperator4"), QStringLiteral("-"));
    QAction* shutdown = add(QStringLiteral("mnuShutdown"), QStringLiteral("Shutdown ") + product);
    connect(shutdown, &QAction::triggered, &window_, &ConsoleWindow::fileShutdown);
    add(QStringLiteral("mnuSeperator3"), QStringLiteral("-"));
    QMenu* diagnostics = menu_.addMenu(QStringLiteral("Diagnostics"));
    QAction* query = diagnostics->addAction(QStringLiteral("Query Services"));
    QAction* checkDb = diagnostics->addAction(QStringLiteral("Check DB Connection"));
    QAction* send = diagnostics->addAction(QStringLiteral("Send Message..."));
    actions_.insert(QStringLiteral("mnuDiagnosticsQueryServices"), query);
    actions_.insert(QStringLiteral("mnuDiagnosticsCheckDBConnection"), checkDb);
    actions_.insert(QStringLiteral("mnuDiagnosticsSendMessage"), send);
    connect(query, &QAction::triggered, this, [this] {
        window_.showConsole(true); // so that the answer can be seen
        window_.queryServices();
    });
    connect(checkDb, &QAction::triggered, this, [this] {
        window_.showConsole(true);
        window_.checkDbConnection();
    });
    connect(send, &QAction::triggered, &window_, &ConsoleWindow::sendMessage);
    QMenu* tools = menu_.addMenu(QStringLiteral("Tools"));
    QAction* manager = tools->addAction(product + QStringLiteral(" Manager"));
    QAction* restart = tools->addAction(QStringLiteral("Restart Router"));
    actions_.insert(QStringLiteral("mnuToolsManager"), manager);
    actions_.insert(QStringLiteral("mnuToolsRestart"), restart);
    connect(manager, &QAction::triggered, &window_, &ConsoleWindow::openManager);
    connect(restart, &QAction::triggered, &window_, &ConsoleWindow::restartRouter);
    add(QStringLiteral("mnuSeperator2"), QStringLiteral("-"));
    connect(add(QStringLiteral("mnuShowConsole"), QStringLiteral("Show Console")), &QAction::triggered, this,
            [this] { window_.showConsole(true); });
    // This has to come after the four server actions are in the hash, since the lookup there uses
    // them without a null check.
    setServerCommandsEnabled(false);

    icon_ = new QSystemTrayIcon(stateIcon(false), this);
    icon_->setToolTip(QStringLiteral("  ") + product + QStringLiteral("  "));
    // The icon does not take ownership of the menu, which stays a member of this object.
    icon_->setContextMenu(&menu_);
    singleClick_.setSingleShot(true);
    // Runs when no double click followed in time. The unforced call lets a click hide the window
    // as well as show it.
    connect(&singleClick_, &QTimer::timeout, this, [this] { window_.showConsole(false); });
    connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::activate);
    icon_->show();
}

// Hides the icon before the members go, as the menu member is destroyed earlier than the icon, a
// child object deleted by the QObject base.
TrayIcon::~TrayIcon() { remove(); }

// With an interval of 400 ms, a click at 0 starts the timer; a double click reported at 200 stops
// it and toggles at once, so the window changes once. Without a double click the timer fires at
// 400 and toggles then. Two plain clicks inside the interval restart the timer and also give one
// toggle.
void TrayIcon::activate(QSystemTrayIcon::ActivationReason reason)
{
    // Some platforms (a status notifier, for one) send single clicks only;
    // where double clicks come, the click before one must not toggle too.
    if (reason == QSystemTrayIcon::DoubleClick) {
        doubleClicksSent_ = true;
        singleClick_.stop();
        window_.showConsole(false);
    } else if (reason == QSystemTrayIcon::Trigger && !doubleClicksSent_) {
        singleClick_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    }
}

// Hiding twice does no harm, so this may be called ahead of the destructor, which calls it again.
void TrayIcon::remove()
{
    if (icon_)
        icon_->hide();
}

void TrayIcon::setConnected(bool connected)
{
    connected_ = connected;
    icon_->setIcon(stateIcon(connected));
}

void TrayIcon::setServerCommandsEnabled(bool enabled)
{
    // Each name must match a key stored by the constructor exactly; a renamed action would give a
    // null pointer here.
    for (const char* name : {"mnuShutdown", "mnuToolsRestart", "mnuDiagnosticsQueryServices",
                             "mnuDiagnosticsCheckDBConnection"})
        actions_.value(QString::fromLatin1(name))->setEnabled(enabled);
}

} // namespace tessel::console
