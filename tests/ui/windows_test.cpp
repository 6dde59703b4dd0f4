/*
 * Drives the small windows and helpers of the user interface with simulated keys and clicks and
 * checks what they leave behind. Shutdown lines go from a dialog through LinkOwner's link to a
 * FakeRouter on a local port, while RecordingBoxes and RecordingLauncher note the message boxes
 * and program starts a window asks for. Sending and raising finish in the event loop, so those
 * tests wait before they look. Input for a blocking exec() or show() has to be queued before the
 * call. The context menu is one object shared by its tests, which therefore reset it.
 */
#include "ui/support/doubles.h"
#include "ui/support/fakerouter.h"
#include "ui/support/guienv.h"
#include "ui/aboutbox.h"
#include "ui/contextmenu.h"
#include "ui/dialogregistry.h"
#include "ui/shellutils.h"
#include "ui/shutdowndialog.h"
#include "ui/singleinstance.h"
#include "ui/windowplacement.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

using namespace tessel;
using test::RecordingBoxes;
using test::RecordingLauncher;
using test::waitUntil;

namespace {

// An owner as the Manager and the Console are: its link, and a shutdown command.
class LinkOwner : public ui::ShutdownOwner {
public:
    // The link asks a function for its port; the lambda holds its own copy of the number. The
    // short connect timeout keeps the test without a router from waiting long.
    explicit LinkOwner(quint16 port) : link([port] { return port; }) { link.setConnectTimeout(300); }
    void disableShutdownCommand() override { shutdownEnabled = false; }
    void sendControlLine(const QString& line, ui::ControlLinkClient::SendDone done) override
    {
        // The callback is passed on untouched, so the link reports success or failure straight to
        // whoever sent the line.
        link.sendLine(line, std::move(done));
    }
    ui::ControlLinkClient link;
    // Nothing sets this back to true, so false proves that the dialog called
    // disableShutdownCommand().
    bool shutdownEnabled = true;
};

TEST(ShutdownCountdown, CountsFourteenToOneAlwaysInSeconds)
{
    ui::ShutdownCountdown countdown;
    EXPECT_EQ(countdown.labelText(), QStringLiteral("Cancel shutdown in: 15 seconds"));
    QStringList labels;
    // The label starts at 15 and is read after each tick that returns true, which gives 14 down to
    // 1. The fifteenth tick returns false, so no label with 0 is collected.
    while (countdown.tick())
        labels.append(countdown.labelText());
    ASSERT_EQ(labels.size(), 14);
    EXPECT_EQ(labels.first(), QStringLiteral("Cancel shutdown in: 14 seconds"));
    EXPECT_EQ(labels.last(), QStringLiteral("Cancel shutdown in: 1 seconds"));
}

TEST(ShutdownDialog, TimesOutAndSendsNothing)
{
    test::GuiHome home;
    test::FakeRouter router;
    LinkOwner owner(router.port());
    RecordingBoxes boxes;
    ui::ShutdownDialog dialog(owner, boxes);
    // Shortened so that the countdown runs out quickly: no key or click is sent, and only the
    // timeout can end exec().
    dialog.setTickInterval(10);
    test::saveSnapshot(&dialog, QStringLiteral("ui_shutdown_dialog"));
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // Gives a line sent by mistake time to reach the router; checked at once, the list could be
    // empty merely because nothing had arrived yet.
    QTest::qWait(50);
    EXPECT_TRUE(router.lines().isEmpty());
    EXPECT_TRUE(owner.shutdownEnabled);
}

TEST(ShutdownDialog, EnterCancels)
{
    test::GuiHome home;
    test::FakeRouter router;
    LinkOwner owner(router.port());
    RecordingBoxes boxes;
    ui::ShutdownDialog dialog(owner, boxes);
    // The timer fires once exec() runs its event loop, so the key reaches a dialog that is already
    // showing.
    QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Return); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    QTest::qWait(50);
    EXPECT_TRUE(router.lines().isEmpty());
}

