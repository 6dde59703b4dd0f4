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

// Presses Enter with the focus on the dialog's Cancel, as an operator who
// tabbed there would: Cancel must be what it presses, never the default
// button. What went otherwise, in words. The dialog is cancelled by it.
QStringList cancelKeyFaults(QWidget* window);

} // namespace tessel::test
