/*
 * Runs the Manager's main window: the navigator on the left, one view at a time in the centre, the
 * menus and the link to the Router. A node chosen in the navigator goes through evalNodeClick,
 * which loads or reuses the view and then refreshes the path in the status bar. In local mode,
 * commands and a regular ping go out through sendControlLine, and replies come back line by line
 * to the services view. In remote mode no link is made, so link_ stays null and code that uses it
 * has to test it.
 */
#include "manager/mainwindow.h"

#include "manager/navigator.h"
#include "manager/servicespanel.h"
#include "manager/viewfactory.h"
#include "router/updatecheck.h"
#include "ui/aboutbox.h"
#include "ui/dialogregistry.h"
#include "ui/launcher.h"
#include "ui/lineframer.h"
#include "ui/linkstatus.h"
#include "ui/messageboxes.h"
#include "ui/namedactions.h"
#include "ui/product.h"
#include "ui/settingsread.h"
#include "ui/updatewindow.h"
#include "ui/windowplacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

namespace tessel::manager {

namespace {

// Reading and saving the placement must use the same key, or the window would not find its last
// position.
const QString kApplication = ui::managerPlacementKey();

} // namespace

// The order matters: the menus, the status panel and the view host must exist before the first
// node is evaluated, since that loads a view and writes the panel text.
MainWindow::MainWindow(bool remote, ManagerServices services, QWidget* parent)
    : QMainWindow(parent), remote_(remote), services_(services)
{
    setObjectName(QStringLiteral("frmManager"));
    // The dock and link handlers connected below look up menu actions by name, so the actions have
    // to exist first.
    buildMenus();

    panel_ = new QLabel(this);
    panel_->setObjectName(QStringLiteral("StatusBar1Panel1"));
    statusBar()->addWidget(panel_, 1);

    viewHost_ = new QWidget(this);
    viewLayout_ = new QVBoxLayout(viewHost_);
    viewLayout_->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(viewHost_);

    navigator_ = new Navigator(remote_, this);
    dock_ = new QDockWidget(QStringLiteral("Navigator"), this);
    dock_->setObjectName(QStringLiteral("dockNavigator"));
    dock_->setFeatures(QDockWidget::DockWidgetClosable);
    dock_->setWidget(navigator_);
    addDockWidget(Qt::LeftDockWidgetArea, dock_);
    openAtFittingSize();
    // Qt also reports the dock as not visible when the window is minimised or closing. Neither is
    // the operator's choice, so the tick is kept then. setChecked does not emit triggered, so the
    // menu's own handler does not run in answer.
    connect(dock_, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // The navigator's close box hides it; the menu's tick follows.
        if (!visible && !closing_ && !dock_->isVisible() && !isMinimized())
            action(QStringLiteral("mnuViewNavigator"))->setChecked(false);
    });
    // The node is evaluated before the menu is asked for, so that the context menu belongs to the
    // view just loaded and not to the one it replaced.
    connect(navigator_, &Navigator::nodeSelected, this, [this](const QString& key, bool right) {
        evalNodeClick(key);
        if (right && current_) {
            const NavNode* node = findNavNode(key);
            if (node && node->rightMenu)
                current_->showContextMenu(false, true);
        }
    });
    connect(navigator_, &Navigator::tabPressed, this, [this] {
        if (current_)
            current_->takeFocus();
    });
    connect(navigator_, &Navigator::togglePressed, this, &MainWindow::toggleNavigator);

    if (!remote_) {
        link_ = std::make_unique<ui::ControlLinkClient>(
            [] { return ui::readPortSetting(QStringLiteral("ManagerPort"), ui::kDefaultManagerPort); });
        // The link commands follow these two signals: they are enabled once the connection stands
        // and disabled when it is lost.
        connect(link_.get(), &ui::ControlLinkClient::connected, this, [this] { setLinkCommandsEnabled(true); });
        connect(link_.get(), &ui::ControlLinkClient::disconnected, this, [this] { setLinkCommandsEnabled(false); });
        connect(link_.get(), &ui::ControlLinkClient::lineReceived, this, &MainWindow::onLine);
    }
    // In remote mode the label is given a null link.
    linkStatus_ = new ui::LinkStatusLabel(link_.get(), this);
    statusBar()->addPermanentWidget(linkStatus_);