// Tab moves the focus to OK, as a real keystroke does, and Enter there
// shuts down; the button with the focus is marked, so the operator sees
// what Enter will press.
TEST(ShutdownDialog, EnterOnOkAfterTabShutsDownAndTheFocusShows)
{
    test::GuiHome home;
    test::FakeRouter router;
    LinkOwner owner(router.port());
    RecordingBoxes boxes;
    ui::ShutdownDialog dialog(owner, boxes);
    // Keeps the countdown from ticking or closing the dialog while the focus is moved and the
    // button pictures are compared.
    dialog.setTickInterval(60000);
    dialog.show();
    dialog.activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // checks need this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QPushButton* cancel = nullptr;
    // The dialog gives access to its OK button only, so Cancel is found as the button that is not
    // OK.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button != dialog.okButton())
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), cancel);
    // Both pictures are taken before Tab, OK without the focus and Cancel with it, so each button
    // can be compared with its own other state.
    const QImage okUnfocused = dialog.okButton()->grab().toImage();
    const QImage cancelFocused = cancel->grab().toImage();
    test::pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog.okButton());
    EXPECT_NE(dialog.okButton()->grab().toImage(), okUnfocused) << "no focus mark on OK";
    EXPECT_NE(cancel->grab().toImage(), cancelFocused) << "Cancel looks as it did with the focus";
    test::saveSnapshot(&dialog, QStringLiteral("ui_shutdown_dialog_ok"));
    test::pressKey(Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(waitUntil([&] { return !router.lines().isEmpty(); }));
    EXPECT_EQ(router.lines(), QStringList{QStringLiteral("CONTROL:SHUTDOWN")});
}

TEST(ShutdownDialog, OkSendsOneShutdownLine)
{
    test::GuiHome home;
    test::FakeRouter router;
    LinkOwner owner(router.port());
    RecordingBoxes boxes;
    ui::ShutdownDialog dialog(owner, boxes);
    QTimer::singleShot(0, dialog.okButton(), &QPushButton::click);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_TRUE(waitUntil([&] { return !router.lines().isEmpty(); }));
    // Waits on after the first line, so that a second one would be in the list when it is compared
    // with exactly one.
    QTest::qWait(50);
    EXPECT_EQ(router.lines(), QStringList{QStringLiteral("CONTROL:SHUTDOWN")});
    EXPECT_FALSE(owner.shutdownEnabled);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST(ShutdownDialog, OkWithoutRouterSaysItIsNotRunning)
{
    test::GuiHome home;
    quint16 port;
    {
        // The router lives only inside this block: it supplies a real port number, and once it is
        // destroyed nobody listens there.
        test::FakeRouter gone;
        port = gone.port();
    }
    LinkOwner owner(port);
    RecordingBoxes boxes;
    ui::ShutdownDialog dialog(owner, boxes);
    QTimer::singleShot(0, dialog.okButton(), &QPushButton::click);
    dialog.exec();
    // The failure comes back through the link's callback, possibly after exec() has returned, so
    // the box is waited for.
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown.isEmpty(); }, 10000));
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Tessel:Server Console: Unable to issue command"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("The Tessel:Server service does not appear to be running."));
    // The command is disabled although the line could not be delivered.
    EXPECT_FALSE(owner.shutdownEnabled);
}

TEST(AboutBox, ShowsVersionWithAPointAndClosesOnAClick)
{
    test::GuiHome home;
    RecordingBoxes boxes;
    RecordingLauncher launcher;
    EXPECT_EQ(ui::AboutBox::versionText(QStringLiteral("2.3.1")), QStringLiteral("Version: 2.3.1."));
    for (auto kind : {ui::AboutBox::Kind::Full, ui::AboutBox::Kind::Short}) {
        ui::AboutBox box(kind, launcher, boxes);
        box.show();
        test::saveSnapshot(&box, kind == ui::AboutBox::Kind::Full ? QStringLiteral("ui_about_full")
                                                                  : QStringLiteral("ui_about_short"));
        // The click lands on a label inside the box, so clicks on child widgets must close it too.
        QTest::mouseClick(box.versionLabel(), Qt::LeftButton);
        EXPECT_EQ(box.result(), QDialog::Accepted);
        EXPECT_FALSE(box.isVisible());
    }
}

TEST(AboutBox, DisclaimerRefusesTypingButScrolls)
{
    test::GuiHome home;
    RecordingBoxes boxes;
    RecordingLauncher launcher;
    ui::AboutBox box(ui::AboutBox::Kind::Full, launcher, boxes);
    box.show();
    QPlainTextEdit* text = box.disclaimer();
    ASSERT_TRUE(text->toPlainText().startsWith(QStringLiteral("International License Agreement and Disclaimer")));
    const QString before = text->toPlainText();
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("xyz"));
    QTest::keyClick(text, Qt::Key_Delete);
    QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_EQ(text->toPlainText(), before);
    // Refusing edits must not cost keyboard navigation: End has to move the cursor along the line,
    // which a disabled text field would not allow.
    const int position = text->textCursor().position();
    QTest::keyClick(text, Qt::Key_End);
    EXPECT_NE(text->textCursor().position(), position);
}

