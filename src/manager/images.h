#pragma once

#include <QIcon>

namespace tessel::manager {

// The Manager's image list: an icon for each image index the tree, the
// lists and the toolbars use.
QIcon managerIcon(int index);

} // namespace tessel::manager
