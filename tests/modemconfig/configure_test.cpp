// Configure of the modem driver: one configuration window per process, shown
// from the manager's own thread, without discovery while the driver serves; and the
// administration side against the real driver process.
#include "common/settings/reglib.h"
#include "modemconfig/configurationopener.h"
#include "modemconfig/configureclient.h"
#include "modemix/manager/drivermarker.h"
#include "modemix/manager/gsmmanager.h"
#include "modemix/settings/modxkeys.h"
#include "platform/com/comerror.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/serverprocess.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QApplication>
#include <QCborArray>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace tessel::test {
namespace {

// Checks both ways the modem configuration window is opened: GSMManager::Configure called in this
// process, and openModemConfiguration called from the administration side, with the driver as a
// separate process where a test needs it. Windows are not handed back by either call, which return
// the caption; the tests find them through configurationWindows() among this process's top-level
// widgets. A window left open would be counted by the next test, so both fixtures delete what is
// still there in TearDown. The second fixture also ends the driver process, so that a later test
// can start from no driver running.
const QString kCaption = QStringLiteral("Configure GSM Connector");

// Matches on visibility as well as title, so a window that was closed but not yet destroyed does
// not count. The list is built anew at each call; tests ask again after a click instead of keeping
// an old list, whose pointers may be stale.
QList<QWidget*> configurationWindows()
{
    QList<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == kCaption)
            found.append(w);
    return found;
}

// Installs the window opener with two hooks that count how often a window is opened and closed.
// The opener is set through a static method and the hooks hold this fixture's address, so it must
// be taken out again before the fixture is destroyed.
class ConfigureInProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        modemconfig::installConfigurationWindow({[this] { ++opened; }, [this] { ++closed; }});
    }
    void TearDown() override
    {
        // Windows go before the opener is cleared and while the counters still exist, in case
        // destroying one reports it closed.
        for (QWidget* w : configurationWindows())
            delete w;
        modemix::GSMManager::SetConfigurationOpener({});
    }
    GuiHome home;
    int opened = 0;
    int closed = 0;
};

// The second Configure returns the same caption without another window: after two calls one window
// is found and opened is still 1. Cancel then brings closed to 1.
TEST_F(ConfigureInProcess, TwoCallsGiveOneWindowAndClosingItIsReported)
{
    modemix::GSMManager manager;
    EXPECT_EQ(manager.Configure(), kCaption);
    EXPECT_EQ(manager.Configure(), kCaption);
    ASSERT_EQ(configurationWindows().size(), 1);
    EXPECT_EQ(opened, 1);
    configurationWindows()[0]->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(configurationWindows().isEmpty());
}

// Configure is called from a second thread, yet the window must belong to the application's
// thread, because Qt widgets may be used from the GUI thread only.
TEST_F(ConfigureInProcess, AManagerOnItsOwnThreadShowsTheWindowOnTheWindowThread)
{
    QThread thread;
    modemix::GSMManager* manager = nullptr;
    QString caption;
    // Set last on the manager's thread: what it wrote before is seen here once
    // this is.
    std::atomic<bool> done{false};
    thread.start();
    // A QObject moved to the new thread serves as the address for the call: the functor is queued
    // to the event loop of the thread its context object lives in. It captures locals by
    // reference, so they must outlive the call.
    auto* worker = new QObject;
    worker->moveToThread(&thread);
    QMetaObject::invokeMethod(worker, [&] {
        manager = new modemix::GSMManager;
        caption = manager->Configure();
        delete manager;
        done = true;
    });
    // The window has to appear on this very thread, so the test waits with waitUntil and joins the
    // other thread only at the end; a blocking join here would leave this thread unable to make
    // the window.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_EQ(caption, kCaption);
    ASSERT_EQ(configurationWindows().size(), 1);
    EXPECT_EQ(configurationWindows()[0]->thread(), qApp->thread());
    // The worker belongs to the other thread and is therefore deleted there, at the latest when
    // that thread finishes. The wait is required because a QThread must not be destroyed while it
    // runs.
    worker->deleteLater();
    thread.quit();
    thread.wait();
}