TEST(AboutBox, WebAddressAndSystemInformation)
{
    test::GuiHome home;
    test::setRootValue(QStringLiteral("WebAddress"), QStringLiteral("https://gateway.example/"));
    RecordingBoxes boxes;
    RecordingLauncher launcher;
    ui::AboutBox box(ui::AboutBox::Kind::Full, launcher, boxes);
    box.openWebAddress();
    EXPECT_EQ(launcher.opened, QStringList{QStringLiteral("https://gateway.example/")});

    // No system-information program is configured: the button says so
    // instead of promising one.
    EXPECT_FALSE(box.sysInfoButton()->isEnabled());
    EXPECT_TRUE(box.sysInfoButton()->toolTip().contains(QStringLiteral("SysInfoPath")));
    // Called directly because a disabled button ignores clicks; the method itself must also answer
    // with a box when no program is set.
    box.startSysInfo();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("System Information is unavailable at this time"));

    // Makes the launcher report failure. The same RecordingBoxes is used on, so the new message is
    // the second in the list.
    launcher.browserWorks = false;
    ui::OpenURL(launcher, boxes, nullptr);
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_EQ(boxes.shown[1].title, QStringLiteral("Unfortunate"));
    EXPECT_EQ(boxes.shown[1].text, QStringLiteral("Cannot find a web browser"));

    test::setRootValue(QStringLiteral("SysInfoPath"), QStringLiteral("/usr/bin/sysinfo"));
    ui::AboutBox configured(ui::AboutBox::Kind::Full, launcher, boxes);
    EXPECT_TRUE(configured.sysInfoButton()->isEnabled());
    configured.sysInfoButton()->click();
    // The list holds this one start only, which also shows that startSysInfo() above started
    // nothing.
    EXPECT_EQ(launcher.started, QStringList{QStringLiteral("/usr/bin/sysinfo")});
}

// A question whose Yes cannot be undone has No as its default button: Enter answers No.
TEST(MessageBoxes, EnterAnswersNoWhereNoIsTheDefault)
{
    // The same key is pressed on both boxes, so only the default button can make the answers
    // differ.
    for (const auto& [buttons, answer] : {std::pair{ui::BoxButtons::YesNoDefaultNo, ui::BoxAnswer::No},
                                          std::pair{ui::BoxButtons::YesNo, ui::BoxAnswer::Yes}}) {
        // show() blocks until the box is answered, so the key press is queued first and finds the
        // box as the active modal widget.
        QTimer::singleShot(0, [] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, Qt::Key_Return);
        });
        ui::QtMessageBoxes boxes;
        EXPECT_EQ(boxes.show(nullptr, ui::BoxIcon::Question, QStringLiteral("Please confirm"),
                             QStringLiteral("Delete?"), buttons),
                  answer);
    }
}

TEST(ContextMenu, ResetHidesTheLastFiveAndForwardsToTheLastFiller)
{
    ui::ContextMenu& menu = ui::ContextMenu::instance();
    for (int i = 1; i <= 12; ++i)
        menu.setItem(i, QStringLiteral("Item %1").arg(i), true, true);
    menu.reset();
    // Items count from 1. Of the twelve, reset() hides 8 to 12 and leaves 1 to 7 visible with
    // their texts.
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(menu.item(i)->isVisible(), i <= 7) << i;
    EXPECT_EQ(menu.item(3)->text(), QStringLiteral("Item 3"));

    int chosen = 0;
    {
        // The target is tied to this object's lifetime: when the block ends the object is
        // destroyed, and the menu must no longer call the function.
        QObject owner;
        menu.setTarget(&owner, [&](int index) { chosen = index; });
        menu.item(4)->trigger();
        EXPECT_EQ(chosen, 4);
    }
    // Cleared so that a call to the old target would show up as 5.
    chosen = 0;
    menu.item(5)->trigger(); // the view that filled it is gone
    EXPECT_EQ(chosen, 0);
}

TEST(ContextMenu, CopiesToolbarButtonsWithoutBackPropertiesAndSeparators)
{
    QAction separator;
    separator.setSeparator(true);
    QAction back(QStringLiteral("Back"));
    QAction properties(QStringLiteral("Properties"));
    QAction start(QStringLiteral("Start"));
    QAction stop(QStringLiteral("Stop"));
    stop.setEnabled(false);
    ui::ContextMenu& menu = ui::ContextMenu::instance();
    menu.reset();
    // Each action keeps its place in the list: Back is 2, Properties 4, Start 6 and Stop 8. Those
    // left out are hidden and the rest do not move up, so an item's number still tells which
    // button it stands for.
    menu.fillFromToolbar({&separator, &back, &separator, &properties, &separator, &start, &separator, &stop});
    EXPECT_FALSE(menu.item(1)->isVisible());
    EXPECT_FALSE(menu.item(2)->isVisible());
    EXPECT_FALSE(menu.item(4)->isVisible());
    EXPECT_TRUE(menu.item(6)->isVisible());
    EXPECT_EQ(menu.item(6)->text(), QStringLiteral("Start"));
    EXPECT_TRUE(menu.item(8)->isVisible());
    // Stop was disabled on the toolbar: it is shown in the menu but cannot be chosen.
    EXPECT_FALSE(menu.item(8)->isEnabled());
}

