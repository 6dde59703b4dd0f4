/*
 * Shows one of several lists, picked by a kind number, with a toolbar, a context menu and keys to
 * work on it. A refresh settles the kind, dresses the buttons and fills the list: kinds 8 to 10
 * read users or groups from the directory store, the others take their rows from listRows, and
 * kind 13 adds two switch states from the registry. Toolbar clicks and menu commands meet in
 * buttonClicked, which shares its open and delete steps with the keyboard. Column 1 holds the
 * RecID or the switch state, so later actions read their data back from the list itself.
 */
#include "manager/genericview.h"

#include "common/settings/reglib.h"
#include "manager/directorystore.h"
#include "manager/images.h"
#include "manager/listkinds.h"
#include "platform/com/comerror.h"
#include "portway/portwaysettings.h"
#include "ui/contextmenu.h"
#include "ui/messageboxes.h"
#include "ui/namedactions.h"
#include "ui/product.h"
#include "ui/shellutils.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::manager {

namespace {

const QString kServerSwitch = QLatin1String(PortwaySettings::kServersSwitch);
const QString kFileQueueSwitch = QLatin1String(PortwaySettings::kFileQueueSwitch);
// These words are state as well as display: toggling and saving compare the row text with them,
// and showStateIcon finds its icon by the same spelling.
const QString kEnabled = QStringLiteral("Enabled");
const QString kDisabled = QStringLiteral("Disabled");

// What the File Queue Handler's switch does here: the Portway service keeps
// no file queue, so the switch is only stored.
QString fileQueueSwitchNote()
{
    // The leading blank line parts the note from text put before it; where the note opens a
    // prompt, toggleConnector trims it off.
    return QStringLiteral("\r\n\r\nThe Portway service of this installation keeps no file queue and reads neither "
                          "this switch nor the File Queue Handler's properties: changing it changes nothing in how "
                          "mail is handled, it is only stored (FileQHandler_Status).");
}

} // namespace

// Builds the toolbar and an empty list without columns. Nothing is read here; rows, headers and
// the kind's own buttons come with refresh.
GenericListView::GenericListView(ManagerShell& shell, QWidget* parent)
    : ShellView(QStringLiteral("frmGenericHandler"), shell, parent)
{
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("Toolbar1"));
    buttons_ = ui::addIndexedButtons(toolbar_, 8, [this](int index) { buttonClicked(index); });
    button(2)->setText(QStringLiteral("Back"));
    button(2)->setToolTip(QStringLiteral("Navigate to parent object"));
    button(2)->setIcon(managerIcon(Image::Back));
    button(4)->setText(QStringLiteral("Properties"));
    button(4)->setToolTip(QStringLiteral("Properties of the selected item"));
    button(4)->setIcon(managerIcon(Image::Properties));
    // Buttons 5 to 8 stay hidden until refresh meets a kind that uses them.
    for (int hidden : {5, 6, 7, 8})
        button(hidden)->setVisible(false);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("lstGeneric"));
    list_->setColumnCount(0);
    list_->setHeaderLabels({});
    // The menu is opened from eventFilter and handleKey instead of by Qt's own context menu event.
    list_->setContextMenuPolicy(Qt::NoContextMenu);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { openSelected(); });

    layOutToolbarAndList(toolbar_, list_);
}

// Turns the 1-based button number into a list index: 8 gives buttons_[7], while 0 or 9 gives null.
// Callers in this class use the result unchecked, so the toolbar must keep its eight buttons.
QAction* GenericListView::button(int index) const
{
    return index >= 1 && index <= buttons_.size() ? buttons_[index - 1] : nullptr;
}

void GenericListView::takeFocus() { list_->setFocus(); }

QString GenericListView::gatewayServiceKey() const
{
    return ui::registryRoot() + QStringLiteral("\\Services\\Portway");
}

