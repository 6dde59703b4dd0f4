/*
 * Shows the business rules of one direction and turns buttons, keys and clicks into calls of
 * RulesModel. refresh() fills the tree in the order of the model's rows, and that common index is
 * what selectedRow() hands back to the model. Opening a rule's settings takes a longer path: the
 * rule returns a caption, the window is looked up by it, and OpenSettingsWindows holds the rule
 * object until that window is destroyed. eventFilter() adds the keys, the right-click menu and the
 * switching of button 8.
 */
#include "manager/rules/rulesview.h"

#include "manager/images.h"
#include "manager/viewfactory.h"
#include "ui/busypointer.h"
#include "ui/contextmenu.h"
#include "ui/messageboxes.h"
#include "ui/namedactions.h"
#include "ui/readonlykeys.h"
#include "ui/windowplacement.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <vector>

namespace tessel::manager::rules {

namespace {

// The rule objects whose settings windows are open. A window lives on when
// the list goes; its object, and with it the plug-in's code, stays until the
// window has gone.
class OpenSettingsWindows : public QObject {
public:
    static OpenSettingsWindows& instance()
    {
        // Never deleted, so no destructor runs among the static objects at exit; the rules are let
        // go at aboutToQuit instead.
        static auto* kept = new OpenSettingsWindows;
        return *kept;
    }

    void keep(QWidget* window, std::shared_ptr<BusinessRule> rule)
    {
        rules_.push_back({window, std::move(rule)});
        connect(window, &QObject::destroyed, this, [this, window] {
            // Released after the window's own code has finished.
            QTimer::singleShot(0, this, [this, window] { release(window); });
        });
    }

private:
    OpenSettingsWindows()
    {
        // The objects end while the application still runs: they close their windows.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { rules_.clear(); });
    }
    void release(QObject* window)
    {
        // The window is already gone here, so its address is only compared. A window raised more
        // than once has several entries, and they go together.
        std::erase_if(rules_, [window](const auto& kept) { return kept.first == window; });
    }

    std::vector<std::pair<QObject*, std::shared_ptr<BusinessRule>>> rules_;
};

} // namespace

QWidget* findTopLevelWindow(const QString& caption)
{
    // The caption must match exactly and the first visible match wins, so a window still being
    // built is not found yet.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == caption)
            return window;
    return nullptr;
}

RulesView::RulesView(ManagerShell& shell, QWidget* parent, RulesModel::Creator creator)
    : ShellView(QStringLiteral("frmRules"), shell, parent), model_(std::move(creator))
{
    setWindowTitle(QStringLiteral("Rules Manager"));
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("Toolbar1"));
    // button() counts these from 1. Positions 2, 4, 6 and 8 get texts here, and buttonClicked()
    // ignores the others.
    buttons_ = ui::addIndexedButtons(toolbar_, 8, [this](int index) { buttonClicked(index); });
    button(2)->setText(QStringLiteral("Back"));
    button(2)->setToolTip(QStringLiteral("Navigate to parent object"));
    button(2)->setIcon(managerIcon(Image::Back));
    button(4)->setText(QStringLiteral("Properties"));
    button(4)->setToolTip(QStringLiteral("Properties of the selected rule"));
    button(4)->setIcon(managerIcon(Image::Properties));
    button(6)->setText(QStringLiteral("Rule Info"));
    button(6)->setToolTip(QStringLiteral("Toggle the Info pane"));
    button(8)->setText(QStringLiteral("Enable/Disable"));
    button(8)->setToolTip(QStringLiteral("Enable or disable the selected rule"));
    button(8)->setIcon(managerIcon(Image::Enabled));
    // Off until the list gets the keyboard focus; eventFilter() switches it from then on.
    button(8)->setEnabled(false);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("lstRules"));
    list_->setColumnCount(4);
    list_->setHeaderLabels({QStringLiteral("Order"), QStringLiteral("Rule Name"), QStringLiteral("Status"),
                            QStringLiteral("ObjectID")});
    // The menu does not come from Qt's context menu event but from eventFilter(), on release of
    // the right button.
    list_->setContextMenuPolicy(Qt::NoContextMenu);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { configureRule(); });
    // info_ is not created yet at this point; the lambda reads it at the click, after the
    // constructor has finished.
    connect(list_, &QTreeWidget::itemClicked, this, [this] {
        if (info_->isVisible())
            showRuleInfo();
    });
    // Has to come before the pane is added, because the cast below counts on a QVBoxLayout being
    // in place.
    layOutToolbarAndList(toolbar_, list_);

    info_ = new QPlainTextEdit(this);
    info_->setObjectName(QStringLiteral("txtInfo"));
    info_->setFont(QFont(QStringLiteral("Arial")));
    ui::makeKeysReadOnly(info_, false);
    info_->installEventFilter(this);
    info_->hide();
    // The list takes the height divided by 1.7 while the pane shows.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // Factors 10 and 7 give the list 10/17, which is 1/1.7: of 850 pixels, 500 go to the list and
    // 350 to the pane. A hidden pane takes no room.
    layout->addWidget(info_, 7);
    layout->setStretchFactor(list_, 10);
}