    setWindowTitle(ui::productName() + QStringLiteral(" Manager"));
    evalNodeClick(QStringLiteral("N0"));
    navigator_->setFocus();

    // The timer fires for the first time after 5000 ms, so one ping is sent directly and the root
    // image need not wait for it.
    heartbeat_.setInterval(5000);
    connect(&heartbeat_, &QTimer::timeout, this, &MainWindow::heartbeat);
    heartbeat_.start();
    heartbeat();
}

// The dock is a child widget and is destroyed after this class's own members. A signal it sent
// then would reach handlers that use actions already gone, so the connections are cut here. The
// link is cut off for the same reason.
MainWindow::~MainWindow()
{
    closing_ = true;
    heartbeat_.stop();
    dock_->disconnect(this);
    if (link_)
        link_->disconnect(this);
}


// The width is the design width of 3150 twips, or more when the captions need it. Opening the
// window and showing the navigator again from the menu both use it.
int MainWindow::navigatorWidth() const
{
    return qMax(ui::toPixels(3150), navigator_->captionsWidth());
}

void MainWindow::openAtFittingSize()
{
    // The design size (9935 by 6735 twips) where the navigator's captions
    // and the services toolbar fit in it; wider or taller where they do not.
    const int navigator = navigatorWidth();
    // The separator between dock and centre takes width too. Without it the services toolbar would
    // be short by those pixels.
    const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    int width = qMax(ui::toPixels(9935), navigator + separator + ServicesPanel::toolbarWidth());
    int height = ui::toPixels(6735);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The logs and queues have many columns: as wide as a 1280-pixel
        // screen allows, so that they show whole. The frame is not known
        // before the window is shown: room is left for a usual one.
        constexpr int kFrameWidth = 8;
        constexpr int kFrameHeight = 48;
        const QRect room = screen->availableGeometry();
        // The screen's limit is applied last and wins over the wanted size. With 1920 by 1040
        // available and a needed width of 700, the window becomes 1280 by 884. With 1024 by 728
        // available it becomes 1016 wide, and 17/20 of the height gives 618.
        width = qMin(qMax(width, 1280), room.width() - kFrameWidth);
        height = qMin(qMax(height, room.height() * 17 / 20), room.height() - kFrameHeight);
    }
    resize(width, height);
    // The lower minimum lets the operator drag the navigator narrower than it opens. The dock is
    // sized after the window, because its width is taken out of the window's.
    dock_->setMinimumWidth(ui::toPixels(1500));
    resizeDocks({dock_}, {navigator}, Qt::Horizontal);
}

QAction* MainWindow::action(const QString& name) const { return actions_.get(name); }

