/*
 * Joins a log list, a preview pane, menus and an optional tray icon to a line-based link with the
 * server. After construction, start places the window, makes the tray icon or shows the window,
 * and opens the link, which a timer opens again whenever it finds it closed. Received lines go
 * through onLine into the log, except control lines, while commands leave through sendCommand and
 * sendControlLine. The check marks of the menu hold the lock and preview states, and exiting_
 * tells a real exit from a close that only hides the window.
 */
#include "console/consolewindow.h"

#include "common/data/datahandler.h"
#include "console/trayicon.h"
#include "router/updatecheck.h"
#include "ui/aboutbox.h"
#include "ui/dialogregistry.h"
#include "ui/launcher.h"
#include "ui/lineframer.h"
#include "ui/linkstatus.h"
#include "ui/messageboxes.h"
#include "ui/namedactions.h"
#include "ui/product.h"
#include "ui/readonlykeys.h"
#include "ui/settingsread.h"
#include "ui/updatewindow.h"
#include "ui/windowplacement.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace tessel::console {

namespace {

// loadPlacement and savePlacement both open the store by this name, so a placement saved under
// another name is not found.
const QString kApplication = QStringLiteral("TesselServer\\Console");
const QString kLogStyle = QStringLiteral("QListWidget { background: black; color: #00c000; }");
const QString kPreviewStyle = QStringLiteral("QPlainTextEdit { background: black; color: #c0c000; }");
const QString kGreyLog = QStringLiteral("QListWidget { background: black; color: #808080; }");
const QString kGreyPreview = QStringLiteral("QPlainTextEdit { background: black; color: #808080; }");
// A first start shows a log line of a hundred and more characters whole.
constexpr int kFirstWidth = 15000;
// In twips, like the stored placement: the constructor uses the pair for its first size, and
// loadPlacement as the defaults of its reads.
constexpr int kFirstHeight = 9000;
// setServerCommandsEnabled looks these up by name, so they must match the names given in
// buildMenus. They are the commands that need a connected server.
const char* const kServerCommands[] = {"mnuFileShutdown", "mnuToolsRestart", "mnuDiagnosticsQueryServices",
                                       "mnuDiagnosticsCheckDBConnection"};

} // namespace

ConsoleWindow::ConsoleWindow(ui::MessageBoxes& boxes, ui::Launcher& launcher, QWidget* parent)
    : QMainWindow(parent), boxes_(boxes), launcher_(launcher), log_(nullptr)
{
    setObjectName(QStringLiteral("frmConsole"));
    setWindowTitle(ui::productName() + QStringLiteral(" Console"));
    auto* central = new QWidget(this);
    central->setStyleSheet(QStringLiteral("background: black;"));
    list_ = new QListWidget(central);
    list_->setObjectName(QStringLiteral("lstLog"));
    list_->setUniformItemSizes(true);
    list_->setStyleSheet(kLogStyle);
    // Lets eventFilter see the list's keys before the list does.
    list_->installEventFilter(this);
    preview_ = new QPlainTextEdit(central);
    preview_->setObjectName(QStringLiteral("txtPreview"));
    preview_->setStyleSheet(kPreviewStyle);
    preview_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui::makeKeysReadOnly(preview_, true);
    preview_->hide();
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    // Stretch factors: with the preview shown the list gets about 10/18 of the height, and with it
    // hidden the whole.
    layout->addWidget(list_, 10);
    layout->addWidget(preview_, 8);
    setCentralWidget(central);
    // Until here log_ holds a null list, so nothing may be logged earlier in the constructor.
    log_ = ConsoleLog(list_);
    resize(ui::toPixels(kFirstWidth), ui::toPixels(kFirstHeight));

    buildMenus();
    connect(list_, &QListWidget::itemClicked, this, [this] {
        if (preview_->isVisible())
            updatePreview();
    });
    // Same effect as Enter in eventFilter: the line is held and shown in the preview, and a second
    // double click undoes both.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
        toggleLock();
        togglePreview();
    });

    link_ = std::make_unique<ui::ControlLinkClient>(
        [] { return ui::readPortSetting(QStringLiteral("ConsolePort"), ui::kDefaultConsolePort); });
    connect(link_.get(), &ui::ControlLinkClient::connected, this, &ConsoleWindow::onConnected);
    connect(link_.get(), &ui::ControlLinkClient::disconnected, this, &ConsoleWindow::onDisconnected);
    connect(link_.get(), &ui::ControlLinkClient::lineReceived, this, &ConsoleWindow::onLine);
    linkStatus_ = new ui::LinkStatusLabel(link_.get(), this);
    statusBar()->addWidget(linkStatus_, 1);
    connect(link_.get(), &ui::ControlLinkClient::connectTimedOut, this, [this] {
        if (tray_)
            tray_->setConnected(false);
        // The exchange clears the flag, so only a timeout of the first connection is logged. The
        // retries of the timer would otherwise add an error line each time they fail.
        if (std::exchange(startupConnect_, false))
            log_.addLocal(3, QStringLiteral(" Unable to connect to ") + ui::productName());
    });
    reconnect_.setInterval(5000);
    connect(&reconnect_, &QTimer::timeout, this, [this] {
        // Only a link in state Closed is opened again, so an attempt still under way is not
        // disturbed by the next tick.
        if (!link_->isConnected() && link_->state() == ui::ControlLinkClient::State::Closed) {
            setServerCommandsEnabled(false);
            link_->connectToRouter();
        }
    });
}