// Kinds 8 to 10 finish inside the switch, because fillDirectoryList builds their columns itself;
// the other known kinds go on to the shared part below.
void GenericListView::refresh()
{
    const bool remote = shell().isRemote();
    // The effective kind replaces the stored one, so every later kind() in this class sees the
    // kind that is really shown.
    setKind(effectiveListKind(kind(), remote));
    const int listKind = kind();
    const ListKindLayout* layout = listKindLayout(listKind);
    if (!layout)
        return; // an unknown kind adds nothing and changes nothing

    if (layout->hideNavButtons)
        for (int index : {1, 2})
            button(index)->setVisible(false);
    if (layout->hideProperties)
        for (int index : {3, 4})
            button(index)->setVisible(false);

    switch (listKind) {
    case 8:
    case 9:
        button(6)->setIcon(managerIcon(Image::NewUser));
        button(6)->setText(QStringLiteral("New User"));
        button(6)->setToolTip(listKind == 8 ? QStringLiteral("Create a new Gateway user")
                                            : QStringLiteral("Create a new SMS user"));
        button(6)->setEnabled(true);
        button(8)->setToolTip(listKind == 8 ? QStringLiteral("Delete the selected Gateway user")
                                            : QStringLiteral("Delete the selected SMS user"));
        // Disables Properties and Delete, so it has to run before the fill, which enables them
        // again once there are rows.
        setupItemButtons();
        refreshUserList(listKind == 8 ? 0 : 1);
        return;
    case 10:
        button(6)->setIcon(managerIcon(Image::NewGroup));
        button(6)->setText(QStringLiteral("New Group"));
        button(6)->setToolTip(QStringLiteral("Create a new group"));
        button(8)->setToolTip(QStringLiteral("Delete the selected Group"));
        setupItemButtons();
        refreshGroupList();
        return;
    case 13:
        button(4)->setEnabled(true);
        button(5)->setVisible(true);
        button(6)->setVisible(true);
        button(6)->setIcon(managerIcon(Image::Enabled));
        button(6)->setToolTip(QStringLiteral("Enable/Disable selected connector"));
        button(6)->setText(QStringLiteral("Enable/Disable"));
        break;
    default:
        break;
    }

    // Columns come before rows, and rows before the connector states, which are written into
    // column 1 of rows that must already exist.
    list_->setColumnCount(layout->columns.size());
    list_->setHeaderLabels(layout->columns);
    addRows();
    if (listKind == 13)
        loadConnectorStatus();
    applyColumnWidths();
}

// Fills only column 0. For kind 13 the state column stays empty until loadConnectorStatus runs.
void GenericListView::addRows()
{
    list_->clear();
    for (const ListRow& row : listRows(kind(), shell().isRemote())) {
        auto* item = new QTreeWidgetItem(list_, {row.text});
        item->setIcon(0, managerIcon(listImage(row.image)));
    }
    // Selecting the first row gives the keys and the Properties button something to act on at
    // once.
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
}

// Widths are worked out from the viewport, so this runs again after each resize as well as after
// the columns are built.
void GenericListView::applyColumnWidths()
{
    const QList<int> widths = columnWidths(kind(), list_->viewport()->width(), list_->columnCount());
    for (int column = 0; column < widths.size() && column < list_->columnCount(); ++column) {
        list_->setColumnWidth(column, widths[column]);
        // A width of 0 hides the column outright in kinds 8 to 10 only. The flag is set both ways,
        // so a column shows again when its width is no longer 0.
        list_->setColumnHidden(column, widths[column] == 0 && (kind() >= 8 && kind() <= 10));
    }
}

void GenericListView::resizeEvent(QResizeEvent* event)
{
    ShellView::resizeEvent(event);
    applyColumnWidths();
}