// The names given here are also the keys by which action() finds the items later, as for
// mnuFileShutdown, mnuToolsRestart and mnuViewNavigator. A name changed here has to be changed
// there too.
void MainWindow::buildMenus()
{
    const QString product = ui::productName();
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* start = actions_.add(file, QStringLiteral("mnuFileStart"), QStringLiteral("Start"));
    QAction* sep1 = actions_.add(file, QStringLiteral("mnuFileSeperator1"), QStringLiteral("-"));
    QAction* shutdown = actions_.add(file, QStringLiteral("mnuFileShutdown"), QStringLiteral("&Shutdown ") + product);
    QAction* sep2 = actions_.add(file, QStringLiteral("mnuFileSeperator2"), QStringLiteral("-"));
    QAction* exitAction = actions_.add(file, QStringLiteral("mnuFileExit"), QStringLiteral("E&xit"));
    // The Router runs as a service here: there is no Start command.
    start->setVisible(false);
    sep1->setVisible(false);
    // Shutdown and Restart begin disabled, since no connection stands yet; the link's connected
    // signal enables them.
    shutdown->setEnabled(false);
    connect(shutdown, &QAction::triggered, this, &MainWindow::fileShutdown);
    connect(exitAction, &QAction::triggered, this, &QMainWindow::close);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* navigatorItem = actions_.add(view, QStringLiteral("mnuViewNavigator"), QStringLiteral("&Navigator"));
    navigatorItem->setCheckable(true);
    navigatorItem->setChecked(true);
    // This listens to triggered and not to toggled, so it answers the operator's click but not the
    // setChecked calls made elsewhere in this class. Showing the navigator also gives it back its
    // fitting width.
    connect(navigatorItem, &QAction::triggered, this, [this](bool checked) {
        dock_->setVisible(checked);
        if (checked)
            resizeDocks({dock_}, {navigatorWidth()}, Qt::Horizontal);
    });

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    QAction* console = actions_.add(tools, QStringLiteral("mnuToolsConsole"), QStringLiteral("&") + product + QStringLiteral(" Console"));
    actions_.add(tools, QStringLiteral("mnuToolsSeperator1"), QStringLiteral("-"));
    QAction* restart = actions_.add(tools, QStringLiteral("mnuToolsRestart"), QStringLiteral("&Restart Router"));
    actions_.add(tools, QStringLiteral("mnuToolsSeperator2"), QStringLiteral("-"));
    QAction* options = actions_.add(tools, QStringLiteral("mnuSysOptions"), QStringLiteral("System &Options..."));
    restart->setEnabled(false);
    connect(console, &QAction::triggered, this, &MainWindow::toolsConsole);
    connect(restart, &QAction::triggered, this, &MainWindow::toolsRestart);
    connect(options, &QAction::triggered, this, [this] { openDialog(QStringLiteral("frmSysOptions")); });

    QMenu* diagnostics = menuBar()->addMenu(QStringLiteral("&Diagnostics"));
    QAction* send = actions_.add(diagnostics, QStringLiteral("mnuDiagnosticsSendMessage"), QStringLiteral("&Send Message..."));
    connect(send, &QAction::triggered, this, &MainWindow::diagnosticsSendMessage);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* iuc = actions_.add(help, QStringLiteral("mnuHelpIUC"), QStringLiteral("&Check For Updates..."));
    QAction* online = actions_.add(help, QStringLiteral("mnuHelpAboutOnline"), product + QStringLiteral(" &Online"));
    QAction* helpSep2 = actions_.add(help, QStringLiteral("mnuHelpSeperator2"), QStringLiteral("-"));
    QAction* aboutMe = actions_.add(help, QStringLiteral("mnuHelpAboutMe"), QStringLiteral("&About..."));
    QAction* helpSep3 = actions_.add(help, QStringLiteral("mnuHelpSeperator3"), QStringLiteral("-"));
    QAction* about = actions_.add(help, QStringLiteral("mnuHelpAbout"), QStringLiteral("About &") + product + QStringLiteral("..."));
    helpSep2->setVisible(false);
    connect(iuc, &QAction::triggered, this, &MainWindow::helpCheckForUpdates);
    connect(online, &QAction::triggered, this, &MainWindow::helpOnline);
    connect(aboutMe, &QAction::triggered, this, [this] { helpAbout(false); });
    connect(about, &QAction::triggered, this, [this] { helpAbout(true); });

    if (remote_) {
        // Remote work: nothing that needs the Router or the server's own machine.
        for (QAction* hidden : {start, shutdown, sep2, iuc, helpSep3, about})
            hidden->setVisible(false);
        // Hiding the menu's own action takes the whole Tools menu off the bar, System Options
        // included.
        tools->menuAction()->setVisible(false);
        // With the update check and the full About box hidden, this separator divides the Online
        // item from the short About.
        helpSep2->setVisible(true);
    }
}

void MainWindow::setLinkCommandsEnabled(bool enabled)
{
    action(QStringLiteral("mnuFileShutdown"))->setEnabled(enabled);
    action(QStringLiteral("mnuToolsRestart"))->setEnabled(enabled);
}

bool MainWindow::isConnected() const { return link_ && link_->isConnected(); }