ConsoleWindow::~ConsoleWindow()
{
    reconnect_.stop();
    // Removes the signal connections to this window without closing the link, so that nothing the
    // link emits during its own destruction calls into a window already partly destroyed.
    link_->disconnect(this);
}


void ConsoleWindow::buildMenus()
{
    const QString product = ui::productName();
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // The Router runs as a service here; the Start command of older systems stays hidden.
    actions_.add(file, QStringLiteral("mnuFileStart"), QStringLiteral("S&tart ") + product)->setVisible(false);
    actions_.add(file, QStringLiteral("mnuFileSeperater1"), QStringLiteral("-"))->setVisible(false);
    connect(actions_.add(file, QStringLiteral("mnuFileShutdown"), QStringLiteral("&Shutdown ") + product),
            &QAction::triggered, this, &ConsoleWindow::fileShutdown);
    actions_.add(file, QStringLiteral("mnuFileSeperater2"), QStringLiteral("-"));
    connect(actions_.add(file, QStringLiteral("mnuFileExit"), QStringLiteral("E&xit")), &QAction::triggered, this,
            &ConsoleWindow::exitConsole);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    connect(actions_.add(edit, QStringLiteral("menuEditClear"), QStringLiteral("Clear Log &Window")), &QAction::triggered,
            this, &ConsoleWindow::clearLog);
    actions_.add(edit, QStringLiteral("mnuEditSeperater2"), QStringLiteral("-"));
    QAction* lock = actions_.add(edit, QStringLiteral("mnuEditLockLogItem"), QStringLiteral("&Lock Log Item"));
    lock->setCheckable(true);
    connect(lock, &QAction::triggered, this, [this, lock] {
        lock->setChecked(!lock->isChecked()); // toggleLock inverts it again
        toggleLock();
    });
    actions_.add(edit, QStringLiteral("mnuEditSeperater1"), QStringLiteral("-"));
    connect(actions_.add(edit, QStringLiteral("mnuEditCopy"), QStringLiteral("&Copy")), &QAction::triggered, this,
            &ConsoleWindow::copySelected);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* preview = actions_.add(view, QStringLiteral("mnuViewPreviewPane"), QStringLiteral("&Preview Pane"));
    preview->setCheckable(true);
    connect(preview, &QAction::triggered, this, [this, preview] {
        // Qt has already flipped the mark when triggered arrives. It is put back first because
        // togglePreview takes the mark as the state before the change.
        preview->setChecked(!preview->isChecked());
        togglePreview();
    });

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    connect(actions_.add(tools, QStringLiteral("mnuToolsManager"), product + QStringLiteral(" &Manager")),
            &QAction::triggered, this, &ConsoleWindow::openManager);
    actions_.add(tools, QStringLiteral("mnuToolSeperater3"), QStringLiteral("-"));
    connect(actions_.add(tools, QStringLiteral("mnuToolsRestart"), QStringLiteral("&Restart Router")),
            &QAction::triggered, this, &ConsoleWindow::restartRouter);

    QMenu* diagnostics = menuBar()->addMenu(QStringLiteral("&Diagnostics"));
    connect(actions_.add(diagnostics, QStringLiteral("mnuDiagnosticsQueryServices"), QStringLiteral("&Query Services")),
            &QAction::triggered, this, &ConsoleWindow::queryServices);
    actions_.add(diagnostics, QStringLiteral("mnuDiagnosticsSeperator2"), QStringLiteral("-"));
    connect(actions_.add(diagnostics, QStringLiteral("mnuDiagnosticsCheckDBConnection"),
                     QStringLiteral("&Check DB Connection")),
            &QAction::triggered, this, &ConsoleWindow::checkDbConnection);
    actions_.add(diagnostics, QStringLiteral("mnuDiagnosticsSeperator3"), QStringLiteral("-"));
    connect(actions_.add(diagnostics, QStringLiteral("mnuDiagnosticsSendMessage"), QStringLiteral("&Send Message...")),
            &QAction::triggered, this, &ConsoleWindow::sendMessage);

    QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
    connect(actions_.add(window, QStringLiteral("mnuWindowHideConsole"), QStringLiteral("&Hide Console")),
            &QAction::triggered, this, &QWidget::hide);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    connect(actions_.add(help, QStringLiteral("mnuHelpIUC"), QStringLiteral("&Check For Updates...")), &QAction::triggered,
            this, &ConsoleWindow::checkForUpdates);
    actions_.add(help, QStringLiteral("mnuHelpSeperator1"), QStringLiteral("-"));
    connect(actions_.add(help, QStringLiteral("mnuHelpOnline"), product + QStringLiteral(" &Online")), &QAction::triggered,
            this, &ConsoleWindow::online);
    connect(actions_.add(help, QStringLiteral("mnuHelpAboutMe"), QStringLiteral("&About...")), &QAction::triggered, this,
            [this] { about(false); });
    actions_.add(help, QStringLiteral("mnuHelpSeperator2"), QStringLiteral("-"));
    connect(actions_.add(help, QStringLiteral("mnuHelpAbout"), QStringLiteral("About &") + product + QStringLiteral("...")),
            &QAction::triggered, this, [this] { about(true); });
    // Comes last, since the commands it looks up must have been added. No server is connected yet.
    setServerCommandsEnabled(false);
}