// Puts the buttons into the state for an empty list: Properties and Delete are visible but
// disabled until a fill finds rows.
void GenericListView::setupItemButtons()
{
    button(4)->setIcon(managerIcon(Image::Properties));
    button(4)->setText(QStringLiteral("Properties"));
    button(4)->setToolTip(QStringLiteral("Properties of selected item"));
    button(4)->setEnabled(false);
    for (int index : {5, 6, 7})
        button(index)->setVisible(true);
    button(8)->setText(QStringLiteral("Delete"));
    button(8)->setIcon(managerIcon(Image::Delete));
    button(8)->setEnabled(false);
    button(8)->setVisible(true);
}

void GenericListView::updateItemButtons()
{
    const bool rows = list_->topLevelItemCount() > 0;
    button(4)->setEnabled(rows);
    button(8)->setEnabled(rows);
}

// Type 0 gets four columns, type 1 a fifth for Mobile. The headings must follow the field order of
// DirectoryStore::users, since rows are put in by position.
void GenericListView::refreshUserList(int userType)
{
    QStringList columns = {QStringLiteral("User Name"), QStringLiteral("RecID"), QStringLiteral("Display Name"),
                           QStringLiteral("E-mail")};
    if (userType == 1)
        columns.append(QStringLiteral("Mobile"));
    fillDirectoryList(columns, Image::User, [this, userType] { return shell().directory().users(userType); });
}

void GenericListView::refreshGroupList()
{
    fillDirectoryList({QStringLiteral("Group Name"), QStringLiteral("RecID"), QStringLiteral("Alias"),
                       QStringLiteral("Group Description")},
                      Image::Group, [this] { return shell().directory().groups(); });
}

// Common path of the user and group lists. The read callback runs inside the try block, so a
// ComError from the store ends in a message box and not in the caller.
void GenericListView::fillDirectoryList(const QStringList& columns, Image image,
                                        const std::function<QList<QStringList>()>& read)
{
    // Cleared before the read, so a failed read cannot leave outdated rows on show. This also
    // destroys the old items: pointers to them must not be used afterwards.
    list_->clear();
    // The constructor leaves the list with 0 columns, so the first fill builds them. A refill of
    // the same kind compares, say, 4 with 4 and keeps the headers and widths.
    if (list_->columnCount() < columns.size()) { // a fresh view: the columns are not built yet
        list_->setColumnCount(columns.size());
        list_->setHeaderLabels(columns);
        applyColumnWidths();
    }
    try {
        // The reader hands over the whole result at once; if it throws, no row has been added yet.
        const QList<QStringList> rows = read();
        for (const QStringList& row : rows) {
            auto* item = new QTreeWidgetItem(list_, row);
            item->setIcon(0, managerIcon(image));
        }
        // An empty result leaves the buttons as they were; deleteSelected therefore updates them
        // itself after its refill.
        if (!rows.isEmpty()) {
            list_->setCurrentItem(list_->topLevelItem(0));
            updateItemButtons();
        }
    } catch (const ComError& error) {
        // Rows read so far stay; the operator learns why the rest is missing.
        shell().boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("An error has occurred"),
                             ui::errorMessageText(error.number(), error.source(), error.description()));
    }
}

// Reads both switches afresh and shows each as a word with an icon. It changes existing rows only,
// so item pointers held by toggleConnector stay valid.
void GenericListView::loadConnectorStatus()
{
    const RegLib reg;
    // Matched to the rows by position: row 0 is the server, row 1 the file queue. The rows of kind
    // 13 and the same array in saveConnectorStatus must keep that order.
    const QString names[] = {kServerSwitch, kFileQueueSwitch};
    for (int row = 0; row < 2 && row < list_->topLevelItemCount(); ++row) {
        QVariant value;
        reg.ReadRegValue(RegHive::LocalMachine, gatewayServiceKey(), names[row], RegValueType::String,
                         QStringLiteral("1"), value);
        list_->topLevelItem(row)->setText(1, PortwaySettings::SwitchOn(value.toString()) ? kEnabled : kDisabled);
        // The icon is chosen from the cell's text, so the text has to be set first.
        showStateIcon(list_->topLevelItem(row), 1);
    }
}