// In remote mode DONE is not called, so a caller must not count on it to finish its work. In local
// mode it receives whether the line was sent.
void MainWindow::sendControlLine(const QString& line, ui::ControlLinkClient::SendDone done)
{
    if (!link_)
        return; // remote mode: no link, nothing is sent
    // A send on a closed link opens it again. The commands stay disabled until the connected
    // signal arrives.
    if (link_->state() == ui::ControlLinkClient::State::Closed)
        setLinkCommandsEnabled(false); // a connect starts
    link_->sendLine(line, std::move(done));
}

// The parts are divided by '|', and the source is followed by a colon: level 3 from Manager gives
// "CONTROL:LOG:", the time, then "|3|Manager:|" and the text. The text fields go through
// logFieldSafe first. Without a connection the entry is dropped, whereas sendControlLine alone
// would start a connect for it.
void MainWindow::SendLogEntry(const QString& dateTime, int level, const QString& source, const QString& message)
{
    if (!isConnected())
        return;
    sendControlLine(QStringLiteral("CONTROL:LOG:") + ui::logFieldSafe(dateTime) + QLatin1Char('|')
                        + QString::number(level) + QLatin1Char('|') + ui::logFieldSafe(source) + QStringLiteral(":|")
                        + ui::logFieldSafe(message),
                    {});
}

// Besides testing the Router, the ping reopens a closed link, because sending does so. The result
// sets the navigator's root image.
void MainWindow::heartbeat()
{
    if (remote_)
        return;
    // The answer may come after the window is gone. QPointer turns null then, where a plain
    // pointer would dangle.
    QPointer<MainWindow> self(this);
    sendControlLine(QStringLiteral("CONTROL:Ping"), [self](bool sent) {
        if (!self)
            return;
        self->navigator_->setRootImage(sent ? kRootImageReachable : kRootImageUnreachable);
        if (sent)
            self->updatePanelText();
    });
}

// A line is tried as a status reply first; row 0 means it is none. A quit line closes the window,
// and other lines are ignored.
void MainWindow::onLine(const QString& line)
{
    if (line.isEmpty())
        return;
    const StatusReply reply = parseStatusReply(line);
    if (reply.row != 0) {
        // A reply for a panel that is no longer shown is dropped.
        if (auto* panel = qobject_cast<ServicesPanel*>(current_.data()))
            panel->setStatus(reply.row, reply.running);
        return;
    }
    // Closing the window also closes the link, which is still delivering this line. The queued
    // call lets that delivery finish first.
    if (isQuitLine(line))
        QMetaObject::invokeMethod(this, &QMainWindow::close, Qt::QueuedConnection);
}

// The old view is taken out before the new one is created, so there is no current view while the
// factory works. The focus ends in the navigator; a caller that wants it in the view has to move
// it afterwards.
void MainWindow::loadView(const QString& id, int kind)
{
    if (current_) {
        viewLayout_->removeWidget(current_);
        current_->hide();
        // The old view is deleted from the event loop and not here, because one of its own
        // handlers may have led to this call.
        current_->deleteLater();
        current_ = nullptr;
    }
    panel_->clear();
    ShellView* view = ViewFactory::instance().create(id, *this, viewHost_);
    // The kind is set before the view is shown, so it does not appear first without one.
    view->setKind(kind);
    viewLayout_->addWidget(view);
    view->show();
    current_ = view;
    navigator_->setFocus();
}

// Selecting nodes of the services view keeps the view that is shown and at most moves its row. For
// other nodes the view is built anew and refreshed, even when the same node is chosen again. An
// unknown key leaves the view alone and only renews the path text.
void MainWindow::evalNodeClick(const QString& key)
{
    const NavNode* node = findNavNode(key);
    if (node) {
        if (node->view == QStringLiteral("frmServices")) {
            if (currentViewId() != node->view)
                loadView(node->view, 0);
            // Row 0 stands for a node that names no single service. For a real row the focus goes
            // on to the view, since loadView left it in the navigator.
            if (node->serviceRow != 0) {
                current_->selectServiceRow(node->serviceRow);
                current_->takeFocus();
            }
        } else {
            loadView(node->view, node->kind);
            current_->refresh();
            if (node->focusTree)
                navigator_->setFocus();
        }
    }
    updatePanelText();
}

