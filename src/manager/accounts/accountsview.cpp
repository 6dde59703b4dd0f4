/*
 * Shows the account sources in a list under a toolbar, where the user can open a source's
 * properties, enable it or query the enabled one. Toolbar clicks arrive in buttonClicked, and
 * keys, right clicks, focus changes and resizes of the list in eventFilter. showRows adds one item
 * per row of model_, in the same order, so a position in the list is also the row's index in the
 * model. Enable is tied to the list's focus. registerAccountsWindows makes the view and the query
 * dialog known by name, which has to happen before either is opened that way.
 */
#include "manager/accounts/accountsview.h"

#include "accounts/accountsources.h"
#include "manager/accounts/querydialog.h"
#include "manager/images.h"
#include "manager/viewfactory.h"
#include "ui/contextmenu.h"
#include "ui/dialogregistry.h"
#include "ui/messageboxes.h"
#include "ui/namedactions.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QToolBar>
#include <QTreeWidget>

namespace tessel::manager::accounts {

namespace {

const QString kQueryDialog = QStringLiteral("frmQueryABook");
// openQuery stores the rows under this name and the dialog's factory reads them by it; if the two
// differed, the dialog would get an empty list.
const QString kSourcesArgument = QStringLiteral("Sources");

// The busy pointer over the Manager's window and this view while the query
// window is open; the query window itself keeps the normal pointer.
class BusyWindow {
public:
    explicit BusyWindow(QWidget* view) : view_(view), window_(view->window())
    {
        window_->setCursor(Qt::WaitCursor);
        view_->setCursor(Qt::WaitCursor);
    }
    // Runs however the scope is left, so an exception from the query window does not leave the
    // busy pointer behind.
    ~BusyWindow()
    {
        view_->unsetCursor();
        window_->unsetCursor();
    }
    // A copy would restore the pointers when it ends, while the first object is still in use.
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

private:
    QWidget* view_;
    QWidget* window_;
};

} // namespace

AccountsView::AccountsView(ManagerShell& shell, QWidget* parent)
    : ShellView(QStringLiteral("frmAccounts"), shell, parent)
{
    setWindowTitle(QStringLiteral("Configuration/Accounts"));
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("Toolbar1"));
    // Button indexes start at 1; only the even ones get a caption, a tip and an icon below.
    buttons_ = ui::addIndexedButtons(toolbar_, 10, [this](int index) { buttonClicked(index); });
    const struct {
        int index;
        const char* caption;
        const char* tip;
        Image image;
    } buttons[] = {
        {2, "Back", "Navigate to parent object", Image::Back},
        {4, "Properties", "Properties of the selected connector", Image::Properties},
        {6, "Enable", "Enable selected connector", Image::Enabled},
        {8, "Query", "Query the accounts database (Enabled Connector)", Image::Accounts},
        {10, "Options", "Accounts connector options", Image::Configuration},
    };
    for (const auto& b : buttons) {
        button(b.index)->setText(QString::fromLatin1(b.caption));
        button(b.index)->setToolTip(QString::fromLatin1(b.tip));
        button(b.index)->setIcon(managerIcon(b.image));
    }
    // The list does not have the focus yet; its FocusIn event turns the button on.
    button(6)->setEnabled(false);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("lstAccounts"));
    list_->setColumnCount(3);
    list_->setHeaderLabels({QStringLiteral("Accounts Connectors"), QStringLiteral("Status"), QStringLiteral("ObjectID")});
    // The menu is opened from eventFilter instead, by the right button or a key.
    list_->setContextMenuPolicy(Qt::NoContextMenu);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { openProperties(); });
    layOutToolbarAndList(toolbar_, list_);
    // Comes last, as it fills the list created above.
    refresh();
}

QAction* AccountsView::button(int index) const
{
    // Turns the index from 1 into a list position: 6 gives buttons_[5]. Outside the range the
    // result is null, which the callers here do not test, so they must pass an index that exists.
    return index >= 1 && index <= buttons_.size() ? buttons_[index - 1] : nullptr;
}

void AccountsView::takeFocus() { list_->setFocus(); }

void AccountsView::refresh()
{
    model_.load();
    showRows();
}

void AccountsView::showRows()
{
    // This also drops the selection; a caller that wants to keep it has to set it again.
    list_->clear();
    const QIcon icon = managerIcon(Image::Accounts);
    for (const AccountSourceRow& row : model_.rows()) {
        auto* item = new QTreeWidgetItem(list_, {row.name, row.status, QString::number(row.objectId)});
        item->setIcon(0, icon);
        showStateIcon(item, 1);
    }
    applyColumnWidths();
}

// The name and the status take half the width each; the key stays hidden.
void AccountsView::applyColumnWidths()
{
    // The viewport's width leaves out the frame and the scroll bar. It changes with the window, so
    // eventFilter calls this again on each resize of the viewport.
    const int half = list_->viewport()->width() / 2;
    list_->setColumnWidth(0, half);
    list_->setColumnWidth(1, half);
    list_->setColumnHidden(2, true);
}

int AccountsView::selectedRow() const
{
    QTreeWidgetItem* item = list_->currentItem();
    // An item can be current without being selected, so both are tested; -1 stands for no selected
    // row.
    return item && item->isSelected() ? list_->indexOfTopLevelItem(item) : -1;
}

void AccountsView::buttonClicked(int index)
{
    switch (index) {
    case 2: shell().navPrevNode(); break;
    case 4: openProperties(); break;
    case 6: enableSelected(); break;
    case 8: openQuery(); break;
    case 10: shell().openDialog(QStringLiteral("frmAcctOptions")); break;
    default: break;
    }
}