// While the driver has the ports open no port may be probed: the window
// opens with device discovery switched off, and a window opened before the
// driver started keeps what it had.
TEST_F(ConfigureInProcess, WhileTheDriverServesTheWindowOpensWithoutDiscovery)
{
    struct Case {
        bool driverRuns;
        bool queryEnabled;
    };
    // With the driver marked as running the query button must be disabled, without the mark
    // enabled. Both rounds go through the same Configure, so the marker makes the difference.
    for (const Case& c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.driverRuns ? "driver runs" : "driver idle");
        modemix::GSMManager manager;
        // The mark is held only around Configure and dropped before the checks. The button state
        // seen below is thus the one decided at opening. The idle round passes 0 as the hold.
        const qint16 hold = c.driverRuns ? modemix::MarkDriver(modemix::DriverMarkerName()) : 0;
        const QString caption = manager.Configure();
        modemix::UnmarkDriver(hold);
        EXPECT_EQ(caption, kCaption);
        ASSERT_EQ(configurationWindows().size(), 1);
        auto* query = configurationWindows()[0]->findChild<QPushButton*>(QStringLiteral("cmdQueryDevices"));
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->isEnabled(), c.queryEnabled);
        if (c.driverRuns)
            saveSnapshot(configurationWindows()[0], QStringLiteral("frmConfModx_driverRunning"));
        // The window must be gone before the next round: Configure would otherwise bring the same
        // one forward, with the button state of the round before.
        configurationWindows()[0]->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
        ASSERT_TRUE(configurationWindows().isEmpty());
    }
}

TEST_F(ConfigureInProcess, WithoutAWindowSystemTheFailureIsLoggedAndTheCaptionEmpty)
{
    // Undoes what SetUp installed, leaving Configure with nothing that could show a window.
    modemix::GSMManager::SetConfigurationOpener({});
    modemix::GSMManager manager;
    QStringList logged;
    // Sender and receiver are on the same thread, so the signal is delivered directly and the list
    // is filled by the time Configure returns. Each entry reads type|source|message.
    QObject::connect(&manager, &modemix::GSMManager::EventLog,
                     [&](const QString&, qint32 type, const QString& source, const QString& message) {
                         logged.append(QStringLiteral("%1|%2|%3").arg(type).arg(source, message));
                     });
    // The failure does not reach the caller as an exception; an empty caption is the sign of it,
    // and the log carries the reason, here type 3 and error number 5.
    EXPECT_EQ(manager.Configure(), QString());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QLatin1String("3|Modx Connector: (GSM Manager Class)|GSMManager.Configure: 5. ")))
        << logged[0].toStdString();
}

// The administration side: the window opens in the Manager's own process
// (the driver serving the transport has no display); the driver program is
// started only by the tests that need it running.
class ConfigureDriverProcess : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (QWidget* w : configurationWindows())
            delete w;
        // Runs after each test, also those that started no driver. The process is found through
        // its pid path.
        rpc::endServerProcess(rpc::serverPidPath(QStringLiteral("tessel-modemix")), 2000);
    }
    GuiHome home;
    RecordingBoxes boxes;
};

TEST_F(ConfigureDriverProcess, OpensTheWindowInTheManagersOwnProcess)
{
    ASSERT_FALSE(modemconfig::modemDriverRuns());
    EXPECT_EQ(modemconfig::openModemConfiguration(boxes, nullptr), kCaption);
    EXPECT_TRUE(boxes.shown.isEmpty());
    ASSERT_EQ(configurationWindows().size(), 1);
    EXPECT_TRUE(configurationWindows()[0]->findChild<QPushButton*>(QStringLiteral("cmdQueryDevices"))->isEnabled());
    // The label explaining that discovery is off exists only in a window opened while the driver
    // serves, so its absence is checked here and its presence in the next test.
    EXPECT_EQ(configurationWindows()[0]->findChild<QLabel*>(QStringLiteral("lblQueryOff")), nullptr);
    EXPECT_FALSE(modemconfig::modemDriverRuns()) << "no driver is started for the window";
    // A second Properties brings the same window forward.
    EXPECT_EQ(modemconfig::openModemConfiguration(boxes, nullptr), kCaption);
    EXPECT_EQ(configurationWindows().size(), 1);
}