// Takes the state from the list and writes both switches, even if one has changed. Any text other
// than Enabled is stored as 0.
void GenericListView::saveConnectorStatus()
{
    const RegLib reg;
    const QString names[] = {kServerSwitch, kFileQueueSwitch};
    for (int row = 0; row < 2 && row < list_->topLevelItemCount(); ++row)
        reg.WriteRegValue(RegHive::LocalMachine, gatewayServiceKey(), names[row], RegValueType::String,
                          list_->topLevelItem(row)->text(1) == kEnabled ? QStringLiteral("1") : QStringLiteral("0"));
}

// Flips the selected switch in the list, then stores and reloads both. The rule kept here is that
// switching the server on brings the file queue with it, and the file queue cannot go off while
// the server is on. With both off, toggling row 1 stores 1 and 1; toggling row 1 again, once
// confirmed, stores 0 and 1.
void GenericListView::toggleConnector()
{
    const int position = selectedPosition();
    if (position < 1 || list_->topLevelItemCount() < 2)
        return;
    QTreeWidgetItem* server = list_->topLevelItem(0);
    QTreeWidgetItem* fileQueue = list_->topLevelItem(1);
    // No question follows when the server is being switched on, so this change cannot be left
    // behind in the list unsaved.
    if (position == 1 && server->text(1) == kDisabled)
        fileQueue->setText(1, kEnabled); // the two are switched on together
    if (position == 2 && server->text(1) == kEnabled) {
        shell().boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("This connector cannot be disabled"),
                             QStringLiteral("Please note: The File Queue Handler cannot be disabled while the "
                                            "SMTP/POP3 Server is enabled: the two switches are stored together.")
                                 + fileQueueSwitchNote());
        return;
    }
    // The switch is a stored setting and no more: said before it is changed.
    if (position == 2) {
        // Taken from the list before the flip, so the question names the change to come. Disabling
        // defaults to No, enabling does not.
        const bool disabling = fileQueue->text(1) == kEnabled;
        const QString change = disabling ? QStringLiteral("Disable") : QStringLiteral("Enable");
        if (shell().boxes().show(this, ui::BoxIcon::Question, change + QStringLiteral(" the File Queue Handler"),
                                 fileQueueSwitchNote().trimmed() + QStringLiteral("\r\n\r\n") + change
                                     + QStringLiteral(" the File Queue Handler?"),
                                 disabling ? ui::BoxButtons::YesNoDefaultNo : ui::BoxButtons::YesNo)
            != ui::BoxAnswer::Yes)
            return;
    }
    // Users can neither hand in nor collect mail while the servers are off.
    if (position == 1 && server->text(1) == kEnabled
        && shell().boxes().show(this, ui::BoxIcon::Question, QStringLiteral("Disable the SMTP/POP3 Server"),
                                QStringLiteral("When the Portway service next starts, its SMTP and POP3 servers stay "
                                               "off: users can neither send mail to the gateway nor collect their "
                                               "messages from it.\r\n\r\nDisable the SMTP/POP3 Server?"),
                                ui::BoxButtons::YesNoDefaultNo)
               != ui::BoxAnswer::Yes)
        return;
    // All refusals and questions lie above this point; from here the change is carried through.
    QTreeWidgetItem* selected = list_->topLevelItem(position - 1);
    selected->setText(1, selected->text(1) == kEnabled ? kDisabled : kEnabled);
    saveConnectorStatus();
    // Reading back shows what the registry now holds, and renews the icons, which the flip above
    // does not touch.
    loadConnectorStatus();
    // The server's text comes from the reload, so the message reports the stored state.
    if (position == 1)
        shell().boxes().show(this, ui::BoxIcon::Information, QStringLiteral("Restart the Portway service"),
                             QStringLiteral("The SMTP/POP3 Server is now %1 in the settings. The running servers "
                                            "change when the Portway service is restarted (Services, or a restart "
                                            "of the Router).")
                                 .arg(server->text(1).toLower()));
}

