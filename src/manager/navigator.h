#pragma once

#include "manager/navmodel.h"

#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

namespace tessel::manager {

// The navigation tree (frmNavManager). Selecting a node, by mouse or key,
// reports its key; a selection made by code reports nothing.
class Navigator : public QWidget {
    Q_OBJECT

public:
    explicit Navigator(bool remote, QWidget* parent = nullptr);

    QTreeWidget* tree() const { return tree_; }
    QTreeWidgetItem* item(const QString& key) const;
    bool hasNode(const QString& key) const { return item(key) != nullptr; }
    QString selectedKey() const;
    // Marks the node selected without reporting it; a missing node is passed over.
    void selectNode(const QString& key);
    QString parentKey(const QString& key) const;
    QString pathText() const;
    int rootImage() const { return rootImage_; }
    void setRootImage(int image);
    const QList<NavNode>& nodes() const { return nodes_; }
    int nodeCount() const { return nodes_.size(); }
    // The width at which every caption shows whole, at its depth, with
    // the tree fully expanded and its scroll bar shown.
    int captionsWidth() const;

signals:
    void nodeSelected(const QString& key, bool rightButton);
    void tabPressed();
    void togglePressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(bool remote);
    void report(QTreeWidgetItem* item);

    QTreeWidget* tree_ = nullptr;
    QList<NavNode> nodes_;
    int rootImage_ = 0;
    bool suppress_ = false;
    Qt::MouseButton pressed_ = Qt::NoButton;
    bool pressChanged_ = false;
};

} // namespace tessel::manager