void ConsoleWindow::start(bool trayWanted)
{
    log_.addLocal(5, QStringLiteral(" Application started"));
    // Done before any show, so that the window first appears at its stored place.
    loadPlacement();
    if (trayWanted && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<TrayIcon>(*this);
    } else {
        // Without a notification area the window is the only way in: it
        // cannot be hidden, since nothing could show it again.
        log_.addLocal(4, QStringLiteral(" No notification area is available: the console stays in its window"));
        action(QStringLiteral("mnuWindowHideConsole"))->setEnabled(false);
        show();
    }
    log_.addLocal(5, QStringLiteral(" Connecting to ") + ui::productName());
    // Set before connecting, so that a timeout of this attempt counts as the startup failure.
    startupConnect_ = true;
    // buildMenus made the same call before there was a tray icon; this one reaches the icon as
    // well.
    setServerCommandsEnabled(false);
    link_->connectToRouter();
    reconnect_.start();
}

void ConsoleWindow::setServerCommandsEnabled(bool enabled)
{
    for (const char* name : kServerCommands)
        action(QString::fromLatin1(name))->setEnabled(enabled);
    if (tray_)
        tray_->setServerCommandsEnabled(enabled);
}

void ConsoleWindow::onConnected()
{
    // Once a connection has been made, a later timeout is no startup failure and stays out of the
    // log.
    startupConnect_ = false;
    if (tray_)
        tray_->setConnected(true);
    setServerCommandsEnabled(true);
    log_.addLocal(5, QStringLiteral(" Connection to ") + ui::productName() + QStringLiteral(" established "));
}

void ConsoleWindow::onDisconnected(bool byPeer)
{
    // In that case the commands are disabled later, by the reconnect timer or by sendControlLine,
    // whichever first finds the link Closed.
    if (!byPeer)
        return; // a socket failure leaves the menus as they were until the next connect
    log_.addLocal(5, QStringLiteral(" Connection to ") + ui::productName()
                         + QStringLiteral(" has been closed by the remotehost"));
    setServerCommandsEnabled(false);
    if (tray_)
        tray_->setConnected(false);
}