void AccountsView::openProperties()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const AccountSourceRow& source = model_.rows()[row];
    // The local database has no settings dialog, only a text that says where its accounts are
    // kept.
    if (source.objectId == 0) {
        shell().boxes().show(this, ui::BoxIcon::Information, QApplication::applicationDisplayName(),
                             AccountSources::localAccountsText());
        list_->setFocus();
        return;
    }
    shell().openDialog(source.dialogId);
}

void AccountsView::enableSelected()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const AccountSourceRow& source = model_.rows()[row];
    // Nothing would change, so there is neither a question nor a write.
    if (source.status == QLatin1String("Enabled"))
        return;
    // Every user lookup of the installation moves to the source at once:
    // one that cannot answer holds the mail in the queues.
    if (const QString missing = model_.missingSetting(row); !missing.isEmpty()) {
        shell().boxes().show(this, ui::BoxIcon::Exclamation, QStringLiteral("Enable"),
                             QStringLiteral("%1 cannot be enabled: %2. Set it up in Properties first.")
                                 .arg(source.name, missing));
        list_->setFocus();
        return;
    }
    // No is the default button, and any answer but Yes leaves the stored source as it is.
    if (shell().boxes().show(this, ui::BoxIcon::Question, QStringLiteral("Please confirm"),
                             QStringLiteral("Make %1 the installation's source of users? Every program looks its "
                                            "users up there from now on.")
                                 .arg(source.name),
                             ui::BoxButtons::YesNoDefaultNo)
        != ui::BoxAnswer::Yes) {
        list_->setFocus();
        return;
    }
    // enable replaces the model's rows, so the reference source must not be used from here on.
    if (!model_.enable(row))
        return;
    showRows();
    // showRows has cleared the selection. The rows are always built in the same order, so the old
    // index still finds the same source.
    list_->setCurrentItem(list_->topLevelItem(row));
}

void AccountsView::openQuery()
{
    QVariantList sources;
    // Each row becomes one entry holding a string list, which the dialog's factory turns back with
    // toStringList.
    for (const QStringList& row : model_.textsAndStatuses())
        sources.append(row);
    // Lives until openDialog returns. The query dialog runs its own loop until it is closed, so
    // the busy pointer lasts as long as the dialog.
    const BusyWindow busy(this);
    shell().openDialog(kQueryDialog, {{kSourcesArgument, sources}});
}

void AccountsView::showContextMenu(bool byKey, bool byNavTree)
{
    // The list's focus enables "Enable".
    list_->setFocus();
    // Set directly as well, because setFocus brings no FocusIn event while the window is inactive.
    // It has to come before the menu is filled from the buttons.
    button(6)->setEnabled(true);
    ui::ContextMenu& menu = ui::ContextMenu::instance();
    menu.setTarget(this, [this](int index) { mnuItem_Click(index); });
    // The menu is one shared instance, so what an earlier use left in it is cleared before this
    // view's buttons go in. The changes to single items have to follow the filling.
    menu.reset();
    menu.fillFromToolbar(buttons_);
    menu.item(8)->setText(menu.item(8)->text() + QStringLiteral(" (Enabled Connector)"));
    if (byNavTree)
        menu.item(6)->setVisible(false);
    // A key press has no pointer position of its own, so the menu then opens at a fixed point.
    menu.popup(byKey ? fixedPopupPoint() : QCursor::pos());
}

// True ends the event here. Focus and resize events are only watched and go on to the base class,
// so the list still handles them.
bool AccountsView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == list_) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Navigation keys come first; one that is handled there reaches neither the switch
            // below nor the list.
            if (handleNavigationKey(key))
                return true;
            switch (key) {
            case Qt::Key_Return:
            case Qt::Key_Enter: openProperties(); return true;
            case Qt::Key_Insert:
            case Qt::Key_Menu: showContextMenu(true, false); return true;
            default: break;
            }
        }
        break;
    case QEvent::FocusIn:
        if (watched == list_)
            button(6)->setEnabled(true);
        break;
    case QEvent::FocusOut:
        if (watched == list_)
            button(6)->setEnabled(false);
        break;
    case QEvent::Resize:
        // Resize and mouse events of the list's contents arrive at its viewport, whereas keys and
        // focus arrive at the list itself.
        if (watched == list_->viewport())
            applyColumnWidths();
        break;
    case QEvent::MouseButtonRelease:
        // Acts on the release, as the press before it has already selected the row under the
        // pointer; the menu's commands then apply to that row.
        if (watched == list_->viewport() && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            showContextMenu(false, false);
            return true;
        }
        break;
    default: break;
    }
    return ShellView::eventFilter(watched, event);
}

void registerAccountsWindows()
{
    ViewFactory::instance().registerView(QStringLiteral("frmAccounts"), [](ManagerShell& shell, QWidget* parent) {
        return new AccountsView(shell, parent);
    });
    ui::DialogRegistry::instance().registerDialog(kQueryDialog, [](QWidget* parent, const QVariantMap& arguments) {
        // Shared by all query dialogs and made when the first one opens; being static, it outlives
        // each dialog that uses it.
        static ui::QtMessageBoxes boxes;
        QList<QStringList> sources;
        // Without the argument the list stays empty and the dialog still opens.
        for (const QVariant& row : arguments.value(kSourcesArgument).toList())
            sources.append(row.toStringList());
        // Passed as a function, so the address book is opened when the dialog calls it and not
        // while the dialog is being set up.
        QueryDialog dialog(sources, [] { return ::tessel::accounts::openActiveAddressBook(); }, boxes, parent);
        dialog.exec();
    });
}

} // namespace tessel::manager::accounts