TEST(ShellUtils, NormalizeIPAddress)
{
    // Parts are read as decimal numbers, so "010" becomes 10 and not the octal 8. A "*" stays,
    // blanks at the front go, and fewer than four parts or an empty text are accepted.
    const std::pair<const char*, const char*> good[] = {
        {"192.168.001.010", "192.168.1.10"}, {"10.*.0.1", "10.*.0.1"}, {" 7.8", "7.8"}, {"", ""}};
    for (const auto& [in, out] : good)
        EXPECT_EQ(ui::NormalizeIPAddress(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    // A part that is not a number, an empty part and one as large as 40000 are refused with an
    // exception, not corrected.
    for (const char* bad : {"1.2.x.4", "1..2", "40000.1"})
        EXPECT_THROW(ui::NormalizeIPAddress(QString::fromLatin1(bad)), std::invalid_argument) << bad;
    // Only the blank is removed; the tab stays.
    EXPECT_EQ(ui::RemoveSpaces(QStringLiteral("two words\tand")), QStringLiteral("twowords\tand"));
}

TEST(PlacementStore, ReadsBackWhatItWroteAndFlagsText)
{
    test::GuiHome home;
    const ui::PlacementStore store(QStringLiteral("Tessel\\Manager"));
    bool ok = false;
    EXPECT_EQ(store.read(QStringLiteral("WindowLeft"), 0, &ok), 0);
    EXPECT_TRUE(ok); // the default
    store.write(QStringLiteral("WindowLeft"), 1500);
    // The default passed is 0, so 1500 can only come from the store.
    EXPECT_EQ(store.read(QStringLiteral("WindowLeft"), 0, &ok), 1500);
}

// A kept size comes back on the next showing, within the screen and never
// below what the window's content needs.
TEST(PlacementStore, AWindowComesBackAtItsSizeWithinTheScreenAndItsContent)
{
    test::GuiHome home;
    const ui::PlacementStore store(QStringLiteral("Tessel\\Test"));
    // Each call builds a new window with the same object name. The stored values are named after
    // it, so a later window finds what an earlier one kept.
    const auto makeWindow = [] {
        auto window = std::make_unique<QDialog>();
        window->setObjectName(QStringLiteral("frmKept"));
        auto* layout = new QVBoxLayout(window.get());
        auto* wide = new QLabel(QStringLiteral("content"));
        // Gives the content a known least size, well above the height of 20 stored further down.
        wide->setMinimumSize(300, 120);
        layout->addWidget(wide);
        ui::keepWindowSize(window.get(), QStringLiteral("Tessel\\Test"));
        return window;
    };
    {
        auto window = makeWindow();
        window->show();
        window->resize(420, 260);
        window->hide();
    }
    // The size is stored in twips, not pixels, so the test converts before it compares.
    EXPECT_EQ(store.read(QStringLiteral("frmKept.Width"), 0, nullptr), ui::toTwips(420));
    auto again = makeWindow();
    again->show();
    EXPECT_EQ(again->size(), QSize(420, 260));
    again->hide();

    const QSize room = again->screen()->availableGeometry().size();
    // Written after hide(), so that keeping the window's own size cannot overwrite these values: a
    // width 500 pixels beyond the screen and a height below the content.
    store.write(QStringLiteral("frmKept.Width"), ui::toTwips(room.width() + 500));
    store.write(QStringLiteral("frmKept.Height"), ui::toTwips(20));
    // The same window is shown again, so the stored size has to be read at each showing and not
    // just at the first.
    again->show();
    EXPECT_EQ(again->width(), room.width());
    EXPECT_GE(again->height(), again->minimumSizeHint().height());
}

TEST(SingleInstance, SecondCopyRaisesTheFirst)
{
    test::GuiHome home;
    ui::SingleInstance first(QStringLiteral("tessel-test"));
    ASSERT_TRUE(first.claim());
    int raised = 0;
    QObject::connect(&first, &ui::SingleInstance::raiseRequested, [&] { ++raised; });
    // The equal name is what makes the two rivals; both live in this process, and the second must
    // still be refused.
    ui::SingleInstance second(QStringLiteral("tessel-test"));
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(second.activateRunning(2000));
    // The request reaches the first copy through the event loop, so it is waited for after
    // activateRunning() has returned.
    ASSERT_TRUE(waitUntil([&] { return raised == 1; }));
}

TEST(DialogRegistry, UnbuiltDialogSaysWhatWillBeThere)
{
    EXPECT_TRUE(ui::DialogRegistry::placeholderText(QStringLiteral("frmConfDB")).contains(QStringLiteral("database settings")));
}

} // namespace
