/*
 * Lists the two device connectors with their state and lets the operator configure or switch them.
 * Toolbar buttons, popup entries and the carriers menu share one set of index numbers, which
 * buttonClicked() turns into an action. The rows double as working state: the hidden object id and
 * the status text are read back from them when a connector is toggled or configured. After a
 * toggle buttonClicked() rebuilds the rows from the database, so the list shows what was stored
 * and not what was asked for.
 */
#include "transportui/connectorsview.h"

#include "common/data/datahandler.h"
#include "manager/images.h"
#include "modemconfig/configureclient.h"
#include "transportui/adaptorinfodialog.h"
#include "transportui/carrierdialogs.h"
#include "ui/messageboxes.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <iterator>

namespace tessel::transportui {

namespace {

// Hidden from the operator; holds the connector's id as text, which toInt() turns back into a
// number to compare with connector::Modem and connector::PhoneAdaptor.
constexpr int kObjectIdColumn = 2;
// The carriers' settings have no row and no button: the popup opens them
// from the entries after the toolbar's.
constexpr int kFirstCarrierEntry = 9;

// Ties the wait cursor to a scope, so it is taken back on every way out. Qt stacks override
// cursors, so each set needs one restore; code that lifts the cursor in between, as confirmAdaptor
// in toggleConnector() does, must put one back.
class BusyPointer {
public:
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// The struct is filled by position, so the order here has to follow its members: configureModem,
// adaptorSupport, phoneComplaint.
ConnectorsView::Services ConnectorsView::realServices()
{
    return {[](ui::MessageBoxes& boxes, QWidget* parent) { return modemconfig::openModemConfiguration(boxes, parent); },
            &ConnectorSwitches::adaptorSupportProblem, &AdaptorInfoDialog::phoneComplaint};
}

// The numbers 2, 4, 6 and 8 are the ones buttonClicked() switches on. A button renumbered here
// must also be renumbered there, in the hidden list of showContextMenu() and in the button(6)
// calls, and a number above 8 would run into kFirstCarrierEntry.
ConnectorsView::ConnectorsView(manager::ManagerShell& shell, Services services, QWidget* parent)
    : MonitorListView(QStringLiteral("frmLinkwells"), QStringLiteral("lstSMSItems"), 8,
                      {{2, "Back", "Navigate to parent object", manager::Image::Back},
                       {4, "Properties", "Properties of the selected connector", manager::Image::Properties},
                       {6, "Enable/Disable", "Toggle status of selected connector", manager::Image::Enabled},
                       {8, "Global Settings", "Configure global Linkwell settings", manager::Image::Configuration}},
                      shell, parent),
      services_(std::move(services))
{
    setWindowTitle(QStringLiteral("Services/Linkwell"));
    list()->setHeaderLabels({QStringLiteral("Linkwells"), QStringLiteral("Status"), QStringLiteral("ObjectID")});
    list()->setColumnHidden(kObjectIdColumn, true);
    // Starts disabled because the list has no focus yet; eventFilter() switches it from then on.
    button(6)->setEnabled(false);
    addCarrierButton();
    loadConnectors();
}

void ConnectorsView::addCarrierButton()
{
    // The carriers have no row: beside the popup's entries, a toolbar button
    // with their windows makes them found.
    auto* toolbar = findChild<QToolBar*>();
    // Without a toolbar the carriers stay reachable through the popup.
    if (!toolbar)
        return;
    auto* carriers = new QMenu(this);
    carriers->setObjectName(QStringLiteral("mnuCarriers"));
    // Each action keeps its own copy of i, since the loop variable is gone by the time the action
    // is triggered. The first entry sends index 9, the second 10, just as the popup's entries do.
    for (int i = 0; i < int(std::size(kCarrierDialogs)); ++i)
        connect(carriers->addAction(QLatin1String(kCarrierDialogs[i].caption)), &QAction::triggered, this,
                [this, i] { buttonClicked(kFirstCarrierEntry + i); });
    auto* button = new QToolButton(toolbar);
    button->setObjectName(QStringLiteral("cmdCarriers"));
    button->setText(QStringLiteral("Carriers"));
    button->setToolTip(QStringLiteral("Settings of the carrier connectors"));
    button->setIcon(manager::managerIcon(manager::Image::Configuration));
    button->setToolButtonStyle(toolbar->toolButtonStyle());
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(carriers);
    toolbar->addSeparator();
    toolbar->addWidget(button);
    // The view keeps room for its whole toolbar, this button included.
    toolbar->setMinimumWidth(toolbar->sizeHint().width());
}

// Clearing the list deletes its items, so a row pointer taken before this call must not be used
// after it, and the current row is lost. Callers that want to keep the selection have to remember
// its position, as buttonClicked() does.
void ConnectorsView::loadConnectors()
{
    list()->clear();
    DataHandler data;
    const QIcon icon = manager::managerIcon(manager::Image::Connectors);
    for (const ConnectorRow& row : ConnectorSwitches::load(data)) {
        auto* item = new QTreeWidgetItem(
            list(), {row.name, row.enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"),
                     QString::number(row.objectId)});
        item->setIcon(0, icon);
        manager::showStateIcon(item, 1);
    }
}

bool ConnectorsView::eventFilter(QObject* watched, QEvent* event)
{
    // Enable/Disable acts on the selected row only while the list has the focus.
    if (watched == list() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        button(6)->setEnabled(event->type() == QEvent::FocusIn);
    // Name and status share the list's width.
    if (watched == list()->viewport() && event->type() == QEvent::Resize) {
        // Integer division: a viewport 401 wide gives two columns of 200 and leaves one pixel
        // free.
        const int half = list()->viewport()->width() / 2;
        list()->setColumnWidth(0, half);
        list()->setColumnWidth(1, half);
    }
    // The cases above only observe; the event still goes to the base class, whose answer decides
    // whether it is consumed.
    return MonitorListView::eventFilter(watched, event);
}

void ConnectorsView::buttonClicked(int index)
{
    // Taken before the switch because toggling deletes the rows. With no current row it is -1, and
    // nothing is selected again at the end.
    const int position = list()->currentItem() ? list()->indexOfTopLevelItem(list()->currentItem()) : -1;
    switch (index) {
    // Returns instead of breaking, so the list is not touched once the shell has been told to
    // leave for the parent node.
    case 2: shell().navPrevNode(); return;
    case 4: configureConnector(); break;
    case 6:
        toggleConnector();
        loadConnectors();
        break;
    case 8: shell().openDialog(QStringLiteral("frmConfLinkwellGlob")); break;
    default: {
        // Index 9 gives entry 0 of kCarrierDialogs and 10 gives entry 1. An unused number such as
        // 7 gives -2, and one past the table is too large; the range check ignores both.
        const int carrier = index - kFirstCarrierEntry;
        if (carrier >= 0 && carrier < int(std::size(kCarrierDialogs)))
            shell().openDialog(QLatin1String(kCarrierDialogs[carrier].id));
        return;
    }
    }
    // Rebuilt rows keep their order: the same position is the same connector.
    if (position >= 0 && position < list()->topLevelItemCount())
        list()->setCurrentItem(list()->topLevelItem(position));
}

// Picks the window by the row's object id: the modem goes to the service passed in at
// construction, any other id to the dialog registered as frmConfig_NCM. Without a current row
// nothing happens.
void ConnectorsView::configureConnector()
{
    QTreeWidgetItem* row = list()->currentItem();
    if (!row)
        return;
    if (row->text(kObjectIdColumn).toInt() == connector::Modem) {
        list()->setFocus();
        // Shown in this process; an open one is brought forward.
        services_.configureModem(shell().boxes(), this);
    } else {
        shell().openDialog(QStringLiteral("frmConfig_NCM"));
    }
}

// Flips the selected connector, going by the state its row shows and not by a fresh read.
// ConnectorSwitches::toggle() does the checks and the writes; this method supplies the question,
// the wait cursor and the message for the outcome. It leaves the rows as they are, because the
// last message still reads the name from its row; buttonClicked() reloads them afterwards.
void ConnectorsView::toggleConnector()
{
    QTreeWidgetItem* row = list()->currentItem();
    if (!row)
        return;
    list()->setFocus();
    const int objectId = row->text(kObjectIdColumn).toInt();
    // Must match the text loadConnectors() puts in the column; if only one of them were changed,
    // connectors that are on would be taken for off.
    const bool on = row->text(1) == QLatin1String("Enabled");
    // Switching the modem on says that the phone goes off only when it was on.
    bool phoneWasOn = false;
    // The phone's row is found by its id, so this does not depend on the order of the rows.
    for (int i = 0; i < list()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* other = list()->topLevelItem(i);
        if (other->text(kObjectIdColumn).toInt() == connector::PhoneAdaptor)
            phoneWasOn = other->text(1) == QLatin1String("Enabled");
    }
    // Declared outside the block below because the messages need both after the wait cursor and
    // the DataHandler are gone.
    ToggleOutcome outcome;
    QString why;
    // A phone that the library cannot reach is switched on only when the
    // operator says so: the modem would go off for nothing.
    const auto confirmAdaptor = [this] {
        // An unset phoneComplaint counts as no complaint, so the switch goes ahead without a
        // question.
        const QString complaint = services_.phoneComplaint ? services_.phoneComplaint() : QString();
        if (complaint.isEmpty())
            return true;
        QApplication::restoreOverrideCursor(); // a question is no wait
        const bool yes = shell().boxes().show(this, ui::BoxIcon::Question, windowTitle(),
                                              complaint + QStringLiteral("\n\nSwitch the phone adaptor on (and the "
                                                                         "GSM modem connector off) all the same?"),
                                              ui::BoxButtons::YesNoDefaultNo) == ui::BoxAnswer::Yes;
        // Set again to balance the restore above; BusyPointer's destructor would otherwise have no
        // cursor of its own left to take back.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return yes;
    };
    {
        DataHandler data;
        BusyPointer busy;
        // The two callbacks run only when the phone goes from off to on, the support check first
        // and the question second. The text in why is filled only for SupportMissing.
        outcome = ConnectorSwitches::toggle(data, objectId, on, services_.adaptorSupport, &why, confirmAdaptor);
    }
    // Declined matches none of these branches, as the operator has just answered the question.
    // Switching a connector off successfully is silent too; only the new row text shows it.
    if (outcome == ToggleOutcome::SupportMissing)
        shell().boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("Cannot enable Handlink connector"),
                             QStringLiteral("The phone adaptor has no phone to use on this machine.\n\n") + why);
    else if (outcome == ToggleOutcome::Written && objectId == connector::PhoneAdaptor && !on)
        // The service reads its switches only when it starts.
        shell().boxes().show(this, ui::BoxIcon::Information, windowTitle(),
                             QStringLiteral("The phone adaptor is switched on and the GSM modem connector off. The "
                                            "change takes effect when the SMS transport service (Linkwell) is next "
                                            "started."));
    else if (outcome == ToggleOutcome::Written && objectId == connector::Modem && !on && phoneWasOn)
        shell().boxes().show(this, ui::BoxIcon::Information, windowTitle(),
                             QStringLiteral("The GSM modem connector is switched on and the phone adaptor off. The "
                                            "change takes effect when the SMS transport service (Linkwell) is next "
                                            "started."));
    else if (outcome == ToggleOutcome::WriteFailed)
        shell().boxes().show(this, ui::BoxIcon::Exclamation, windowTitle(),
                             QStringLiteral("The switch of \"%1\" could not be saved in the database; the list shows "
                                            "what is stored.")
                                 .arg(row->text(0)));
}

void ConnectorsView::showContextMenu(bool byKey, bool byNavTree)
{
    // Leaves Enable/Disable, Global Settings and the carriers in the popup. Opened from the
    // navigation tree it loses Enable/Disable as well, since that acts on a row of the focused
    // list; otherwise the list takes the focus, which lets eventFilter() enable the button.
    QList<int> hidden{1, 2, 3, 4, 5, 7};
    if (byNavTree)
        hidden.append(6);
    else
        list()->setFocus();
    // Numbered from 9 like the toolbar menu's entries, so buttonClicked() resolves both in the
    // same way.
    QList<ExtraEntry> carriers;
    for (int i = 0; i < int(std::size(kCarrierDialogs)); ++i)
        carriers.append({kFirstCarrierEntry + i, QLatin1String(kCarrierDialogs[i].caption)});
    popupMenu(byKey, fixedPopupPoint(), hidden, carriers);
}

} // namespace tessel::transportui