// Returns the 1-based row number, with 0 for no selection; callers subtract 1 to get back to the
// item.
int GenericListView::selectedPosition() const
{
    if (list_->topLevelItemCount() == 0)
        return 0;
    // A null or foreign item gives -1 here, which becomes 0 below.
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    return row < 0 ? 0 : row + 1;
}

// Meant for kinds 8 to 10 only: a kind that is neither 10 nor 8 is refilled as the SMS user list.
// The refill selects the first row, not the one just edited.
void GenericListView::openEditor(const QString& dialog, const QVariantMap& arguments)
{
    shell().openDialog(dialog, arguments);
    // The list is read again whether the editor was confirmed or cancelled.
    if (kind() == 10)
        refreshGroupList();
    else
        refreshUserList(kind() == 8 ? 0 : 1);
}

// Directory rows open their editor by RecID. In other kinds openTarget decides, and a tree node
// takes precedence over a dialog.
void GenericListView::openSelected()
{
    const int listKind = kind();
    const int position = selectedPosition();
    if (listKind >= 8 && listKind <= 10) {
        if (position == 0)
            return;
        // The RecID is read from column 1, so that column has to stay in the rows even when it is
        // hidden.
        const QString recId = list_->topLevelItem(position - 1)->text(1);
        QVariantMap arguments{{QStringLiteral("lRecID"), recId.toLongLong()}};
        openEditor(listKind == 10 ? QStringLiteral("frmGroups") : QStringLiteral("frmUsers"), arguments);
        return;
    }
    const OpenTarget target = openTarget(listKind, position, shell().isRemote());
    if (!target.nodeKey.isEmpty()) {
        // The node is first selected, then evaluated as if clicked. The dialog branch below only
        // selects, without that evaluation.
        shell().selectNode(target.nodeKey);
        shell().evalNodeClick(target.nodeKey);
    } else if (!target.dialog.isEmpty()) {
        if (!target.selectOnly.isEmpty())
            shell().selectNode(target.selectOnly);
        shell().openDialog(target.dialog);
    }
}

// An lRecID of 0 asks for a new record. A new user has no stored type to load, so iUserType goes
// along: 0 for kind 8, 1 for kind 9. Other kinds do nothing.
void GenericListView::newItem()
{
    const int listKind = kind();
    if (listKind == 8 || listKind == 9)
        openEditor(QStringLiteral("frmUsers"),
                   {{QStringLiteral("lRecID"), 0}, {QStringLiteral("iUserType"), listKind == 8 ? 0 : 1}});
    else if (listKind == 10)
        openEditor(QStringLiteral("frmGroups"), {{QStringLiteral("lRecID"), 0}});
}

// Asks first, with No as the default, then deletes and reads the list again whether or not the
// store failed.
void GenericListView::deleteSelected()
{
    const int listKind = kind();
    const int position = selectedPosition();
    if (listKind < 8 || listKind > 10 || position == 0)
        return;
    QTreeWidgetItem* row = list_->topLevelItem(position - 1);
    // Groups are named by column 0, the group name; users by column 2, the display name.
    const QString title = listKind == 10 ? QStringLiteral("Please confirm - Group: ") + row->text(0)
                                         : QStringLiteral("Please confirm - User: ") + row->text(2);
    const QString prompt = listKind == 8   ? QStringLiteral("Are you sure you want to delete this Gateway user?")
                           : listKind == 9 ? QStringLiteral("Are you sure you want to delete this SMS user?")
                                           : QStringLiteral("Are you sure you want to delete this Group?");
    if (shell().boxes().show(this, ui::BoxIcon::Question, title, prompt, ui::BoxButtons::YesNoDefaultNo) != ui::BoxAnswer::Yes)
        return;
    // Copied out now because the refill below clears the list and destroys the row.
    const QString recId = row->text(1);
    try {
        if (listKind == 10)
            shell().directory().deleteGroup(recId);
        else
            shell().directory().deleteUser(recId);
    } catch (const ComError& error) {
        // The list read again below shows what is still stored.
        qWarning("Cannot delete record %s: %s", qPrintable(recId), error.what());
    }
    if (listKind == 10)
        refreshGroupList();
    else
        refreshUserList(listKind == 8 ? 0 : 1);
    // The fill enables the buttons only when it finds rows, so after the last record is deleted
    // they are switched off here.
    updateItemButtons();
}

