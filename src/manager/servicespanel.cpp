/*
 * Shows the services in a list and lets the user start, stop and configure them over the shell's
 * control link. A timer sends one status query per tick; setStatus writes an answer into its row,
 * and a failed send puts the row back to Unknown. The list itself holds the state: the button
 * rules read the Status column and the start mode toggle reads the Startup column. Toolbar,
 * context menu and Backspace meet in buttonClicked, which works on the selected row.
 */
#include "manager/servicespanel.h"

#include "manager/images.h"
#include "ui/contextmenu.h"
#include "ui/messageboxes.h"
#include "ui/namedactions.h"
#include "ui/settingsread.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::manager {

namespace {

// startStopFor compares against this same word, so the two must stay equal for Start and Stop to
// be enabled on an unknown row.
const QString kUnknown = QStringLiteral("Unknown");

// Captions go to the even indexes only. Index 6, for example, takes plain[2], "Start", and sits at
// buttons[5], because button indexes count from 1 and the list from 0.
QList<QAction*> addButtons(QToolBar* toolbar, const std::function<void(int)>& clicked)
{
    const QList<QAction*> buttons = ui::addIndexedButtons(toolbar, 10, clicked);
    const struct {
        const char* caption;
        const char* tip;
        Image image;
    } plain[] = {{"Back", "Navigate to parent object", Image::Back},
                 {"Properties", "Properties of the selected service", Image::Properties},
                 {"Start", "Start selected service", Image::Running},
                 {"Stop", "Stop selected service", Image::Stopped},
                 {"Start Mode", "Toggle the startup mode of the selected service", Image::Enabled}};
    for (int index = 2; index <= 10; index += 2) {
        const auto& entry = plain[index / 2 - 1];
        QAction* button = buttons[index - 1];
        button->setText(QString::fromLatin1(entry.caption));
        button->setToolTip(QString::fromLatin1(entry.tip));
        button->setIcon(managerIcon(entry.image));
    }
    return buttons;
}

} // namespace

// Measures a throwaway toolbar with the same buttons, so the width is known before a panel exists.
// The empty handler is fine because no button is triggered here.
int ServicesPanel::toolbarWidth()
{
    QToolBar toolbar;
    addButtons(&toolbar, {});
    return toolbar.sizeHint().width();
}