void ConsoleWindow::onLine(const QString& line)
{
    if (line.isEmpty())
        return;
    const QStringList fields = line.split(QLatin1Char(':'));
    // An ordinary log line starts with its time, so its first field is something like "2007-08-05
    // 14" and never matches. Lines that do match are kept out of the log, whether or not their
    // second field is known here.
    if (fields[0].toUpper() == QStringLiteral("CONTROL")) {
        // Queued, because this runs inside the link's lineReceived signal and exitConsole closes
        // that link. The exit waits until the signal has returned to the event loop.
        if (fields.size() > 1 && fields[1].toUpper() == QStringLiteral("QUIT"))
            QMetaObject::invokeMethod(this, &ConsoleWindow::exitConsole, Qt::QueuedConnection);
        return;
    }
    log_.add(line);
    // In a locked log the selection stays where it was, so the preview keeps its text while new
    // lines arrive.
    if (preview_->isVisible() && !log_.isLocked())
        updatePreview();
}

void ConsoleWindow::sendControlLine(const QString& line, ui::ControlLinkClient::SendDone done)
{
    // Brings the menus into line with a link found closed. The line is still handed to sendLine,
    // and it is the result passed to done that decides what the user is told.
    if (link_->state() == ui::ControlLinkClient::State::Closed)
        setServerCommandsEnabled(false);
    link_->sendLine(line, std::move(done));
}

void ConsoleWindow::handleNotRunning()
{
    boxes_.show(this, ui::BoxIcon::Critical, ui::unableToIssueTitle(QStringLiteral("Console")),
                ui::notRunningText(true));
}

void ConsoleWindow::sendCommand(const QString& line)
{
    // The result may arrive after the window is gone; the guarded pointer is then null and no box
    // is opened.
    QPointer<ConsoleWindow> self(this);
    sendControlLine(line, [self](bool sent) {
        if (self && !sent)
            self->handleNotRunning();
    });
}

// Writes an event by one of two routes: over the link when connected, otherwise straight into the
// database's event log. On the link the fields are parted by "|", as in "CONTROL:LOG:2007-08-05
// 14:05:09|4|Console:|text".
void ConsoleWindow::SendLogEntry(const QString& dateTime, int messageType, const QString& source,
                                 const QString& message)
{
    if (isConnected()) {
        sendControlLine(QStringLiteral("CONTROL:LOG:") + ui::logFieldSafe(dateTime) + QLatin1Char('|')
                            + QString::number(messageType) + QLatin1Char('|') + ui::logFieldSafe(source)
                            + QStringLiteral(":|") + ui::logFieldSafe(message),
                        {});
        return;
    }
    // The colon after the source belongs to the line format of the link, so the database gets the
    // source without colons.
    QString plainSource = source;
    plainSource.remove(QLatin1Char(':'));
    // The handler is built inside the try, so a failure to open it ends as a warning too, like a
    // failed write, and does not reach the caller.
    try {
        DataHandler data;
        if (!data.WriteEventLog(ConsoleLog::now(), QString::number(messageType), plainSource, message))
            qWarning("The Console could not write an event to the database's event log.");
    } catch (const std::exception& failure) {
        qWarning("The Console could not write an event to the database's event log: %s", failure.what());
    }
}

void ConsoleWindow::disableShutdownCommand() { action(QStringLiteral("mnuFileShutdown"))->setEnabled(false); }

void ConsoleWindow::checkDbConnection() { sendCommand(QStringLiteral("CONTROL:QueryDB")); }

void ConsoleWindow::queryServices() { sendCommand(QStringLiteral("CONTROL:QueryServices")); }

void ConsoleWindow::restartRouter()
{
    if (boxes_.show(this, ui::BoxIcon::Question, QStringLiteral("Please confirm..."),
                    QStringLiteral("Are you sure you want to restart the ") + ui::routerName() + QLatin1Char('?'),
                    ui::BoxButtons::OkCancel)
        == ui::BoxAnswer::Ok)
        sendCommand(QStringLiteral("CONTROL:Restart"));
}

void ConsoleWindow::fileShutdown()
{
    ui::ShutdownDialog dialog(*this, boxes_, this);
    dialog.exec();
}

void ConsoleWindow::openManager()
{
    if (launcher_.startProgram(ui::managerProgram()) == ui::LaunchResult::NotFound)
        boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("Cannot start application: Manager.exe"),
                    QStringLiteral("The system cannot find the file specified. Please re-install ") + ui::productName()
                        + QStringLiteral(" Manager"));
}