void MainWindow::selectNode(const QString& key) { navigator_->selectNode(key); }

// A node without a parent gives an empty key, and the call does nothing. Otherwise the selection
// moves first, so the navigator already stands on the parent when its view is loaded and the path
// is read.
void MainWindow::navPrevNode()
{
    const QString parent = navigator_->parentKey(navigator_->selectedKey());
    if (parent.isEmpty())
        return;
    navigator_->selectNode(parent);
    evalNodeClick(parent);
    updatePanelText();
}

void MainWindow::updatePanelText() { panel_->setText(navigator_->pathText()); }

QString MainWindow::statusText() const { return panel_->text(); }

QString MainWindow::linkStatusText() const { return linkStatus_->text(); }

void MainWindow::focusNavigator() { navigator_->setFocus(); }

// setChecked does not emit triggered, so the dock has to be shown or hidden here as well. Unlike
// the menu item, this path leaves the navigator's width as it is.
void MainWindow::toggleNavigator()
{
    QAction* item = action(QStringLiteral("mnuViewNavigator"));
    item->setChecked(!item->isChecked());
    dock_->setVisible(item->isChecked());
}

QString MainWindow::currentViewId() const { return current_ ? current_->viewId() : QString(); }

void MainWindow::openDialog(const QString& id, const QVariantMap& arguments)
{
    ui::DialogRegistry::instance().open(id, this, arguments);
}

// This lasts until the link next reports a connection, which enables the command again.
void MainWindow::disableShutdownCommand() { action(QStringLiteral("mnuFileShutdown"))->setEnabled(false); }

void MainWindow::fileShutdown()
{
    ui::ShutdownDialog dialog(*this, services_.boxes, this);
    dialog.exec();
}

// Nothing is sent unless the operator answers OK. After a successful send there is no message; a
// failed one is reported as the Router not running.
void MainWindow::toolsRestart()
{
    const QString text =
        QStringLiteral("Are you sure you want to restart the ") + ui::routerName() + QLatin1Char('?');
    if (services_.boxes.show(this, ui::BoxIcon::Question, QStringLiteral("Please confirm..."), text,
                             ui::BoxButtons::OkCancel)
        != ui::BoxAnswer::Ok)
        return;
    // The operator may close the window before the send is answered, so the callback tests the
    // pointer before it shows a box.
    QPointer<MainWindow> self(this);
    sendControlLine(QStringLiteral("CONTROL:Restart"), [self](bool sent) {
        if (self && !sent)
            self->services_.boxes.show(self, ui::BoxIcon::Critical, ui::unableToIssueTitle(QStringLiteral("Manager")),
                                       ui::notRunningText());
    });
}

// Only a program that was not found leads to a message; the other results of the launch are passed
// over.
void MainWindow::toolsConsole()
{
    // A Console already running raises its own window and the new copy ends.
    if (services_.launcher.startProgram(ui::consoleProgram(), {QStringLiteral("--show")}) == ui::LaunchResult::NotFound)
        services_.boxes.show(this, ui::BoxIcon::Critical, QStringLiteral("Cannot start application: Console.exe"),
                             QStringLiteral("The system cannot find the file specified. Please re-install"));
}

void MainWindow::helpCheckForUpdates()
{
    auto* checker = new router::UpdateCheck;
    // The window receives the check as a callback, so it is not run at this point.
    ui::UpdateCheckWindow window(false, checker, [checker] { checker->CheckForUpdates(true, false, true); }, this);
    window.exec();
}

void MainWindow::helpOnline()
{
    auto* checker = new router::UpdateCheck(this);
    checker->CheckForUpdates(true, true, true);
    ui::OpenURL(services_.launcher, services_.boxes, this);
}

void MainWindow::helpAbout(bool full)
{
    ui::AboutBox box(full ? ui::AboutBox::Kind::Full : ui::AboutBox::Kind::Short, services_.launcher,
                     services_.boxes, this);
    box.exec();
}

