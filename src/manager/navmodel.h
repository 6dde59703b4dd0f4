#pragma once

#include <QList>
#include <QString>

// The navigation tree's nodes: keys N0 to N30, what each opens, and which
// exist in remote mode.
namespace tessel::manager {

struct NavNode {
    QString key;
    QString caption;
    QString parent; // empty for the root
    int image;
    bool localOnly;
    QString view;     // view id opened by the node
    int kind;         // the view's kind variable (list, log, queue, rules type); 0 when none
    int serviceRow;   // 1..3 for the service nodes N28..N30, else 0
    bool rightMenu;   // a right-button selection also pops up the view's menu
    bool focusTree;   // the focus goes back to the tree after opening (N15..N18)
};

// The nodes that exist in the mode, in key order; a node whose parent is
// missing is missing too.
QList<NavNode> buildNavNodes(bool remote);
// The node of the key in the full table, or nullptr.
const NavNode* findNavNode(const QString& key);
// Keys expanded at start.
QList<QString> expandedAtStart(bool remote);
// "caption/caption/.../" from the root to the key, over the nodes given.
QString navPath(const QList<NavNode>& nodes, const QString& key);

inline constexpr int kRootImageLocal = 18;
inline constexpr int kRootImageRemote = 31;
inline constexpr int kRootImageReachable = 19;
inline constexpr int kRootImageUnreachable = 20;

} // namespace tessel::manager