void ConsoleWindow::sendMessage()
{
    setLogActive(false);
    ui::DialogRegistry& dialogs = ui::DialogRegistry::instance();
    // frmSendMessage is chosen only when it is registered and frmSendMessageU is not. With both
    // registered, or neither, the id is frmSendMessageU.
    const QString id = dialogs.isRegistered(QStringLiteral("frmSendMessageU"))
            || !dialogs.isRegistered(QStringLiteral("frmSendMessage"))
        ? QStringLiteral("frmSendMessageU")
        : QStringLiteral("frmSendMessage");
    dialogs.open(id, this, {{QStringLiteral("bIsConnected"), isConnected()}, {QStringLiteral("bConsoleColours"), true}});
    setLogActive(true);
}

void ConsoleWindow::checkForUpdates()
{
    setLogActive(false);
    auto* checker = new router::UpdateCheck;
    ui::UpdateCheckWindow window(true, checker, [checker] { checker->CheckForUpdates(true, false, true); }, this);
    window.exec();
    setLogActive(true);
}

void ConsoleWindow::online()
{
    auto* checker = new router::UpdateCheck(this);
    checker->CheckForUpdates(false, true, true);
    ui::OpenURL(launcher_, boxes_, this);
}

void ConsoleWindow::about(bool full)
{
    setLogActive(false);
    ui::AboutBox box(full ? ui::AboutBox::Kind::Full : ui::AboutBox::Kind::Short, launcher_, boxes_, this);
    box.exec();
    setLogActive(true);
}

// Colours come from two places, and both must change: the style sheet colours lines without a
// colour of their own, while log_ recolours the items of levels 0 to 4, whose own foreground
// overrides the sheet.
void ConsoleWindow::setLogActive(bool active)
{
    list_->setStyleSheet(active ? kLogStyle : kGreyLog);
    log_.setActive(active);
    preview_->setStyleSheet(active ? kPreviewStyle : kGreyPreview);
}

void ConsoleWindow::toggleLock()
{
    QAction* lock = action(QStringLiteral("mnuEditLockLogItem"));
    // setChecked emits toggled but not triggered, so the menu's handler does not run again. The
    // mark is changed first and then copied to the log, which keeps the two in step.
    lock->setChecked(!lock->isChecked());
    log_.setLocked(lock->isChecked());
}

void ConsoleWindow::togglePreview()
{
    QAction* item = action(QStringLiteral("mnuViewPreviewPane"));
    // The mark still shows the old state here: unchecked means the pane is hidden and is now to be
    // shown.
    const bool show = !item->isChecked();
    preview_->setVisible(show);
    // The pane is not kept up to date while hidden, so it is filled as it appears.
    if (show)
        updatePreview();
    item->setChecked(show);
    // The margins round the panes are black only while the list stands alone.
    centralWidget()->setStyleSheet(show ? QString() : QStringLiteral("background: black;"));
}

// Shows the raw line, with the level as a digit, and empties the pane when no line is selected.
void ConsoleWindow::updatePreview() { preview_->setPlainText(log_.selectedText()); }

QString ConsoleWindow::linkStatusText() const { return linkStatus_->text(); }

void ConsoleWindow::copySelected() { QApplication::clipboard()->setText(log_.selectedText()); }

void ConsoleWindow::clearLog()
{
    log_.clearByUser();
    // clearByUser has unlocked the log but knows nothing of the menu. toggleLock would not do
    // here: on an unlocked log it would set the lock.
    action(QStringLiteral("mnuEditLockLogItem"))->setChecked(false);
}

// Without force this is a toggle: a hidden window is shown, a minimised one restored and an open
// one hidden. With force the window is brought to the front whatever its state, and never hidden.
void ConsoleWindow::showConsole(bool force)
{
    if (!isVisible()) {
        showNormal();
    } else if (!force) {
        // Qt counts a minimised window as visible, so it reaches this branch and has to be told
        // apart from an open one.
        if (isMinimized())
            showNormal();
        else
            hide();
        return;
    }
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void ConsoleWindow::layoutPanes()
{
    // The smallest useful window: 4770 by 990 twips.
    const QSize least(ui::toPixels(4770), ui::toPixels(990));
    // The resize leads back here through resizeEvent, and the test ends that, as both sides then
    // reach the minimum. Each side is raised on its own: a window wide enough but too low grows
    // only in height.
    if (!isMinimized() && (width() < least.width() || height() < least.height()))
        resize(qMax(width(), least.width()), qMax(height(), least.height()));
}

void ConsoleWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutPanes();
}