TEST_F(ConfigureDriverProcess, WhileTheDriverServesTheWindowOpensHereWithoutDiscovery)
{
    // Stored before the driver process is created, so the value is there when Init runs.
    RegLib().WriteRegValue(RegHive::LocalMachine, modemix::ModxConnectorKey(), QStringLiteral("CommsMode"),
                           RegValueType::String, QStringLiteral("1"));
    // Creating the remote object is what brings up the driver process; openModemConfiguration
    // never does so in the test above.
    auto service = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager));
    // No device is configured, so Init fails, but the driver runs.
    EXPECT_FALSE(service->call(QStringLiteral("Init"), {false}).toBool());
    ASSERT_TRUE(modemconfig::modemDriverRuns());
    EXPECT_EQ(modemconfig::openModemConfiguration(boxes, nullptr), kCaption);
    EXPECT_TRUE(boxes.shown.isEmpty());
    ASSERT_EQ(configurationWindows().size(), 1);
    QWidget* window = configurationWindows()[0];
    EXPECT_FALSE(window->findChild<QPushButton*>(QStringLiteral("cmdQueryDevices"))->isEnabled());
    auto* off = window->findChild<QLabel*>(QStringLiteral("lblQueryOff"));
    ASSERT_NE(off, nullptr);
    EXPECT_TRUE(off->isVisible());
    saveSnapshot(window, QStringLiteral("frmConfModx_inManager_driverRunning"));
}

TEST_F(ConfigureDriverProcess, AFailureToOpenIsShownInWords)
{
    // The third argument replaces the function that opens the window. This one throws, and
    // openModemConfiguration must turn the ComError into a message box and an empty caption
    // instead of passing it on.
    const QString caption = modemconfig::openModemConfiguration(boxes, nullptr, [](bool) -> QString {
        throw ComError(5, QStringLiteral("GSMManager.Configure"),
                       QStringLiteral("No window system is available to show the configuration window on"));
    });
    EXPECT_EQ(caption, QString());
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Unable to open the modem configuration"));
    EXPECT_TRUE(boxes.shown[0].text.contains(QLatin1String("No window system is available")))
        << boxes.shown[0].text.toStdString();
}

TEST_F(ConfigureDriverProcess, ADriverWithoutAWindowSystemSaysWhyInItsLog)
{
    // The driver as a service starts it: no display handed down.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    // A child process inherits the environment of its parent, so the variables are removed here
    // just for the time the driver is started. The QApplication already running in this process
    // has read them and is not affected.
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    std::unique_ptr<rpc::RemoteObject> manager;
    // An exception is held back so that the variables are put back in any case; the null pointer
    // it leaves behind fails the assertion after that.
    try {
        manager = rpc::RemoteObject::create(QString::fromLatin1(rpc::classes::GSMManager));
    } catch (...) {
    }
    qputenv("QT_QPA_PLATFORM", platform);
    // A variable that was not set stays unset instead of coming back as an empty one.
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    if (!wayland.isEmpty())
        qputenv("WAYLAND_DISPLAY", wayland);
    ASSERT_NE(manager, nullptr);
    QStringList logged;
    QObject::connect(manager.get(), &rpc::RemoteObject::eventRaised, [&](const QString& name, QCborArray& args) {
        // The event's arguments have the order of the manager's EventLog signal: type at index 1,
        // message at index 3. The source at index 2 is left out of the entry.
        if (name == QLatin1String("EventLog"))
            logged.append(QStringLiteral("%1|%2").arg(args.at(1).toInteger()).arg(args.at(3).toString()));
    });
    EXPECT_EQ(manager->call(QStringLiteral("Configure")).toString(), QString());
    // The event comes from another process and may arrive after the call has returned, so the test
    // waits for it, unlike the in-process test, which can look at once.
    ASSERT_TRUE(waitUntil([&] { return !logged.isEmpty(); }, 5000));
    EXPECT_TRUE(logged[0].startsWith(QLatin1String("3|GSMManager.Configure: 5. No window system"))) << logged[0].toStdString();
}

} // namespace
} // namespace tessel::test
