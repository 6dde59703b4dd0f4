#pragma once

class QDialog;
class QPushButton;
class QWidget;

namespace tessel::ui {

// Keys of a dialog as an operator expects them, settled each time it is
// shown: the focus starts in its first field (not on a button that was made
// before the fields), and Enter presses the default button wherever the
// focus is, since no other button but OK and Cancel takes Enter over by
// having the focus.
// Called once, from the dialog's constructor.
void settleDialogKeys(QDialog* dialog);

// Enter with the focus on BUTTON presses it, for a dialog whose buttons take
// no Enter otherwise (none is its default): an operator who tabbed to Cancel
// and pressed Enter means Cancel.
void pressOnEnter(QPushButton* button);

// The first field inside WITHIN that Tab reaches (shown, enabled, no button
// or tab bar), in the window's tab order; none when it has no field.
QWidget* firstField(QWidget* within);

} // namespace tessel::ui