QAction* RulesView::button(int index) const
{
    return index >= 1 && index <= buttons_.size() ? buttons_[index - 1] : nullptr;
}

void RulesView::setKind(int kind)
{
    ShellView::setKind(kind);
    // The kind serves as the rule type, 1 inbound or 2 outbound. Setting it does not reread the
    // rows, so a refresh() has to follow.
    model_.setRuleType(kind);
}

void RulesView::takeFocus() { list_->setFocus(); }

void RulesView::refresh()
{
    info_->clear();
    list_->clear();
    {
        const ui::BusyPointer busy;
        model_.refresh();
    }
    const QIcon icon = managerIcon(model_.ruleType() == 2 ? Image::Outbound : Image::Inbound);
    for (const RuleRow& row : model_.rows()) {
        // Added in the model's order and not sorted afterwards, since toggleRuleStatus() uses one
        // index for both the tree and the model's rows.
        auto* item = new QTreeWidgetItem(list_, {row.order, row.name, row.status, row.objectId});
        item->setIcon(0, icon);
        showStateIcon(item, 2);
    }
    applyColumnWidths();
}

void RulesView::applyColumnWidths()
{
    const int order = ui::toPixels(1500);
    const int name = ui::toPixels(3500);
    list_->setColumnWidth(0, order);
    list_->setColumnWidth(1, name);
    // Status takes what is left: if the others need 100 and 233 pixels, a viewport of 600 leaves
    // 267, while one of 300 would give -33, hence the floor of 0.
    list_->setColumnWidth(2, qMax(0, list_->viewport()->width() - order - name));
    list_->setColumnHidden(3, true);
}

void RulesView::resizeEvent(QResizeEvent* event)
{
    ShellView::resizeEvent(event);
    applyColumnWidths();
}

int RulesView::selectedRow() const
{
    QTreeWidgetItem* item = list_->currentItem();
    // In Qt the current item need not be selected, so both are tested; the model refuses -1.
    return item && item->isSelected() ? list_->indexOfTopLevelItem(item) : -1;
}

void RulesView::buttonClicked(int index)
{
    switch (index) {
    case 2: shell().navPrevNode(); break;
    case 4: configureRule(); break;
    case 6: toggleInfoPane(); break;
    case 8: toggleRuleStatus(); break;
    default: break;
    }
}

void RulesView::configureRule()
{
    // configure() makes this row's object current, so currentRule() has to be taken before another
    // model call replaces it.
    const std::optional<QString> caption = model_.configure(selectedRow());
    if (caption)
        raiseSettingsWindow(*caption, model_.currentRule());
    list_->update();
}