bool ConsoleWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Insert) {
            toggleLock();
            // Returning true keeps the key from the list, which would otherwise handle it as well.
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            toggleLock();
            togglePreview();
            return true;
        }
        // With the preview shown, the list must move its selection before the pane is filled, so
        // the key is delivered to it from here. Other keys, and these four while the pane is
        // hidden, take the normal way.
        if (preview_->isVisible()
            && (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down)) {
            // sendEvent passes through event filters, so with this one still installed the key
            // would come back here without end.
            list_->removeEventFilter(this);
            QApplication::sendEvent(list_, event);
            list_->installEventFilter(this);
            updatePreview();
            // The list has had the key already; passing it on would move the selection twice.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void ConsoleWindow::loadPlacement()
{
    const ui::PlacementStore store(kApplication);
    bool ok = true;
    bool all = true;
    int left = store.read(QStringLiteral("WindowLeft"), 0, &ok);
    // Gathers the outcome of the four position and size reads; one that is not ok makes the whole
    // placement count as incomplete. The window state read below is left out of it.
    all &= ok;
    int top = store.read(QStringLiteral("WindowTop"), 0, &ok);
    all &= ok;
    const int height = store.read(QStringLiteral("WindowHeight"), kFirstHeight, &ok);
    all &= ok;
    const int width = store.read(QStringLiteral("WindowWidth"), kFirstWidth, &ok);
    all &= ok;
    const int state = store.read(QStringLiteral("WindowState"), 0, &ok);
    // A complete placement keeps negative positions, which are valid on a monitor left of or above
    // the primary one: -300 stays -300. In an incomplete one they are raised to 0.
    if (!all) {
        left = qMax(0, left);
        top = qMax(0, top);
    }
    move(ui::toPixels(left), ui::toPixels(top));
    // Never narrower than its menu bar, whatever the stored width, and never
    // larger than the screen.
    QSize size(qMax(ui::toPixels(width), menuBar()->sizeHint().width()), ui::toPixels(height));
    // primaryScreen is null when there is no screen, and the size then stays unbounded.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    resize(size);
    // Qt holds back the resize event of a hidden window until it is shown, so the minimum is
    // applied here directly.
    layoutPanes();
    // 2 is what savePlacement writes for a maximised window. The state is set after the size,
    // which remains as the size to return to when the window is restored.
    if (state == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void ConsoleWindow::savePlacement()
{
    // The geometry of a minimised window is not worth keeping; the placement stored earlier stays.
    if (isMinimized())
        return;
    const ui::PlacementStore store(kApplication);
    const bool maximised = isMaximized();
    // A maximised window stores a fixed place and size instead of its full-screen geometry, so
    // that the next start has a moderate size beneath the maximised state. Otherwise x and y
    // include the window frame while width and height do not, which is what move and resize expect
    // in loadPlacement.
    store.write(QStringLiteral("WindowLeft"), maximised ? 0 : ui::toTwips(x()));
    store.write(QStringLiteral("WindowTop"), maximised ? 0 : ui::toTwips(y()));
    store.write(QStringLiteral("WindowHeight"), maximised ? 7065 : ui::toTwips(height()));
    store.write(QStringLiteral("WindowWidth"), maximised ? 9930 : ui::toTwips(width()));
    store.write(QStringLiteral("WindowState"), maximised ? 2 : 0);
}

void ConsoleWindow::exitConsole()
{
    // The menu, a QUIT line and closeEvent all lead here, so a second call must do nothing:
    // exitRequested goes out once.
    if (exiting_)
        return;
    // Set before anything else, so that a close event arriving during the exit is accepted and
    // does not hide the window.
    exiting_ = true;
    savePlacement();
    if (tray_)
        tray_->remove();
    // The timer stops before the link closes, or its next tick could find the link Closed and open
    // it again.
    reconnect_.stop();
    link_->close();
    emit exitRequested();
}

void ConsoleWindow::closeEvent(QCloseEvent* event)
{
    // Tested before tray_, which still points to the icon after exitConsole has removed it.
    if (exiting_) {
        event->accept();
        return;
    }
    savePlacement();
    if (tray_) {
        // The Console keeps running in the notification area.
        hide();
        // An ignored close event leaves the window alive, so showConsole can bring it back.
        event->ignore();
        return;
    }
    event->accept();
    // Without a tray icon nothing could show the window again, so closing it ends the Console.
    exitConsole();
}

} // namespace tessel::console