// Target of toolbar clicks and of menu commands, both with the 1-based button number. Numbers
// without a case are ignored.
void GenericListView::buttonClicked(int index)
{
    const int listKind = kind();
    switch (index) {
    case 2: shell().navPrevNode(); break;
    case 4:
        if ((listKind >= 8 && listKind <= 10) || (listKind >= 13 && listKind <= 16))
            openSelected();
        break;
    case 6:
        // In kind 13 this button is the Enable/Disable switch, elsewhere it creates a record.
        if (listKind == 13)
            toggleConnector();
        else
            newItem();
        break;
    case 8:
        // Goes through the key handler so that the focus returns to the list after the delete.
        handleKey(Qt::Key_Delete);
        break;
    default: break;
    }
}

void GenericListView::showContextMenu(bool byKey, bool byNavTree)
{
    const int listKind = kind();
    if (!((listKind >= 8 && listKind <= 10) || listKind == 13))
        return;
    // The menu is a shared instance, so it is pointed at this view each time before it is filled
    // and shown.
    ui::ContextMenu& menu = ui::ContextMenu::instance();
    menu.setTarget(this, [this](int index) { mnuItem_Click(index); });
    list_->setFocus();
    if (listKind == 13)
        button(6)->setEnabled(true); // the list has the focus now
    menu.reset();
    menu.fillFromToolbar(buttons_);
    // A menu opened from the tree leaves out the commands that change the selected row. They are
    // recognised by caption, so the button texts set elsewhere in this class must match these.
    for (int index = 1; index <= buttons_.size(); ++index) {
        const QString caption = button(index)->text();
        if (byNavTree && (caption == QStringLiteral("Delete") || caption == QStringLiteral("Enable/Disable")))
            menu.item(index)->setVisible(false);
    }
    if (listKind == 13)
        menu.reset(); // the components list offers Enable/Disable only
    // Opened by key, the mouse may be anywhere, so a fixed point is used instead of the cursor.
    menu.popup(byKey ? fixedPopupPoint() : QCursor::pos());
}

// Returns true for a key that was used up here. Keys without a meaning of their own in this list
// go on to the shared navigation keys.
bool GenericListView::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: openSelected(); return true;
    case Qt::Key_Insert:
    case Qt::Key_Menu: showContextMenu(true, false); return true;
    case Qt::Key_Delete:
        deleteSelected();
        list_->setFocus();
        return true;
    default: return handleNavigationKey(key);
    }
}

bool GenericListView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // A key that was handled stops here and does not reach the tree widget's own handling.
        if (watched == list_ && handleKey(static_cast<QKeyEvent*>(event)->key()))
            return true;
        break;
    // In kind 13 the Enable/Disable button follows the list's focus: enabled when it arrives,
    // disabled when it leaves.
    case QEvent::FocusIn:
        if (watched == list_ && kind() == 13)
            button(6)->setEnabled(true);
        break;
    case QEvent::FocusOut:
        if (watched == list_ && kind() == 13)
            button(6)->setEnabled(false);
        break;
    case QEvent::MouseButtonRelease:
        // Mouse events of a scroll area arrive at its viewport, so the test is against that and
        // not against the list.
        if (watched == list_->viewport() && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            showContextMenu(false, false);
            return true;
        }
        break;
    default: break;
    }
    return ShellView::eventFilter(watched, event);
}

} // namespace tessel::manager