void RulesView::raiseSettingsWindow(const QString& caption, std::shared_ptr<BusinessRule> rule)
{
    if (QWidget* window = findTopLevelWindow(caption)) {
        window->raise();
        window->activateWindow();
        OpenSettingsWindows::instance().keep(window, std::move(rule));
        return;
    }
    // Not shown yet: look again from the event loop, for at most 3 seconds.
    auto* timer = new QTimer(this);
    auto* clock = new QElapsedTimer;
    clock->start();
    // The captured copy of the rule keeps its object alive between looks, even if the model moves
    // on to another. A look every 100 ms makes about 30 before the limit; if none succeeds, this
    // copy goes with the timer.
    connect(timer, &QTimer::timeout, this, [timer, clock, caption, rule] {
        QWidget* window = findTopLevelWindow(caption);
        if (window) {
            window->raise();
            window->activateWindow();
            OpenSettingsWindows::instance().keep(window, rule);
        }
        // stop() keeps a further timeout from reaching the deleted clock, and deleteLater() is
        // used because the timer is still emitting its signal.
        if (window || clock->elapsed() > 3000) {
            delete clock;
            timer->deleteLater();
            timer->stop();
        }
    });
    timer->start(100);
}

bool RulesView::showRuleInfo()
{
    // On failure the pane keeps its text, and toggleInfoPane() does not open it.
    const std::optional<QString> text = model_.infoText(selectedRow());
    if (!text)
        return false;
    QString shown = *text;
    info_->setPlainText(shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))); // a CR alone is a line too

    return true;
}

void RulesView::toggleInfoPane()
{
    if (info_->isVisible())
        info_->hide();
    else if (showRuleInfo())
        info_->show();
    applyColumnWidths();
}

void RulesView::toggleRuleStatus()
{
    const int row = selectedRow();
    switch (model_.toggleStatus(row)) {
    case RulesModel::Toggle::LastRule:
        shell().boxes().show(this, ui::BoxIcon::Exclamation, QStringLiteral("Unable to change status"),
                             QStringLiteral("Please Note: The last rule cannot be disabled"));
        break;
    case RulesModel::Toggle::Changed:
        // Changed comes back for a valid row only, so the item exists. Updating its status cell
        // avoids loading the plug-ins again, as refresh() would.
        list_->topLevelItem(row)->setText(2, model_.rows()[row].status);
        showStateIcon(list_->topLevelItem(row), 2);
        break;
    case RulesModel::Toggle::NoRow: break;
    }
}

void RulesView::showContextMenu(bool byKey, bool byNavTree)
{
    ui::ContextMenu& menu = ui::ContextMenu::instance();
    // The menu is one shared instance, so its target and items are set again at each opening.
    menu.setTarget(this, [this](int index) { mnuItem_Click(index); });
    menu.reset();
    menu.fillFromToolbar(buttons_);
    // Leaves 6 (Rule Info) and 8 (Enable/Disable); with byNavTree set, 8 is hidden as well.
    for (int hidden : {1, 2, 3, 4, 5, 7})
        menu.item(hidden)->setVisible(false);
    if (byNavTree)
        menu.item(8)->setVisible(false);
    menu.popup(byKey ? fixedPopupPoint() : QCursor::pos());
}

bool RulesView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Navigation keys are tried first and work from the pane too; the keys below act in the
        // list alone.
        if ((watched == list_ || watched == info_) && handleNavigationKey(key))
            return true;
        if (watched == list_) {
            switch (key) {
            case Qt::Key_Return:
            case Qt::Key_Enter: configureRule(); return true;
            case Qt::Key_Space: toggleInfoPane(); return true;
            case Qt::Key_Insert:
            case Qt::Key_Menu: showContextMenu(true, false); return true;
            default: break;
            }
        }
        break;
    }
    case QEvent::FocusIn:
        if (watched == list_)
            button(8)->setEnabled(true);
        break;
    case QEvent::FocusOut:
        if (watched == list_)
            button(8)->setEnabled(false);
        break;
    case QEvent::MouseButtonRelease:
        // Item views receive mouse events on their viewport, so watching list_ itself would miss
        // the click.
        if (watched == list_->viewport() && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            showContextMenu(false, false);
            return true;
        }
        break;
    default: break;
    }
    return ShellView::eventFilter(watched, event);
}

void registerRulesView()
{
    // No creator is passed, so these views load plug-ins through RuleLibrary, and the rule type
    // stays 1 until setKind() is called.
    ViewFactory::instance().registerView(QStringLiteral("frmRules"), [](ManagerShell& shell, QWidget* parent) {
        return new RulesView(shell, parent);
    });
}

} // namespace tessel::manager::rules
