#pragma once

#include <QStringList>

class QWidget;

namespace tessel::test {

// What in a shown dialog sends the keys elsewhere than an operator expects,
// in words (empty when nothing does): it opened with the focus on a button
// though it has a field to type in, or a pick list's "..." takes Enter when
// it has the focus (as it has after the pick). Windows that are no dialog
// give none.
QStringList dialogKeyFaults(QWidget* window);

} // namespace tessel::test
