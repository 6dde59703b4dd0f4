/*
 * Connects GSMManager's configuration request to a real window. The installed opener moves the
 * call to the GUI thread when needed, and showConfigurationWindow then reuses a visible window or
 * builds a new one. The window is not modal to the caller: the opener returns its caption while it
 * is still open, and the hooks report opening and closing.
 */
#include "modemconfig/configurationopener.h"

#include "modemconfig/configwindow.h"
#include "modemconfig/devicedialog.h"
#include "modemconfig/portmapdialog.h"
#include "modemconfig/profilefile.h"
#include "modemix/manager/gsmmanager.h"
#include "platform/com/comerror.h"

#include <QApplication>
#include <QThread>
#include <memory>
#include <utility>

namespace tessel::modemconfig {

namespace {

// What a window made here owns besides its widgets.
struct WindowServices {
    ui::QtMessageBoxes boxes;
    StoreWriter writer;
    std::unique_ptr<DiscoveryLauncher> discovery = makeDiscoveryLauncher();
};

// Runs modally until the dialog closes, so the references into the services stay valid throughout.
// Profiles are read at each opening; if they cannot be read, the dialog keeps its own defaults.
void openDeviceDialog(WindowServices& s, QWidget* parent, const QString& editPort,
                      const QMap<QString, QString>& listedNames)
{
    DeviceDialog dialog(s.boxes, verifyPinPrompt(), s.writer, listedNames, editPort, parent);
    // A changed profile file shows at the next opening.
    if (const auto profiles = readProfiles(loadProfileText(QCoreApplication::applicationDirPath())))
        dialog.setProfiles(*profiles);
    dialog.exec();
}

} // namespace

QString showConfigurationWindow(const ConfigurationHooks& hooks, bool discoveryAllowed)
{
    // A visible window is brought forward instead of opening a second one. In that case the opened
    // hook is not called and discoveryAllowed has no effect on it.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == ConfigWindow::caption()) {
            if (w->isMinimized())
                w->showNormal();
            w->raise();
            w->activateWindow();
            return ConfigWindow::caption();
        }
    }
    // The window's own handlers hold the services, so they live as long as it does.
    auto services = std::make_shared<WindowServices>();
    auto* window = new ConfigWindow({services->boxes, services->writer,
                                     [services](QWidget* parent, const QString& port, const QMap<QString, QString>& names) {
                                         openDeviceDialog(*services, parent, port, names);
                                     },
                                     [services](QWidget* parent) {
                                         PortMapDialog ports(services->boxes, QStringLiteral("/dev"), parent);
                                         ports.exec();
                                     },
                                     services->discovery.get(), discoveryAllowed});
    // Closing deletes the window and with it the handlers that share the services, which are freed
    // with the last of them.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The closed hook is copied into the handler because hooks is only a reference and the window
    // outlives this call.
    QObject::connect(window, &QDialog::finished, window, [closed = hooks.closed] {
        if (closed)
            closed();
    });
    window->show();
    window->raise();
    window->activateWindow();
    if (hooks.opened)
        hooks.opened();
    return ConfigWindow::caption();
}

void installConfigurationWindow(ConfigurationHooks hooks)
{
    modemix::GSMManager::SetConfigurationOpener([hooks](bool discoveryAllowed) {
        // The cast gives null both without an application object and with one that has no widgets,
        // such as a plain QCoreApplication.
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!app)
            throw ComError(5, QStringLiteral("GSMManager.Configure"),
                           QStringLiteral("No window system is available to show the configuration window on"));
        // A blocking queued call to the current thread would deadlock, so the GUI thread calls
        // directly.
        if (QThread::currentThread() == app->thread())
            return showConfigurationWindow(hooks, discoveryAllowed);
        QString caption;
        // An exception must not escape into the GUI thread's event loop. It is stored there and
        // thrown again below, in the thread that asked.
        std::exception_ptr failure;
        // Capturing locals by reference works because this call waits until the GUI thread has
        // finished the function.
        QMetaObject::invokeMethod(
            app,
            [&] {
                try {
                    caption = showConfigurationWindow(hooks, discoveryAllowed);
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure)
            std::rethrow_exception(failure);
        return caption;
    });
}

} // namespace tessel::modemconfig

namespace tessel::modemix {

void InstallConfigurationWindow(ConfigurationWindowHooks hooks)
{
    modemconfig::installConfigurationWindow(std::move(hooks));
}

} // namespace tessel::modemix
