#pragma once

#include <QRect>
#include <QStringList>

class QWidget;

namespace tessel::test {

// What keeps a shown window from being whole on the screen, in words (empty
// when it shows whole): the frame or the smallest size past the screen, a
// dialog button outside what shows, a list column starting past the list's
// visible width, an entry box squashed below a readable width, a read-only
// box narrower than what it says, a caption narrower than its text. Every
// page of every tab is looked at.
QStringList wholenessFaults(QWidget* window, const QRect& screen);

} // namespace tessel::test
