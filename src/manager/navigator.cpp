/*
 * Shows the navigation nodes as a tree and turns selections into nodeSelected signals that carry
 * the node's key and whether the right button made them. build creates one item per node and
 * stores the key in it, which is how other methods find items again. Two paths lead to report: a
 * change of the current item, and a mouse release on the item that was already current.
 * eventFilter records the button between press and release, and suppress_ mutes selections made by
 * selectNode.
 */
#include "manager/navigator.h"

#include "manager/images.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::manager {

namespace {
constexpr int kKeyRole = Qt::UserRole;
}

Navigator::Navigator(bool remote, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmNavManager"));
    setWindowTitle(QStringLiteral("Navigator"));
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("tvNavTree"));
    tree_->setHeaderHidden(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);
    setFocusProxy(tree_);
    build(remote);

    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    // Connected after build, so the starting selection is not reported.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (suppress_ || !current)
            return;
        // Remembers that this press has already reported, so the release does not report the same
        // node twice.
        if (pressed_ != Qt::NoButton)
            pressChanged_ = true;
        report(current);
    });
}

void Navigator::build(bool remote)
{
    suppress_ = true;
    nodes_ = buildNavNodes(remote);
    QHash<QString, QTreeWidgetItem*> items;
    for (const NavNode& node : nodes_) {
        // A parent must come before its children in nodes_, as a key not yet in items makes the
        // node top level; N0, with its empty parent, gets there this way.
        QTreeWidgetItem* parentItem = items.value(node.parent);
        auto* item = parentItem ? new QTreeWidgetItem(parentItem, {node.caption}) : new QTreeWidgetItem(tree_, {node.caption});
        item->setData(0, kKeyRole, node.key);
        item->setIcon(0, managerIcon(navImage(node.image, node.key)));
        items.insert(node.key, item);
    }
    rootImage_ = nodes_.first().image;
    for (const QString& key : expandedAtStart(remote))
        if (QTreeWidgetItem* expanded = items.value(key))
            expanded->setExpanded(true);
    tree_->setCurrentItem(items.value(QStringLiteral("N0")));
    suppress_ = false;
}

int Navigator::captionsWidth() const
{
    const QFontMetrics metrics(tree_->font());
    const int icon = tree_->iconSize().isValid() ? tree_->iconSize().width()
                                                 : tree_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree_);
    // Room around icon and text inside an item, as the styles draw it.
    const int padding = 3 * tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 8;
    int widest = 0;
    QTreeWidgetItemIterator it(tree_);
    // Collapsed items are visited too. Inbound (N7) has N6, N5, N1 and N0 above it, so its depth
    // is 5 and it is measured with five indentations.
    for (; *it; ++it) {
        int depth = 1; // the root's own branch decoration
        for (const QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent())
            ++depth;
        widest = qMax(widest, depth * tree_->indentation() + icon + padding + metrics.horizontalAdvance((*it)->text(0)));
    }
    const int frame = 2 * tree_->frameWidth();
    const int scrollBar = tree_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree_);
    return widest + frame + scrollBar;
}

QTreeWidgetItem* Navigator::item(const QString& key) const
{
    QTreeWidgetItemIterator it(tree_);
    for (; *it; ++it)
        if ((*it)->data(0, kKeyRole).toString() == key)
            return *it;
    return nullptr;
}

QString Navigator::selectedKey() const
{
    const QTreeWidgetItem* current = tree_->currentItem();
    return current ? current->data(0, kKeyRole).toString() : QString();
}

void Navigator::selectNode(const QString& key)
{
    QTreeWidgetItem* target = item(key);
    if (!target)
        return;
    suppress_ = true;
    tree_->setCurrentItem(target);
    suppress_ = false;
}

QString Navigator::parentKey(const QString& key) const
{
    for (const NavNode& node : nodes_)
        if (node.key == key)
            return node.parent;
    return {};
}

QString Navigator::pathText() const { return navPath(nodes_, selectedKey()); }

void Navigator::setRootImage(int image)
{
    if (rootImage_ == image)
        return;
    rootImage_ = image;
    if (QTreeWidgetItem* root = item(QStringLiteral("N0")))
        root->setIcon(0, managerIcon(navImage(image)));
}

void Navigator::report(QTreeWidgetItem* item)
{
    // Outside a mouse press pressed_ is NoButton, so a selection by key reports false.
    const bool right = pressed_ == Qt::RightButton;
    emit nodeSelected(item->data(0, kKeyRole).toString(), right);
}

bool Navigator::eventFilter(QObject* watched, QEvent* event)
{
    // The press is seen here before the tree handles it, so pressed_ is already set when the
    // current item changes. Clicking N3 while N0 is current reports from the change; clicking N3
    // again changes nothing, so the release reports it.
    if (watched == tree_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            pressed_ = static_cast<QMouseEvent*>(event)->button();
            pressChanged_ = false;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // A click on the node already selected opens it again.
            QTreeWidgetItem* under = tree_->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (under && under == tree_->currentItem() && !pressChanged_)
                report(under);
            // Reset only after report, which reads the button.
            pressed_ = Qt::NoButton;
            pressChanged_ = false;
        }
    } else if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab) {
            emit tabPressed();
            // Consumes the key; otherwise the tree would move the focus on Tab itself.
            return true;
        }
        if (key == Qt::Key_QuoteLeft) {
            emit togglePressed();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tessel::manager