// The connection state is read once, when the dialog is opened. A link lost or made later does not
// change the arguments.
void MainWindow::diagnosticsSendMessage()
{
    const QVariantMap arguments{{QStringLiteral("bIsConnected"), isConnected()},
                                {QStringLiteral("bIsRemote"), remote_}};
    ui::DialogRegistry& dialogs = ui::DialogRegistry::instance();
    // The plain-text sender stands in where the Unicode one is not available.
    const QString id = dialogs.isRegistered(QStringLiteral("frmSendMessageU")) || !dialogs.isRegistered(QStringLiteral("frmSendMessage"))
        ? QStringLiteral("frmSendMessageU")
        : QStringLiteral("frmSendMessage");
    // With neither sender registered the id is still frmSendMessageU, and the registry is asked to
    // open that one.
    openDialog(id, arguments);
}

// This undoes savePosition: values are stored in twips and turned back into pixels. What is
// missing or unusable leaves the place or size set by the constructor.
void MainWindow::restorePosition()
{
    const ui::PlacementStore store(kApplication);
    bool leftOk = false;
    bool topOk = false;
    int left = store.read(QStringLiteral("WindowLeft"), 0, &leftOk);
    int top = store.read(QStringLiteral("WindowTop"), 0, &topOk);
    // Negative values are kept when both were read, because a screen left of or above the main one
    // has such coordinates. If either is missing, neither may be negative.
    if (!leftOk || !topOk) {
        left = qMax(0, left);
        top = qMax(0, top);
    }
    // Zero stands for no stored position: it is the default for a missing value and what is saved
    // for a maximised window. One zero is enough to skip the move, so -1200 and 300 move the
    // window, while 0 and 300 do not.
    if (left != 0 && top != 0)
        move(ui::toPixels(left), ui::toPixels(top));
    // The size the operator gave the window last, within the screen.
    bool widthOk = false;
    bool heightOk = false;
    const int width = ui::toPixels(store.read(QStringLiteral("WindowWidth"), 0, &widthOk));
    const int height = ui::toPixels(store.read(QStringLiteral("WindowHeight"), 0, &heightOk));
    if (widthOk && heightOk && width > 0 && height > 0) {
        QSize size(width, height);
        // The screen may be smaller than at the last run: a stored 2400 by 1000 pixels becomes
        // 1920 by 1000 where 1920 by 1040 are available. The minimum size hint is applied
        // afterwards and wins over the screen.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableGeometry().size());
        resize(size.expandedTo(minimumSizeHint()));
    }
    bool stateOk = false;
    // 2 is the value savePosition writes for a maximised window. It is applied after the resize,
    // so that leaving the maximised state returns to the stored size.
    if (store.read(QStringLiteral("WindowState"), 0, &stateOk) == 2 && stateOk)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// A minimised window saves nothing, and the placement stored before stays in force.
void MainWindow::savePosition()
{
    if (isMinimized())
        return;
    const ui::PlacementStore store(kApplication);
    const bool maximised = isMaximized();
    // For a maximised window 0 is stored, which restorePosition takes as no position.
    store.write(QStringLiteral("WindowLeft"), maximised ? 0 : ui::toTwips(x()));
    store.write(QStringLiteral("WindowTop"), maximised ? 0 : ui::toTwips(y()));
    // Maximised, the size to come back to is the one before.
    const QSize size = maximised ? normalGeometry().size() : this->size();
    // The normal geometry can be empty, for example when the window had no other state before. The
    // size saved earlier is kept then and not overwritten with zeros.
    if (size.isValid() && !size.isEmpty()) {
        store.write(QStringLiteral("WindowWidth"), ui::toTwips(size.width()));
        store.write(QStringLiteral("WindowHeight"), ui::toTwips(size.height()));
    }
    store.write(QStringLiteral("WindowState"), maximised ? 2 : 0);
}

// closing_ lets the work be done once, even if a second close event arrives. It is set before the
// rest, so that the dock handler does not take the closing for the operator hiding the navigator.
// The placement is saved here, while the window still has its geometry. The event is accepted in
// each case, so nothing here can hold the window open.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!closing_) {
        closing_ = true;
        if (link_)
            link_->close();
        heartbeat_.stop();
        savePosition();
    }
    event->accept();
}

} // namespace tessel::manager