ServicesPanel::ServicesPanel(ManagerShell& shell, QWidget* parent)
    : ShellView(QStringLiteral("frmServices"), shell, parent)
{
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("Toolbar1"));
    buttons_ = addButtons(toolbar_, [this](int index) { buttonClicked(index); });

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("lstServices"));
    list_->setHeaderLabels({QStringLiteral("Service Name"), QStringLiteral("Status"), QStringLiteral("Startup")});
    list_->header()->setSectionResizeMode(QHeaderView::Stretch);
    for (int row = 1; row <= kServiceCount; ++row) {
        auto* item = new QTreeWidgetItem(list_, {serviceName(row), kUnknown, QStringLiteral("Manual")});
        item->setIcon(0, managerIcon(Image::Service));
    }
    // Selected before the signals are connected, and the rows must exist before refreshStartModes
    // and updateButtons read them below.
    list_->setCurrentItem(list_->topLevelItem(0));
    // itemClicked comes from the mouse, not from setCurrentItem, so selectServiceRow can move the
    // selection without running rowClicked.
    connect(list_, &QTreeWidget::itemClicked, this, [this] { rowClicked(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { showProperties(); });

    layOutToolbarAndList(toolbar_, list_);

    refreshStartModes();
    updateButtons();
    // With three services in rotation, each one is asked about every 1.5 seconds.
    requery_.setInterval(500);
    connect(&requery_, &QTimer::timeout, this, &ServicesPanel::tick);
    requery_.start();
}

QAction* ServicesPanel::button(int index) const
{
    return index >= 1 && index <= buttons_.size() ? buttons_[index - 1] : nullptr;
}

// Neither getter checks its row: it must be 1 to kServiceCount, or topLevelItem returns null.
QString ServicesPanel::status(int row) const { return list_->topLevelItem(row - 1)->text(1); }
QString ServicesPanel::startMode(int row) const { return list_->topLevelItem(row - 1)->text(2); }

// Falls back to row 1 when no item is current, so callers can index with the result without a
// check.
int ServicesPanel::selectedRow() const
{
    const int index = list_->indexOfTopLevelItem(list_->currentItem());
    return index < 0 ? 1 : index + 1;
}

void ServicesPanel::takeFocus() { list_->setFocus(); }

void ServicesPanel::selectServiceRow(int row)
{
    if (row >= 1 && row <= kServiceCount)
        list_->setCurrentItem(list_->topLevelItem(row - 1));
    updateButtons();
}

// Rows out of range are dropped, including the 0 that parseStatusReply gives for a line that is
// not a status reply.
void ServicesPanel::setStatus(int row, bool running)
{
    if (row < 1 || row > kServiceCount)
        return;
    list_->topLevelItem(row - 1)->setText(1, running ? QStringLiteral("Running") : QStringLiteral("Stopped"));
    showStateIcon(list_->topLevelItem(row - 1), 1);
    updateButtons();
}

// Reads the stored modes again instead of keeping a copy, so the column follows what
// toggleStartMode has just written.
void ServicesPanel::refreshStartModes()
{
    for (int row = 1; row <= kServiceCount; ++row) {
        QTreeWidgetItem* item = list_->topLevelItem(row - 1);
        item->setText(2, startModeText(ui::readRootText(QStringLiteral("AutoStart"), QStringLiteral("1"), serviceKey(row))));
        showStateIcon(item, 2);
    }
}

// Properties is enabled for row 3 alone, the same condition showProperties checks. Start and Stop
// follow the row's status text, so this must run after a change of selection or status.
void ServicesPanel::updateButtons()
{
    const int row = selectedRow();
    button(4)->setEnabled(row == 3);
    const StartStopState state = startStopFor(status(row));
    if (state.known) {
        button(6)->setEnabled(state.start);
        button(8)->setEnabled(state.stop);
    }
}

void ServicesPanel::tick()
{
    // The polling ends at the first tick that finds another view on show.
    if (shell().currentViewId() != viewId()) {
        requery_.stop();
        return;
    }
    const int row = rotation_.next();
    // The answer may come after the panel is gone, so the callback holds a guarded pointer. It
    // also keeps its own copy of row, since the rotation has moved on by then.
    QPointer<ServicesPanel> self(this);
    shell().sendControlLine(queryLine(row), [self, row](bool sent) {
        if (!self || sent)
            return;
        // No link: the row's state is unknown until the Router answers again.
        self->list_->topLevelItem(row - 1)->setText(1, kUnknown);
        showStateIcon(self->list_->topLevelItem(row - 1), 1);
        self->updateButtons();
    });
    updateButtons();
}

// A successful send changes nothing in the list; the Status column waits for a later setStatus.
// Only a failed send is reported, and only if the panel still exists.
void ServicesPanel::sendCommand(const QString& line)
{
    QPointer<ServicesPanel> self(this);
    shell().sendControlLine(line, [self](bool sent) {
        if (!self || sent)
            return;
        self->shell().boxes().show(self, ui::BoxIcon::Critical, ui::unableToIssueTitle(QStringLiteral("Manager")),
                                   ui::notRunningText());
    });
}

// Decides from the displayed text, so the column must be current. It only writes the setting;
// buttonClicked refreshes the column afterwards.
void ServicesPanel::toggleStartMode(int row)
{
    const QString value = startMode(row) == QStringLiteral("Automatic") ? QStringLiteral("0") : QStringLiteral("1");
    ui::writeRootText(QStringLiteral("AutoStart"), value, serviceKey(row));
}

void ServicesPanel::showProperties()
{
    // Enter and double-click arrive here whatever the state of the Properties button, so the row
    // is checked again.
    if (selectedRow() != 3)
        return;
    shell().selectNode(QStringLiteral("N30"));
    shell().updatePanelText();
    shell().openDialog(QStringLiteral("frmConfArbiter"));
}

void ServicesPanel::buttonClicked(int index)
{
    const int row = selectedRow();
    switch (index) {
    // Back returns at once and skips the refresh below, which the other indexes reach.
    case 2:
        shell().navPrevNode();
        shell().focusNavigator();
        return;
    case 4: showProperties(); break;
    case 6: sendCommand(startLine(row)); break;
    case 8: sendCommand(stopLine(row)); break;
    case 10: toggleStartMode(row); break;
    default: break;
    }
    refreshStartModes();
}

// Row 1 maps to N28 and row 3 to N30. The click is evaluated first, then the node is marked and
// the panel text updated.
void ServicesPanel::rowClicked()
{
    static const char* keys[] = {"N28", "N29", "N30"};
    const QString key = QString::fromLatin1(keys[selectedRow() - 1]);
    shell().evalNodeClick(key);
    shell().selectNode(key);
    shell().updatePanelText();
    updateButtons();
}

void ServicesPanel::showContextMenu(bool byKey, bool)
{
    // Focus goes to the list first, so that its FocusIn handling can update the buttons before the
    // menu is filled from them.
    list_->setFocus();
    ui::ContextMenu& menu = ui::ContextMenu::instance();
    menu.setTarget(this, [this](int index) { mnuItem_Click(index); });
    menu.reset();
    menu.fillFromToolbar(buttons_);
    menu.popup(byKey ? fixedPopupPoint() : QCursor::pos());
}

// Handled keys return true, which keeps the list from acting on them too; Tab would otherwise move
// the focus by Qt's own order. Whatever is left goes to the base filter, which the toolbar's width
// handling depends on.
bool ServicesPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_) {
        if (event->type() == QEvent::FocusIn) {
            updateButtons();
            button(10)->setEnabled(true);
        } else if (event->type() == QEvent::FocusOut && !ui::ContextMenu::instance().menu()->isVisible()) {
            button(6)->setEnabled(false);
            button(8)->setEnabled(false);
        } else if (event->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent*>(event)->key()) {
            // Goes through the Back button, which also focuses the navigator; handleNavigationKey
            // would only go to the previous node.
            case Qt::Key_Backspace: buttonClicked(2); return true;
            case Qt::Key_Tab: shell().focusNavigator(); return true;
            case Qt::Key_Return:
            case Qt::Key_Enter: showProperties(); return true;
            case Qt::Key_Insert:
            case Qt::Key_Menu: showContextMenu(true, false); return true;
            case Qt::Key_QuoteLeft: shell().toggleNavigator(); return true;
            default: break;
            }
        }
    } else if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease
               && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        showContextMenu(false, false);
        return true;
    }
    return ShellView::eventFilter(watched, event);
}

} // namespace tessel::manager
